#pragma once
// The named routines of target access, thin facades over the current memory
// source (core/memory_source.h): the memory of the target process, or in
// files mode the target file. Addresses are target addresses (file offsets
// in files mode).
#include <cstdint>
#include <string>

#include "core/target_file_kind.h"
#include "platform/memory_regions.h"

// The share of a table entry that the file routines use: its file in a folder
// target, and the flag that its last access failed.
struct TEntryFile {
  const std::string& FileName;
  bool& ErrorFlag;
};

// Process memory through TargetHandle. Results are those of the system calls:
// true only when all Size bytes moved; the count tells how many did (reads
// stop at the first page that cannot be read). False with 0 when no target
// is open. Safe to call from several threads while the target stays open.
bool ReadProcessMem(std::uint64_t Address, void* Buffer, std::uint32_t Size, std::uint32_t& BytesRead);
bool WriteProcessMem(std::uint64_t Address, const void* Buffer, std::uint32_t Size,
                     std::uint32_t& BytesWritten);
// The region holding Address; the size of the record filled, 0 when none.
std::uint32_t QueryProcessMem(std::uint64_t Address, plat::MemoryBasicInformation& Info);
// Linux cannot change the protection of another process's pages; always
// false. Writes do not need it: they reach read-only private pages anyway.
bool ProtectProcessMem(std::uint64_t Address, std::uint64_t Size, std::uint32_t NewProtection,
                       std::uint32_t& OldProtection);

// Reads Count bytes of the target. In files mode the target file is opened
// (by Elem, else by FileName) for reading only, read at Address and closed;
// the result is then true whenever the file opened, and BytesRead tells how
// many bytes were there (0 at or beyond the end of the file). A worker thread
// gets false in files mode: the target file belongs to the GUI thread.
bool ReadTargetMemory(const TEntryFile* Elem, const std::string& FileName, std::uint64_t Address,
                      void* Buffer, std::uint32_t Count, std::uint32_t& BytesRead);
// Writes Count bytes of the target. In files mode a write at the end of the
// file appends; one beyond it is refused.
bool WriteTargetMemory(const TEntryFile* Elem, const std::string& FileName, std::uint64_t Address,
                       const void* Buffer, std::uint32_t Count, std::uint32_t& BytesWritten);

// Opens the target file (TargetFileSource): with Elem the chosen file
// (FileTargetPath, kind 1) or the entry's file in the chosen folder (kind 2),
// else FileName. Closes a file left open first. Reading opens read-only, so that a search leaves the file as it
// is; ForWriting asks for write access, and a file without write permission
// is refused (text 272), never made writable.
// Errors: text 271 when there is no such file, 272 when it cannot be opened,
// NotATargetFileText for what is no file.
bool OpenTargetFile(const TEntryFile* Elem, const std::string& FileName, std::string& ErrorText,
                    bool ForWriting = false);
void CloseTargetFile();
// The path of a file of a folder target: the folder joined with the file's
// name relative to it; the folder alone when the name is empty (one file).
std::string TargetFilePath(const std::string& folder, const std::string& name);
// Size of a file or a disk by name; 0 when there is none, it is a folder, or
// anything else that has no size of its own (a pipe, a socket, a device).
std::uint64_t FileSizeByName(const std::string& FileName);
// The size of a regular file; false when there is none at path (missing, a
// folder, unreadable), which an empty file is not.
bool RegularFileSize(const std::string& path, std::uint64_t& size);

// The thread that owns the target file: the program's main thread, or the
// calling thread after this call.
void SetTargetOwnerThread();
