// What the tool asks of the operating system, and nothing more: files by descriptor with their
// identity and state, reading or mapping an input, creating and writing an output, locks, the
// standard descriptors, and the handlers of an interruption. platform_posix.cpp and
// platform_windows.cpp implement it; no other file talks to the system. Paths are UTF-8. A call
// that fails returns the system's error, and ErrorText puts it into the system's words. The
// calls that take a const char* path, describe a file, empty it or remove it may be made from a
// signal handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace seriesgen {

// The identity of a file, to tell whether two names lead to the same one: device and inode, or
// volume serial number and file index.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
};

bool SameFile(FileId a, FileId b);

// What tells that a regular file has changed: its size, and the times of its last write and of
// its last change (which also moves when the time of the write is set back by hand), in ns.
struct FileStamp {
  int64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;
};

inline bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

enum class FileKind { kRegular, kDirectory, kFifo, kLink, kOther };

struct FileInfo {
  FileKind kind = FileKind::kOther;
  FileId id;
  FileStamp stamp;
  uint64_t links = 1;  // the names the file has
  uint32_t mode = 0;   // its permission bits, as POSIX has them; 0 where the system has none
};

struct Span {
  const char* data;
  size_t size;
};

// The first occurrence of needle in data, or nullptr, in time linear in their sizes.
const char* FindBytes(std::string_view data, std::string_view needle);

// The characters that end a directory's part of a path: "/", and on Windows also "\\" and the
// ":" of a drive.
std::string_view PathSeparators();

// Whether path starts at a root ("/"; on Windows also "\\" or a drive's "C:") rather than at the
// current directory.
bool IsAbsolutePath(std::string_view path);

// What a file's name may not hold beyond "/", NUL and the control bytes. Windows also refuses
// \ : * ? " < > |, drops a dot or space that ends a name, and gives the names of its devices
// (CON, NUL, COM1, ...) to no file.
enum class NameRules { kPosix, kWindows };
NameRules SystemNameRules();

// The key of a name or path, to tell by names alone which lead to one file: on Windows two that
// its ordinal comparison ignoring case (CompareStringOrdinal) takes for equal have one key, each
// UTF-16 unit mapped to upper case by the file system's table; elsewhere the key is the name
// itself. A directory made case-sensitive on Windows, and macOS's folding of case, are not told.
std::string NameKey(std::string_view name);

// The system's words for an error's code.
std::string ErrorText(int code);

// Sets the process up before anything else: a standard descriptor that is closed is occupied by
// the null device, so that no file opened later takes its place, and a write that fails comes
// back as an error instead of ending the process. Returns which of descriptors 0 to 2 were
// closed, as bits.
int PrepareProcess();

// The arguments as UTF-8, whatever the system handed to main.
std::vector<std::string> Arguments(int argc, char** argv);

void CloseFile(int fd);

// A descriptor that is closed when it goes away, unless it was closed or released before. Its own
// close tells nothing: an output, whose close must be checked, is released to CloseOutput.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  ~Descriptor() { Reset(); }
  int get() const { return fd_; }
  // Gives the descriptor up, to be closed by its new owner.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) CloseFile(Release());
  }

 private:
  int fd_ = -1;
};

// Inputs. OpenInput opens for reading; DuplicateInput gives a descriptor of its own for the
// input open as fd (standard input, or a template that each writer thread maps for itself).
Result<Descriptor> OpenInput(const char* path);
Result<Descriptor> DuplicateInput(int fd);
Result<FileInfo> DescribeFile(int fd);
// Follows symbolic links, or with follow false describes the link itself (kLink).
Result<FileInfo> DescribePath(const char* path, bool follow = true);
// The path of a file that exists, absolute, without links, "." or "..".
Result<std::string> ResolvedPath(const char* path);
// The time now, as a FileStamp gives the times of files.
int64_t FileTimeNow();
// Reads at most size bytes; 0 at the end.
Result<size_t> ReadInput(int fd, char* into, size_t size);
Result<void> RewindInput(int fd);

