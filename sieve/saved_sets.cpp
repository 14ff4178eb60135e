#include "sieve/saved_sets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/io_error.h"
#include "core/target_select.h"
#include "platform/file_util.h"
#include "scan/result_buffer.h"
#include "scan/result_files.h"
#include "scan/results_target.h"
#include "scan/search_state.h"
#include "scan/step_lists.h"
#include "scan/unread_ranges.h"

namespace {

constexpr char kLetters[kSetFiles] = {'a', 'v', 't', 'n', 'l', 'o', 'u'};

// A set's files and the results are taken only as regular files, never
// through a link.
bool sizeOf(const std::string& path, std::uint64_t& size) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// A set's files are copied to new temporary files first (private, under
// names nobody can foretell) and only renamed into place once every copy
// succeeded, so a failed copy leaves the destination as it was. Staged copies
// that do not reach their place are removed.
struct Staging {
  std::vector<std::pair<std::string, std::string>> moves;  // temporary -> final
  ~Staging() {
    for (const auto& m : moves) ::unlink(m.first.c_str());
  }
  bool copy(const std::string& from, const std::string& tmpStem, const std::string& to, int& error) {
    std::string made;
    if (!plat::CopyToUniqueFile(from, tmpStem, ".tmp~", &made, &error)) return false;
    moves.emplace_back(made, to);
    return true;
  }
  // Renames every staged copy over its final name, in the folder it was
  // made in.
  bool commit(int& error) {
    for (const auto& m : moves)
      if (!plat::RenameInFolder(m.first, m.second, &error)) return false;
    moves.clear();
    return true;
  }
};

}  // namespace

std::string SavedSetBaseName(const std::string& chosen) {
  if (chosen.size() >= 4 && chosen[chosen.size() - 4] == '.') return chosen.substr(0, chosen.size() - 4);
  return chosen;
}

bool SaveResultSet(const std::string& base, std::uint16_t step, int* error) {
  int err = 0;
  const std::string adr = WorkPath(ResultFileName('a', step));
  std::uint64_t size = 0;
  if (!sizeOf(adr, size)) {
    if (error) *error = 0;
    return false;
  }
  Staging staged;
  bool present[kSetFiles] = {};
  for (int i = 0; i < kSetFiles; ++i) {
    const std::string from = WorkPath(ResultFileName(kLetters[i], step));
    const std::string to = base + kSetExtensions[i];
    present[i] = sizeOf(from, size);
    if (present[i] && !staged.copy(from, to + ".", to, err)) {
      if (error) *error = err;
      return false;
    }
  }
  if (!staged.commit(err)) {
    if (error) *error = err;
    return false;
  }
  for (int i = 0; i < kSetFiles; ++i) {
    const std::string to = base + kSetExtensions[i];
    if (!present[i] && ::unlink(to.c_str()) != 0 && errno != ENOENT) {
      // An old file the step lacks would be loaded with the new set.
      if (error) *error = errno;
      return false;
    }
  }
  if (error) *error = 0;
  return true;
}

