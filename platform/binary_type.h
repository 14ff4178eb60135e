#pragma once
// What kind of executable a file or a mapped image is, and how much memory
// its image spans, from its headers (ELF, PE, NE, MZ).
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Kinds of executable files, in the meaning of the Windows binary-type query.
enum class BinaryType { Unknown, Bit32, Bit64, Bit16, Dos };

// The kind of an executable file by its header: ELF class, PE optional-header
// magic (0x10B / 0x20B), an NE header (16-bit), an MZ header alone (DOS).
BinaryType BinaryTypeOfHeader(const unsigned char* data, std::size_t size);
// The same for a file; Unknown when it cannot be read.
BinaryType BinaryTypeOfFile(const std::string& path);

// Size in memory of an ELF or PE image from its headers (ELF: the span of the
// loadable segments; PE: SizeOfImage), page-aligned; 0 when unknown. `read`
// fetches bytes at an offset of the image (memory or file); it returns the
// count it got.
using ImageReader = std::size_t (*)(void* context, std::uint64_t offset, void* buf, std::size_t len);
std::uint64_t ImageSpan(ImageReader read, void* context);
// The kind of the executable that `read` fetches the bytes of.
BinaryType BinaryTypeOf(ImageReader read, void* context);

}  // namespace plat