// Mapping a regular file for reading. A view starts at a multiple of MapAlignment.
Result<const char*> MapInput(int fd, int64_t offset, size_t length);
void UnmapInput(const char* view, size_t length);
int64_t MapAlignment();

// Runs body(context) to its end. Touching a mapped input past an end that the file has lost since
// it was mapped leaves body at once, and the call fails as one whose input changed
// (Error::What::kInputChanged). Elsewhere that fault ends the process as a fault does, after the
// cleanup of an interruption; the handlers must be installed. Leaving body so is sound only
// while it allocates nothing, holds no lock and owns nothing with a destructor.
Result<void> RunGuarded(void (*body)(void* context), void* context);

// Outputs. CreateNewOutput fails with EEXIST when the name exists in any form. OpenOutput opens
// a name that may exist without emptying it, and describes what it opened; when the name is a
// symbolic link, the file it leads to is opened (created if missing, which sets created) and its
// path is the target. Without wait, a name whose open would wait (a FIFO that nobody reads)
// fails with EAGAIN instead. With readable, a regular file that may be read is opened for reading
// too, and anything else for writing alone.
struct OpenedOutput {
  Descriptor fd;
  FileInfo info;
  std::string target;     // empty when the name is the file itself
  bool created = false;   // the file a symbolic link led to did not exist before the open
  bool readable = false;  // the file is open for reading too
};
// The permission bits that the umask takes from a new file, where the system has them; and the
// bits of an open file set, as a new one would get mode.
uint32_t CreationMask();
Result<void> SetMode(int fd, uint32_t mode);
// A new file gets the permission bits mode, less those of the umask, where the system has them.
Result<Descriptor> CreateNewOutput(const char* path, uint32_t mode = 0666);
Result<OpenedOutput> OpenOutput(const char* path, bool wait, bool readable = false);
// Tells, without writing anything, what opening path for writing, creating it if missing, would
// fail with, as far as the names' states and the permissions of the effective ids show: a
// directory, a component that is no directory, a missing directory (also where a dangling
// symbolic link leads), a name too long, a loop of links, or a file or directory that may not be
// written. What only writing shows (a full disk, a read-only mount, a limit) is not told. The
// path of the file that would be written, its links followed, and of the missing file that
// would be created where one is missing. With directories, the directories missing on the path
// after its first `directories_from` bytes would be made first: the deepest that exists must
// then be one that may be written, and the path given is the one they would make.
Result<std::string> CheckWritable(const char* path, size_t directories_from = std::string::npos);
// Reads at most size bytes at offset, and leaves where the next write goes where it was; 0 past
// the end.
Result<size_t> ReadAt(int fd, char* into, size_t size, int64_t offset);
// Where the next write goes.
Result<void> SeekTo(int fd, int64_t offset);
// Drops what the file holds past offset.
Result<void> CutFile(int fd, int64_t offset);
// Drops what the file holds past where the next write would go, and with back the last back
// bytes before it too; safe in a signal handler.
void CutFileHere(int fd, int64_t back = 0);
// Moves where the next write to fd goes and adds count to written, as one step that an
// interruption's cleanup, which writes from written on, cannot come between.
void AdvanceCounted(int fd, int64_t offset, size_t count, std::atomic<size_t>& written);
Result<void> EmptyFile(int fd);
Result<void> EmptyPath(const char* path);
Result<void> RemoveFile(const char* path);
// Writes some of the spans, at most count of them, and returns how many bytes.
Result<size_t> WriteSpans(int fd, const Span* spans, int count);
Result<void> CloseOutput(int fd);

// The names in a directory, "." and ".." left out, in no order.
Result<std::vector<std::string>> ListDirectory(const char* path);
// The target text of a symbolic link, and a new link at path with that text.
Result<std::string> ReadLink(const char* path);
Result<void> MakeLink(const char* target, const char* path);