namespace {

// A snapshot's list of unreadable ranges that is there but is no regular
// file (a link, a folder): taken as missing, the set would load as a
// snapshot that read every page, and the next sieve would count the zeros
// of the pages it never read as old values.
bool unreadListNotAFile(const std::string& base) {
  struct stat st{};
  return ::lstat((base + kSetExtensions[6]).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

SetRefusal CheckResultSet(const std::string& base) {
  if (unreadListNotAFile(base)) return SetRefusal::UnreadListNotAFile;
  std::uint64_t sizes[kSetFiles] = {};
  bool has[kSetFiles] = {};
  for (int i = 0; i < kSetFiles; ++i) has[i] = sizeOf(base + kSetExtensions[i], sizes[i]);
  if (!has[0]) return SetRefusal::NoAddressFile;
  // Every step has its type file (a snapshot's is empty): without one the
  // address file is any file at all, and its bytes would be taken for
  // addresses.
  if (!has[2]) return SetRefusal::NoTypeFile;
  // A snapshot (its type file empty) holds the regions' bytes, of any total
  // size (a file target, a custom range); it has no per-result files.
  if (sizes[2] == 0) {
    if ((has[1] && sizes[1] > 0) || (has[3] && sizes[3] > 0) || (has[5] && sizes[5] > 0))
      return SetRefusal::ValuesMismatch;
    // Its unreadable ranges, rising and inside the snapshot.
    UnreadRanges ranges;
    const UnreadRangesRead read = has[6] ? ReadUnreadRanges(base + ".unr", sizes[0], ranges) : UnreadRangesRead::Fits;
    if (read == UnreadRangesRead::Unreadable) return SetRefusal::Unreadable;
    return read == UnreadRangesRead::Misfit ? SetRefusal::HolesMismatch : SetRefusal::None;
  }
  // Only a snapshot has unreadable ranges.
  if (has[6] && sizes[6] > 0) return SetRefusal::HolesMismatch;
  if (sizes[0] % AddressRecordSize) return SetRefusal::AddressWidth;
  const std::uint64_t n = sizes[0] / AddressRecordSize;
  if (has[1] && sizes[1] > 0 && (n == 0 || sizes[1] % n || sizes[1] / n > 10)) return SetRefusal::ValuesMismatch;
  // A header and two bytes per result.
  if (sizes[2] != 2 + 2 * n) return SetRefusal::TypesMismatch;
  if (has[3] != has[4] && has[3]) return SetRefusal::NumbersMismatch;
  if (has[3]) {
    if (sizes[3] != 4 * n) return SetRefusal::NumbersMismatch;
    std::vector<StepModule> modules;
    std::vector<StepRegion> files;
    std::uint32_t regionCount = 0;
    std::uint64_t regionTotal = 0;
    std::uint64_t items = 0;
    try {
      ReadModuleList(base + ".lst", modules);
      ReadFolderList(base + ".lst", files, regionCount, regionTotal);  // refuses names outside its folder
      items = std::max<std::uint64_t>(modules.size(), files.size());
    } catch (const EInOutError&) {
      return SetRefusal::Unreadable;
    }
    std::ifstream in(base + ".num", std::ios::binary);
    std::vector<std::uint32_t> nums(static_cast<std::size_t>(n));
    if (!in.read(reinterpret_cast<char*>(nums.data()), static_cast<std::streamsize>(4 * n)))
      return SetRefusal::Unreadable;
    for (std::uint32_t k : nums)
      if (k > items) return SetRefusal::NumbersBeyondList;
  }
  if (has[5] && sizes[5] > 0) {
    std::ifstream in(base + ".off", std::ios::binary);
    std::uint16_t head[2] = {};
    if (sizes[5] < 4 || !in.read(reinterpret_cast<char*>(head), 4)) return SetRefusal::ChainsMismatch;
    if (head[0] < 1 || head[0] > 5 || (head[1] != 2 && head[1] != 4)) return SetRefusal::ChainsMismatch;
    if (sizes[5] != 4 + std::uint64_t(head[0] + 1) * head[1] * n) return SetRefusal::ChainsMismatch;
  }
  return SetRefusal::None;
}

std::string SetRefusalText(const std::string& chosen, const std::string& base, SetRefusal refusal) {
  const std::string mem = "\"" + base + ".mem\"";
  std::string why;
  switch (refusal) {
    case SetRefusal::None: return {};
    case SetRefusal::NoAddressFile: why = "its address file " + mem + " is missing"; break;
    case SetRefusal::NoTypeFile:
      why = "its type file \"" + base + ".typ\" is missing (every saved set has one)";
      break;
    case SetRefusal::Unreadable: why = "one of its files could not be read"; break;
    case SetRefusal::AddressWidth:
      why = "its address file " + mem + " does not hold whole address records of " +
            std::to_string(AddressRecordSize) + " bytes (it may be no result file, or one of the other build)";
      break;
    case SetRefusal::ValuesMismatch: why = "its value file does not fit its addresses"; break;
    case SetRefusal::TypesMismatch: why = "its type file does not fit its addresses"; break;
    case SetRefusal::NumbersMismatch: why = "its module numbers do not fit its addresses or their list"; break;
    case SetRefusal::NumbersBeyondList: why = "its module numbers name modules its list does not hold"; break;
    case SetRefusal::ChainsMismatch: why = "its pointer offsets do not fit its addresses"; break;
    case SetRefusal::HolesMismatch: why = "its list of unreadable ranges does not fit its memory copy"; break;
    case SetRefusal::UnreadListNotAFile:
      why = "its list of unreadable ranges \"" + base + ".unr\" is a link or a folder, not a file";
      break;
  }
  return "\"" + chosen + "\" is not a saved result set that can be loaded: " + why +
         ". Nothing was loaded; the current results stay as they were.";
}

SetRefusal LoadResultSet(const std::string& base) {
  const SetRefusal r = CheckResultSet(base);
  if (r != SetRefusal::None) return r;
  // Copied beside the results under names the sweep of the old results
  // leaves alone; only a complete copy replaces them.
  Staging staged;
  for (int i = 0; i < kSetFiles; ++i) {
    const std::string from = base + kSetExtensions[i];
    std::uint64_t size = 0;
    if (!sizeOf(from, size)) continue;
    int err = 0;
    if (!staged.copy(from, WorkPath(std::string("setload") + kSetExtensions[i] + "."),
                     WorkPath(ResultFileName(kLetters[i], 1)), err))
      return SetRefusal::Unreadable;
  }
  StepCount = 1;
  DeleteTempFiles(0);
  // Results put away for another target went with the sweep.
  ForgetPutAwayResults();
  SetResultFileNames(1, 1);
  int err = 0;
  if (!staged.commit(err)) {
    // A rename in one folder hardly fails; never leave a partial step 1.
    DeleteTempFiles(0);
    StepCount = 0;
    return SetRefusal::Unreadable;
  }
  // A set is loaded for the target chosen now.
  NoteResultsOwner();
  return SetRefusal::None;
}

std::vector<std::string> ListResultSets(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kindEc;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mem") == 0 &&
        it->symlink_status(kindEc).type() == std::filesystem::file_type::regular)
      out.push_back(name.substr(0, name.size() - 4));
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool DeleteResultSet(const std::string& base) {
  bool ok = true;
  for (const char* ext : kSetExtensions)
    if (::unlink((base + ext).c_str()) != 0 && errno != ENOENT) ok = false;
  return ok;
}
