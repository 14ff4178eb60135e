#pragma once
// Whole-file writes that never leave a damaged file behind.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plat {

// How a file written by WriteFileAtomic is made: a file the user keeps
// (settings, tables) keeps the read, write and execute bits of the file it
// replaces when that is the user's own regular file, and is made by the
// umask otherwise; a private file is the user's alone (0600). No written
// file ever gets a set-id or sticky bit.
enum class FileModeOf { KeptOrUmask, Private };

// Who a file the program makes belongs to: the running user, except that,
// run as root for a user who asked for root (plat::AskingUser: sudo,
// pkexec, su from that user's login), a file made in a folder that belongs
// to that user is given to them (fchown on the file made there, the folder
// judged as opened, never through a path a link could redirect): their
// primary group, or the owner and group of the file of theirs it replaces.
// It is written for them where they could have written it themselves; in
// any other folder the file stays root's. WriteFileAtomic, WriteNewFile and
// CreateUniqueFile (the copies of CopyToUniqueFile) follow this.

// Writes bytes to a new temporary file in the folder of path, flushes it to
// disk and renames it over path, all in that folder as opened first. On any
// failure path is left as it was, the temporary file is removed, false is
// returned and *error (when given) gets the errno of the failed step. The
// temporary name cannot be guessed, and a link at path is replaced, never
// followed (nor its target's mode copied).
bool WriteFileAtomic(const std::string& path, std::string_view bytes, int* error = nullptr,
                     FileModeOf mode = FileModeOf::KeptOrUmask);
// The same for the file name (no folder part) in a folder held open
// (OpenOwnFolder): every step happens in that folder.
bool WriteFileAtomicIn(int folder, const std::string& name, std::string_view bytes, int* error = nullptr,
                       FileModeOf mode = FileModeOf::KeptOrUmask);

// The regular file a link at path leads to when the running user made the
// link to a file of their own: every link on the way (at most eight) is the
// user's, and so is the regular file at its end. Its path, with the folders
// on the way resolved; "" when path is no link, or when any of that fails
// (*why, when given, then says what, for a link).
std::string OwnLinkEnd(const std::string& path, std::string* why = nullptr);

// Moves path aside under path + "." + word, or with "-N" after it when that
// name is taken (N one above the highest in use, however many digits), or,
// when no such name can be had, under "-r" and a part nobody can foretell;
// never over another file. Then removes the oldest such copies of the user's
// own beyond the newest `keep` (newest by when they were set aside). With
// alsoInPlace the file stays at path too: the copy is a second name of it (a
// copy of its bytes where the file system has none), so that a link naming
// path still names it when it is replaced. The kept name, or "" with *error
// when path could not be kept.
std::string KeepAside(const std::string& path, const std::string& word, int keep, int* error,
                      bool alsoInPlace = false);
// The same for the file name in a folder held open (OpenOwnFolder): every
// copy is looked for, made and removed in that folder. The kept name, no
// folder part.
std::string KeepAsideIn(int folder, const std::string& name, const std::string& word, int keep, int* error,
                        bool alsoInPlace = false);

// The work folder's files, the result sets and the exports are the user's
// alone: opened only when the name itself is no link (O_NOFOLLOW), made new
// with O_EXCL and mode 0600, never an existing file truncated. Each gives a
// descriptor (close-on-exec) or -1 with errno set.
int OpenNoFollow(const std::string& path, int flags);
// Makes path anew: a file or a link that had the name is removed first (a
// folder is refused with EISDIR, a pipe or a socket with EEXIST); a
// character device is opened as it stands. A relative path is refused
// (ENOENT), so a missing work folder never puts files into the working
// folder.
int ReplaceWithPrivateFile(const std::string& path);
// Makes a new file named stem + a random part + suffix (O_EXCL, 0600, opened
// for writing); *made gets its name. A relative stem is refused (ENOENT).
int CreateUniqueFile(const std::string& stem, const std::string& suffix, std::string* made);
// Copies the regular file from (never through a link) into a new unique file
// (CreateUniqueFile); false and *error (the errno) on a failure, with nothing
// left behind.
bool CopyToUniqueFile(const std::string& from, const std::string& stem, const std::string& suffix,
                      std::string* made, int* error);

// Copies from into a unique file beside to and renames it over to (a link
// at to is replaced, not followed); false and *error on a failure.
bool CopyFileReplacing(const std::string& from, const std::string& to, int* error);
// Renames from over to, both in one folder (EXDEV otherwise), within that
// folder as opened: a folder swapped meanwhile never moves a file into
// another one. False and *error on a failure.
bool RenameInFolder(const std::string& from, const std::string& to, int* error);