// Directories. MakeDirectory fails with EEXIST when the name exists in any form, and with ENOTDIR
// when a file stands where the directory it goes into would be; a new directory gets the mode
// that the umask leaves. RemoveEmptyDirectory removes the directory named by path only if it is
// empty; it may be called from a signal handler.
Result<void> MakeDirectory(const char* path);
Result<void> RemoveEmptyDirectory(std::string_view path);

// A lock on a directory, exclusive or shared, which keeps out every other run that takes it
// exclusive (and with an exclusive lock every run that takes it shared) for as long as this
// process lives, and a shared lock on each directory above it up to the root of its file
// system, taken from the top down, so that a run that locks one of those exclusive waits too. Where
// the directory itself cannot be opened or locked, a lock file inside it is, and nothing above it;
// the file is removed by RemoveLockFiles, or when the process ends; one that this call made is
// removed at once when it cannot be locked either. A lock that is held elsewhere is waited for
// only with wait; the same lock is then handed in again to wait for it. kGone: the directory was
// removed while the lock was waited for, and is to be made again and locked anew.
enum class LockResult { kLocked, kHeldElsewhere, kUnsupported, kGone };
struct DirectoryLock {
  int fd = -1;
  bool in_file = false;     // the lock is on a file inside the directory
  std::vector<int> above;   // the directories above it, from the nearest up
  size_t above_locked = 0;  // of them, from the top, those locked so far
  bool held_above = false;  // the lock held elsewhere is on a directory above it
};
LockResult LockDirectory(const char* path, bool shared, bool wait, DirectoryLock& lock);
// Removes the lock files of the directory locks, which are still held until the process ends;
// may be called from a signal handler, and again without effect.
void RemoveLockFiles();
// An exclusive lock on the open regular file fd, held until it is closed. It keeps out other
// runs that lock the same file, and never keeps anyone from reading or writing it.
LockResult LockFile(int fd, bool wait);

// Standard output and standard error.
bool IsTerminal(int fd);
// The number of columns of the terminal fd is, or 0 where it does not tell.
int TerminalWidth(int fd);
Result<size_t> WriteSome(int fd, const char* data, size_t size);
// Writes at most size bytes, and adds what it wrote to written before an interruption can be
// handled, so that the cleanup, which writes from written on, never writes a byte twice. While
// it waits for fd to take the bytes, an interruption is handled at once.
Result<size_t> WriteCounted(int fd, const char* data, size_t size, std::atomic<size_t>& written);
// Waits up to ms milliseconds until fd can take AtomicWriteSize bytes without waiting.
bool WaitWritable(int fd, int ms);
// A write to a pipe of at most this many bytes is all or nothing.
size_t AtomicWriteSize();
void WriteStandardError(std::string_view text);

// Holds the interruptions back until they are released, so that their cleanup cannot come
// between steps that must be seen together; one that came meanwhile is handled then. Holds nest.
void HoldInterruptions();
void ReleaseInterruptions();

// Holds the interruptions for its life.
class HeldInterruptions {
 public:
  HeldInterruptions() { HoldInterruptions(); }
  ~HeldInterruptions() { ReleaseInterruptions(); }
  HeldInterruptions(const HeldInterruptions&) = delete;
  HeldInterruptions& operator=(const HeldInterruptions&) = delete;
};

// Has an interruption (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break, closing the console) call
// clean_up and then end the process as the interruption would have; an interruption that was
// ignored when the run started stays ignored. clean_up may run in a signal handler, or on a
// thread of its own while the main thread is stopped where no write is half done.
void InstallInterruptHandlers(void (*clean_up)());

// Keeps the interruptions away from the calling thread, so that they are handled by the main
// thread alone, whose cleanup then looks after the others' outputs too. For a writer thread, at
// its start.
void KeepInterruptionsFromThisThread();

// The number of processors that this process may run on: those of its affinity where the system
// has one, else those online; at least 1.
int AvailableProcessors();

}  // namespace seriesgen
