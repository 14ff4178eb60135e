#include "core/file_md5.h"

#include "core/os_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kViewSize = 128u << 20;
constexpr std::size_t kPieceSize = 8u << 20;

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::string FileMd5(const std::string& FileName) { return FileMd5Windowed(FileName, kViewSize, kPieceSize); }

std::string FileMd5Windowed(const std::string& FileName, std::size_t viewSize, std::size_t pieceSize) {
  // Only a file has a content to hash. Asked before opening, and opened
  // without waiting, as a named pipe's open would wait for a writer.
  struct stat named{};
  if (::stat(FileName.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return {};
  const FdCloser file{::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return {};
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat st{};
  if (::fstat(file.fd, &st) != 0) throw EOSError(errno);
  // Swapped for something else in between.
  if (!S_ISREG(st.st_mode)) return {};
  const std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw EOSError();

  // Views start at multiples of the page size, as the mapped views of the
  // executable did. The bytes are read rather than mapped: a file cut short
  // while it is hashed then fails the digest instead of ending the program.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  viewSize = std::max<std::size_t>(page, (viewSize + page - 1) / page * page);
  pieceSize = std::clamp<std::size_t>(pieceSize, 1, viewSize);
  std::unique_ptr<unsigned char[]> piece(new unsigned char[pieceSize]);
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  for (std::uint64_t view = 0; view < size; view += viewSize) {
    const std::uint64_t viewEnd = std::min<std::uint64_t>(view + viewSize, size);
    for (std::uint64_t at = view; at < viewEnd;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, viewEnd - at));
      const ssize_t n = ::pread(file.fd, piece.get(), want, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      // Opened but not readable, or cut short meanwhile: no digest of a part.
      if (n < 0) throw EOSError(errno);
      if (n == 0) throw EOSError();
      if (EVP_DigestUpdate(ctx.get(), piece.get(), static_cast<std::size_t>(n)) != 1) throw EOSError();
      at += static_cast<std::uint64_t>(n);
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &n) != 1) throw EOSError();
  std::string text;
  char hex[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    text += hex;
  }
  return text;
}