// The one rule for a folder the program writes the user's files into (the
// settings, tables, the work folder): why it must not ("it is a link", "it
// belongs to user N", "others can write to it", ...), or "" when it may: a
// real folder (lstat, no link) of the effective user that nobody else can
// change and that the user can write. toWrite false: whether the program
// may read the user's files there (the same rule but the user's own right
// to write: a folder made read-only since is still the user's alone).
std::string OwnFolderRefusal(const std::string& path, bool toWrite = true);
// The same rule for another user (run as root, the user who asked for
// root): a real folder of theirs that nobody else can change and whose
// owner may write it.
std::string FolderRefusalFor(const std::string& path, std::uint32_t uid);
inline bool IsPrivateFolder(const std::string& path) { return OwnFolderRefusal(path).empty(); }
// Why a folder that is missing could not be made, found without making
// anything: the first part of its path that is missing, and why its parent
// cannot take it (OwnFolderRefusal, or the system's reason: a read-only
// parent is not said to be a missing folder); or a part that cannot be
// reached. "" when nothing on the way shows a fault.
std::string WhyFolderNotMade(const std::string& folder);
// "The user's own regular file", one rule for every file the program reads,
// locks or removes as the user's own: a regular file (no link, folder,
// device or pipe) owned by the effective user. 0 when st (from fstat, or
// lstat / AT_SYMLINK_NOFOLLOW) is one; else EINVAL (no regular file) or
// EPERM (another user's).
int OwnRegularFileError(const struct stat& st);
// Whether path names a real regular file of the effective user (lstat).
bool IsOwnRegularFile(const std::string& path);

// Reads exactly n bytes at offset of an open file (retrying interrupted and
// short reads); false on an error or when the file ends first.
bool ReadAllAt(int fd, std::uint64_t offset, void* buf, std::size_t n);

// Size of an open file (of a disk too); -1 when it cannot be asked.
std::int64_t FdSize(int fd);

// What a path names, asked without opening it: opening a named pipe waits
// for a writer, and a device may do anything when opened.
enum class FileKind { Missing, Regular, Folder, BlockDevice, Pipe, Socket, CharDevice, Other };
FileKind KindOfFile(const std::string& path);

// Opens a file to be read without ever waiting for the other end of a pipe
// or a device; -1 and errno as open().
int OpenForReadingNoWait(const std::string& path);

// Writes bytes to a new file under the first free name of nameOf(1),
// nameOf(2) ... nameOf(maxTries) (all in one folder; EXDEV for a name in
// another): written whole to a
// temporary file there first, then given the name only where nothing has
// it, so no file, link or folder is ever replaced, also when another process
// takes the same name at the same moment. The name taken; or "" with *error
// (EEXIST when every name was taken).
std::string WriteNewFile(const std::function<std::string(int)>& nameOf, int maxTries, std::string_view bytes,
                         int* error = nullptr, FileModeOf mode = FileModeOf::KeptOrUmask);

// The same in a folder held open (OpenOwnFolder): nameOf(n) gives the n-th
// name in it, no folder part. The name taken; or "" with *error.
std::string WriteNewFileIn(int folder, const std::function<std::string(int)>& nameOf, int maxTries,
                           std::string_view bytes, int* error = nullptr, FileModeOf mode = FileModeOf::KeptOrUmask);

// A folder to write the user's files into, reached from / by descriptor
// (platform/path_walk.h): every folder on the way, through links too, is
// root's or the user's and closed to others (a sticky one, as /tmp, counts
// as closed), a link on the way is followed only when one of them made it,
// and the folder itself passes OwnFolderRefusal's rule as opened. So no
// other user who could rename a folder on the way, or put a link in its
// place, chooses where the file goes. Its descriptor (read-only,
// close-on-exec, the caller closes it); or -1 with *why ("its folder /x
// belongs to user 1000", "the link /x/y belongs to user 1000", ...).
int OpenOwnFolder(const std::string& folder, std::string* why);

// Adds bytes to the end of a small file of the user's own (made 0600 when
// missing), after separator when the file is not empty: never through a
// link, nor into a file that is another's, no regular file or has a second
// name. Under the file's exclusive lock, so that copies adding at once each
// add theirs whole, and RemoveOwnFileIfItHolds never removes what was added
// after it read. Nothing is added that would make the file larger than
// maxBytes (EFBIG). False and *error on a failure.
bool AppendToOwnFile(const std::string& path, std::string_view separator, std::string_view bytes,
                     std::size_t maxBytes, int* error = nullptr);
// The same for the file name in a folder held open (OpenOwnFolder).
bool AppendToOwnFileIn(int folder, const std::string& name, std::string_view separator, std::string_view bytes,
                       std::size_t maxBytes, int* error = nullptr);
// Removes such a file when it still holds exactly text; true when removed.
bool RemoveOwnFileIfItHolds(const std::string& path, std::string_view text);

}  // namespace plat
