// The platform on POSIX systems: descriptors, stat, mmap, writev, flock and signals.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/platform.h"

namespace seriesgen {

namespace {

// The error of the call that has just failed.
Error LastError() { return Error{errno}; }

int64_t Nanoseconds(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

// macOS names the times of a stat differently.
int64_t Modified(const struct stat& st) {
#ifdef __APPLE__
  return Nanoseconds(st.st_mtimespec);
#else
  return Nanoseconds(st.st_mtim);
#endif
}

int64_t Changed(const struct stat& st) {
#ifdef __APPLE__
  return Nanoseconds(st.st_ctimespec);
#else
  return Nanoseconds(st.st_ctim);
#endif
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISLNK(mode)) return FileKind::kLink;
  return FileKind::kOther;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.kind = KindOf(st.st_mode);
  info.id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  info.stamp = {static_cast<int64_t>(st.st_size), Modified(st), Changed(st)};
  info.links = static_cast<uint64_t>(st.st_nlink);
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  return info;
}

// The path without its links, of a file that exists.
Result<std::string> Resolved(const char* path) {
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return LastError();
  std::string text = resolved;
  std::free(resolved);
  return text;
}

// The signals whose handlers clean up after an interruption.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

bool SameFile(FileId a, FileId b) { return a.volume == b.volume && a.index == b.index; }

const char* FindBytes(std::string_view data, std::string_view needle) {
  return static_cast<const char*>(memmem(data.data(), data.size(), needle.data(), needle.size()));
}

std::string_view PathSeparators() { return "/"; }

bool IsAbsolutePath(std::string_view path) { return path.starts_with('/'); }

NameRules SystemNameRules() { return NameRules::kPosix; }

std::string NameKey(std::string_view name) { return std::string(name); }

std::string ErrorText(int code) { return std::strerror(code); }

int PrepareProcess() {
  int closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) closed |= 1 << fd;
  }
  // With a standard descriptor closed at start, the first file opened would take its number and
  // receive what is meant for it; the null device takes those places instead.
  int fd;
  do {
    fd = open("/dev/null", O_RDWR);
  } while (fd >= 0 && fd <= STDERR_FILENO);
  if (fd >= 0) close(fd);
  // A failed write must come back as an error, not end the run halfway: a reader of standard
  // output that has gone away, or a file size limit, must not kill it.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  return closed;
}

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

Result<Descriptor> OpenInput(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError();
  return Descriptor(fd);
}

Result<Descriptor> DuplicateInput(int fd) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return LastError();
  return Descriptor(copy);
}

Result<FileInfo> DescribeFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return LastError();
  return InfoOf(st);
}

Result<FileInfo> DescribePath(const char* path, bool follow) {
  struct stat st;
  if ((follow ? stat(path, &st) : lstat(path, &st)) != 0) return LastError();
  return InfoOf(st);
}

Result<std::string> ResolvedPath(const char* path) { return Resolved(path); }

int64_t FileTimeNow() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

Result<size_t> ReadInput(int fd, char* into, size_t size) {
  ssize_t count;
  do {
    count = read(fd, into, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return LastError();
  return static_cast<size_t>(count);
}

Result<void> RewindInput(int fd) {
  if (lseek(fd, 0, SEEK_SET) != 0) return LastError();
  return {};
}

void CloseFile(int fd) { close(fd); }

Result<const char*> MapInput(int fd, int64_t offset, size_t length) {
  // Not populated up front: the kernel's fault-around maps the pages in batches as they are
  // read, which measured cheaper than MAP_POPULATE.
  void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (view == MAP_FAILED) return LastError();
  return static_cast<const char*>(view);
}

void UnmapInput(const char* view, size_t length) { munmap(const_cast<char*>(view), length); }

int64_t MapAlignment() {
  static const int64_t page = sysconf(_SC_PAGESIZE);
  return page;
}

Result<Descriptor> CreateNewOutput(const char* path, uint32_t mode) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return LastError();
  return Descriptor(fd);
}

namespace {

// Opens path for writing, creating it if missing, through a symbolic link too; for a link, sets
// the path of the file it led to as the output's target, and whether that file was created.
Result<Descriptor> OpenForWriting(const char* path, int flags, OpenedOutput& output) {
  const int fd = open(path, flags | O_CREAT | O_NOFOLLOW, 0666);
  if (fd >= 0) return Descriptor(fd);
  if (errno != ELOOP) return LastError();
  // A link that leads nowhere yet has its file created.
  int linked = open(path, flags);
  if (linked < 0 && errno == ENOENT) {
    linked = open(path, flags | O_CREAT, 0666);
    output.created = linked >= 0;
  }
  if (linked < 0) return LastError();
  Descriptor owned(linked);
  Result<std::string> resolved = Resolved(path);
  if (!resolved.ok()) return resolved.error();
  output.target = std::move(*resolved);
  return owned;
}

// Whether no process has the FIFO fd open for reading.
bool NobodyReads(int fd) {
  pollfd end = {fd, POLLOUT, 0};
  return poll(&end, 1, 0) > 0 && (end.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace

// Without wait the open does not block: a FIFO that nobody reads fails with ENXIO at once. A
// FIFO or device opened so is made to block again before it is written; a regular file does not
// wait on a write whatever the flag says, so it is left as it is and costs no call.
Result<OpenedOutput> OpenOutput(const char* path, bool wait, bool readable) {
  OpenedOutput output;
  const int flags = (readable ? O_RDWR : O_WRONLY) | O_CLOEXEC | (wait ? 0 : O_NONBLOCK);
  Result<Descriptor> opened = OpenForWriting(path, flags, output);
  if (!opened.ok()) {
    // A file that may be written but not read is written without being compared.
    if (readable && opened.error().code == EACCES) return OpenOutput(path, wait, false);
    if (opened.error().code == ENXIO && !wait) return Error{EAGAIN};
    return opened.error();
  }
  output.fd = std::move(*opened);
  const Result<FileInfo> info = DescribeFile(output.fd.get());
  if (!info.ok()) return info.error();
  output.info = *info;
  if (readable && info->kind != FileKind::kRegular) {
    // A FIFO opened for reading too has the run for its reader, which would swallow what is
    // written into it; and the open may have woken a reader that waited in its own open. The
    // name is opened again for writing alone before the first is closed, so that such a reader
    // never sees an end before the run writes; with nobody reading, the run waits as it would.
    Result<OpenedOutput> alone = OpenOutput(path, wait, false);
    output.fd.Reset();
    if (alone.ok() && alone->info.kind == FileKind::kFifo && NobodyReads(alone->fd.get())) {
      alone->fd.Reset();
      return OpenOutput(path, wait, false);
    }
    return alone;
  }
  output.readable = readable;
  if (!wait && info->kind != FileKind::kRegular && fcntl(output.fd.get(), F_SETFL, O_WRONLY) != 0) {
    return LastError();
  }
  return output;
}

namespace {

constexpr int kMaxLinks = 40;  // as Linux follows

// The path that a missing file at path is created under: path itself, or where the symbolic
// links it is lead, as many as the system follows.
Result<std::string> CreatedAt(const char* path) {
  std::string where = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(where.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return where;
    if (links == kMaxLinks) return Error{ELOOP};
    char target[PATH_MAX];
    const ssize_t size = readlink(where.c_str(), target, sizeof target);
    if (size < 0) return LastError();
    const std::string next(target, static_cast<size_t>(size));
    const size_t slash = where.rfind('/');
    where = next.starts_with('/') || slash == std::string::npos ? next
                                                                : where.substr(0, slash + 1) + next;
  }
}

}  // namespace

namespace {

// The path that a file at path would have once the directories missing on it, after its first
// `from` bytes, were made: the deepest directory of it that exists, which must be one that may be
// written, and the rest, made of new directories, in which ".." and "." mean what they say.
Result<std::string> MadeAt(const std::string& path, size_t from) {
  // The directory that ends at `end`: the root at 0, the current directory at npos.
  const auto directory_at = [&](size_t end) {
    return end == std::string::npos ? std::string(".") : end == 0 ? "/" : path.substr(0, end);
  };
  size_t end = path.rfind('/');
  struct stat st;
  for (;;) {
    if (stat(directory_at(end).c_str(), &st) == 0) break;
    const Error missing = LastError();
    // A link that leads nowhere is no directory that the run would make.
    struct stat link;
    if (missing.code == ENOENT && lstat(directory_at(end).c_str(), &link) == 0) return missing;
    const size_t up = end == 0 ? end : path.rfind('/', end - 1);
    if (missing.code != ENOENT || end == 0 || end == std::string::npos ||
        (up != std::string::npos && up + 1 < from) || (up == std::string::npos && from > 0)) {
      return missing;
    }
    end = up;
  }
  const std::string directory = directory_at(end);
  if (!S_ISDIR(st.st_mode)) return Error{ENOTDIR};
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return LastError();
  Result<std::string> resolved = Resolved(directory.c_str());
  if (!resolved.ok()) return resolved.error();
  // The directory that exists has no links, so a ".." that leads back into it or above it
  // leads to its parent as the path has it.
  std::string where = *resolved == "/" ? "" : *resolved;
  std::vector<std::string_view> made;
  const std::string_view rest =
      std::string_view(path).substr(end == std::string::npos ? 0 : end + 1);
  for (size_t start = 0; start <= rest.size();) {
    const size_t slash = std::min(rest.find('/', start), rest.size());
    const std::string_view component = rest.substr(start, slash - start);
    if (component == ".." && !made.empty()) {
      made.pop_back();
    } else if (component == "..") {
      where.erase(std::min(where.rfind('/'), where.size()));
    } else if (!component.empty() && component != ".") {
      made.push_back(component);
    }
    start = slash + 1;
  }
  for (const std::string_view component : made) where.append(1, '/').append(component);
  return where.empty() ? "/" : where;
}

}  // namespace

Result<std::string> CheckWritable(const char* path, size_t directories_from) {
  struct stat st;
  if (stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error{EISDIR};
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return LastError();
    return Resolved(path);
  }
  if (errno != ENOENT) return LastError();
  const Result<std::string> created = CreatedAt(path);
  if (!created.ok()) return created.error();
  // A name that ends in a separator can only be a directory, which no open creates.
  if (created->ends_with('/')) return Error{EISDIR};
  const size_t slash = created->rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : created->substr(0, slash == 0 ? 1 : slash);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    if (errno == ENOENT && directories_from != std::string::npos && *created == path) {
      return MadeAt(*created, directories_from);
    }
    return LastError();
  }
  const Result<std::string> resolved = Resolved(directory.c_str());
  if (!resolved.ok()) return resolved.error();
  return *resolved + "/" + created->substr(slash == std::string::npos ? 0 : slash + 1);
}

Result<size_t> ReadAt(int fd, char* into, size_t size, int64_t offset) {
  ssize_t count;
  do {
    count = pread(fd, into, size, static_cast<off_t>(offset));
  } while (count < 0 && errno == EINTR);
  if (count < 0) return LastError();
  return static_cast<size_t>(count);
}

Result<void> SeekTo(int fd, int64_t offset) {
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return LastError();
  return {};
}

Result<void> CutFile(int fd, int64_t offset) {
  if (ftruncate(fd, static_cast<off_t>(offset)) != 0) return LastError();
  return {};
}

void CutFileHere(int fd, int64_t back) {
  const off_t here = lseek(fd, 0, SEEK_CUR);
  if (here >= back && ftruncate(fd, here - static_cast<off_t>(back)) != 0) {
    // The cleanup has no one left to tell.
  }
}

Result<void> EmptyFile(int fd) { return CutFile(fd, 0); }

void AdvanceCounted(int fd, int64_t offset, size_t count, std::atomic<size_t>& written) {
  const HeldInterruptions held;
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0) written += count;
}

Result<void> EmptyPath(const char* path) {
  if (truncate(path, 0) != 0) return LastError();
  return {};
}

Result<void> RemoveFile(const char* path) {
  if (unlink(path) != 0) return LastError();
  return {};
}

// One span, the whole of a small file, goes out by write(2), which costs the system less than
// writev(2) with one vector.
Result<size_t> WriteSpans(int fd, const Span* spans, int count) {
  iovec vectors[1024];
  count = std::min(count, 1024);
  for (int i = 0; i < count; ++i) vectors[i] = {const_cast<char*>(spans[i].data), spans[i].size};
  ssize_t written;
  do {
    written = count == 1 ? write(fd, spans[0].data, spans[0].size) : writev(fd, vectors, count);
  } while (written < 0 && errno == EINTR);
  if (written < 0) return LastError();
  return static_cast<size_t>(written);
}

Result<void> CloseOutput(int fd) {
  if (close(fd) != 0) return LastError();
  return {};
}

Result<std::vector<std::string>> ListDirectory(const char* path) {
  DIR* const directory = opendir(path);
  if (directory == nullptr) return LastError();
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const Error error = LastError();
  closedir(directory);
  if (error.code != 0) return error;
  return names;
}

Result<std::string> ReadLink(const char* path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t size = readlink(path, target.data(), target.size());
    if (size < 0) return LastError();
    if (static_cast<size_t>(size) < target.size()) {
      target.resize(static_cast<size_t>(size));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

Result<void> MakeLink(const char* target, const char* path) {
  if (symlink(target, path) != 0) return LastError();
  return {};
}

uint32_t CreationMask() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<uint32_t>(mask);
}

Result<void> SetMode(int fd, uint32_t mode) {
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) return LastError();
  return {};
}

Result<void> MakeDirectory(const char* path) {
  if (mkdir(path, 0777) != 0) return LastError();
  return {};
}

Result<void> RemoveEmptyDirectory(std::string_view path) {
  char copy[PATH_MAX];
  if (path.size() >= sizeof copy) return Error{ENAMETOOLONG};
  std::memcpy(copy, path.data(), path.size());
  copy[path.size()] = '\0';
  if (rmdir(copy) != 0) return LastError();
  return {};
}

namespace {

constexpr const char* kLockFileName = "/.seriesgen-lock";

// flock on a directory works on local file systems; where it does not (NFS turns it into a lock
// of bytes, which needs a file open for writing), the run locks a file inside the directory.
LockResult Flock(int fd, int how, bool wait) {
  for (;;) {
    if (flock(fd, how | (wait ? 0 : LOCK_NB)) == 0) return LockResult::kLocked;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockResult::kHeldElsewhere : LockResult::kUnsupported;
  }
}

// Removed by the run that holds it when it ends, also at an interruption, and only once, as
// another run may have made a new one under the name since; it is named before the handlers are
// installed and never changes after.
std::string lock_file_path;
volatile sig_atomic_t lock_file_removed = 0;
// A lock file held shared is removed only by the last run that holds it, which alone can then
// take it exclusive.
volatile sig_atomic_t lock_file_fd = -1;
volatile sig_atomic_t lock_file_shared = 0;

void RemoveLockFile() { RemoveLockFiles(); }

// Opens the lock file, and tells whether this call made it.
int OpenLockFile(const std::string& path, bool& made) {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  const int fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
  made = fd >= 0;
  if (fd >= 0 || errno != EEXIST) return fd;
  return open(path.c_str(), kFlags);
}

// The run that held the lock file removes it when it ends, so one that waited for it may hold a
// file that has no name any more: it then takes the lock on the file under the name now.
LockResult LockFileInside(const char* dir, bool shared, bool wait, DirectoryLock& lock) {
  const std::string path = std::string(dir) + kLockFileName;
  for (;;) {
    bool made = false;
    if (lock.fd < 0) lock.fd = OpenLockFile(path, made);
    if (lock.fd < 0) return errno == ENOENT ? LockResult::kGone : LockResult::kUnsupported;
    const LockResult result = Flock(lock.fd, shared ? LOCK_SH : LOCK_EX, wait);
    if (result == LockResult::kUnsupported) {
      // A file that cannot be locked is no lock, and is not left behind.
      close(lock.fd);
      lock.fd = -1;
      if (made) unlink(path.c_str());
    }
    if (result != LockResult::kLocked) return result;
    struct stat held;
    struct stat named;
    if (fstat(lock.fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      if (lock_file_path.empty()) {
        lock_file_path = path;
        std::atexit(RemoveLockFile);
      }
      lock_file_fd = lock.fd;
      lock_file_shared = shared;
      return LockResult::kLocked;
    }
    close(lock.fd);
    lock.fd = -1;
  }
}

}  // namespace

namespace {

// The directories above the open directory fd, from the nearest up to the root of its file
// system: ".." is followed as the file system has it, whatever links led to fd. One that cannot
// be opened ends the climb.
//
// A directory mounted inside itself is met again above itself; a shared lock on it would keep
// the run from its own lock, so it is passed over.
std::vector<int> OpenAbove(int fd) {
  std::vector<int> above;
  struct stat locked;
  if (fstat(fd, &locked) != 0) return above;
  struct stat here = locked;
  int passed = -1;  // a directory passed over, which the climb goes on from
  for (int current = fd;;) {
    const int parent = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (passed >= 0) close(passed);
    passed = -1;
    if (parent < 0) break;
    struct stat up;
    if (fstat(parent, &up) != 0 || up.st_dev != here.st_dev || up.st_ino == here.st_ino) {
      close(parent);
      break;
    }
    if (up.st_ino == locked.st_ino) {
      passed = parent;
    } else {
      above.push_back(parent);
    }
    here = up;
    current = parent;
  }
  return above;
}

void CloseAll(DirectoryLock& lock) {
  for (const int fd : lock.above) close(fd);
  if (lock.fd >= 0) close(lock.fd);
  lock = DirectoryLock{};
}

// Takes the shared locks above the directory that are not taken yet, from the top down. Where one
// cannot be locked, none above is held.
LockResult LockAbove(bool wait, DirectoryLock& lock) {
  while (lock.above_locked < lock.above.size()) {
    const int fd = lock.above[lock.above.size() - 1 - lock.above_locked];
    const LockResult result = Flock(fd, LOCK_SH, wait);
    if (result == LockResult::kUnsupported) {
      for (const int held : lock.above) close(held);
      lock.above.clear();
      lock.above_locked = 0;
      return LockResult::kLocked;
    }
    if (result != LockResult::kLocked) {
      lock.held_above = true;
      return result;
    }
    ++lock.above_locked;
  }
  return LockResult::kLocked;
}

// Whether path still names the directory open as fd, which a run that ended meanwhile may have
// removed.
bool StillNamed(const char* path, int fd) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

// A directory that may be written but not read cannot be opened to be locked; its lock file can.
LockResult LockDirectory(const char* path, bool shared, bool wait, DirectoryLock& lock) {
  if (lock.in_file) return LockFileInside(path, shared, wait, lock);
  if (lock.fd < 0) {
    lock.fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd < 0 && errno == ENOENT) return LockResult::kGone;
    if (lock.fd >= 0) lock.above = OpenAbove(lock.fd);
  }
  if (lock.fd >= 0) {
    lock.held_above = false;
    if (const LockResult above = LockAbove(wait, lock); above != LockResult::kLocked) {
      return above;
    }
    const LockResult result = Flock(lock.fd, shared ? LOCK_SH : LOCK_EX, wait);
    if (result == LockResult::kLocked && !StillNamed(path, lock.fd)) {
      CloseAll(lock);
      return LockResult::kGone;
    }
    if (result != LockResult::kUnsupported) return result;
    CloseAll(lock);
  }
  lock.in_file = true;
  return LockFileInside(path, shared, wait, lock);
}

void RemoveLockFiles() {
  if (lock_file_path.empty() || lock_file_removed) return;
  lock_file_removed = 1;
  // Where another run holds the file shared too, taking it exclusive fails, and the file stays
  // for the last of them; the run is ending, so its own lock may go meanwhile.
  if (lock_file_shared && flock(lock_file_fd, LOCK_EX | LOCK_NB) != 0) return;
  unlink(lock_file_path.c_str());
}

LockResult LockFile(int fd, bool wait) { return Flock(fd, LOCK_EX, wait); }

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalWidth(int fd) {
  struct winsize size = {};
  return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

Result<size_t> WriteSome(int fd, const char* data, size_t size) {
  const ssize_t count = write(fd, data, size);
  if (count < 0) return LastError();
  return static_cast<size_t>(count);
}

// A handler that runs after write has written and before the count is added would write the same
// bytes again, so the interruptions are held from the write until its bytes are counted. They
// are let through while the run waits for fd to take the bytes.
Result<size_t> WriteCounted(int fd, const char* data, size_t size, std::atomic<size_t>& written) {
  pollfd ready = {fd, POLLOUT, 0};
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
  ssize_t count;
  Error error;
  {
    const HeldInterruptions held;
    count = write(fd, data, size);
    error = LastError();
    if (count > 0) written += static_cast<size_t>(count);
  }
  if (count < 0) return error;
  return static_cast<size_t>(count);
}

bool WaitWritable(int fd, int ms) {
  pollfd ready = {fd, POLLOUT, 0};
  return poll(&ready, 1, ms) == 1 && (ready.revents & POLLOUT) != 0;
}

size_t AtomicWriteSize() { return PIPE_BUF; }

void WriteStandardError(std::string_view text) {
  if (write(STDERR_FILENO, text.data(), text.size()) < 0) {
    // Standard error is the last resort; nothing is left to tell its failure with.
  }
}

namespace {

void (*interrupt_clean_up)() = nullptr;
// Each thread guards its own copies: the fault comes to the thread that touched the mapping.
thread_local sigjmp_buf guarded_exit;
thread_local volatile sig_atomic_t guarding = 0;

// Interruptions held by the main thread, and the one that came meanwhile, if any. Only the main
// thread changes the depth and a handler only reads it, so a plain store does, with no locked
// instruction; the fences keep the steps of a hold inside it.
std::atomic<int> hold_depth{0};
volatile sig_atomic_t deferred = 0;

void Install(int signal_number, void (*handler)(int), int flags);

void CleanUpAndDie(int signal_number) {
  const int saved_errno = errno;
  interrupt_clean_up();
  RemoveLockFile();
  errno = saved_errno;
  // The handler was reset to the default on entry, and the signal is blocked until it returns.
  raise(signal_number);
}

// An interruption while the main thread holds them is noted and its handler armed again, and
// the hold's release raises it anew.
void HandleInterruption(int signal_number) {
  if (hold_depth.load(std::memory_order_relaxed) > 0) {
    deferred = signal_number;
    Install(signal_number, HandleInterruption, SA_RESETHAND | SA_RESTART);
    return;
  }
  CleanUpAndDie(signal_number);
}

// Touching a mapped input past an end that it lost faults. Inside RunGuarded that is the input
// changing, which its caller tells; anywhere else it is a fault like any other, which no hold
// can put off.
void HandleBusError(int signal_number) {
  if (guarding) {
    guarding = 0;
    siglongjmp(guarded_exit, 1);
  }
  signal(signal_number, SIG_DFL);
  CleanUpAndDie(signal_number);
}

void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGBUS}) sigaddset(&action.sa_mask, s);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

// A hold costs no system call: an interruption that comes while one is held is only noted, with
// its handler armed again for the next, and is handled where the hold is released.
void HoldInterruptions() {
  hold_depth.store(hold_depth.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void ReleaseInterruptions() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int depth = hold_depth.load(std::memory_order_relaxed) - 1;
  hold_depth.store(depth, std::memory_order_relaxed);
  if (depth == 0 && deferred != 0) raise(deferred);
}

void InstallInterruptHandlers(void (*clean_up)()) {
  interrupt_clean_up = clean_up;
  for (int s : kInterruptions) {
    struct sigaction previous;
    // A signal that was ignored when the run started stays ignored, as for nohup.
    if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    Install(s, HandleInterruption, SA_RESETHAND | SA_RESTART);
  }
  Install(SIGBUS, HandleBusError, SA_RESTART);
}

void KeepInterruptionsFromThisThread() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : kInterruptions) sigaddset(&blocked, s);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

// macOS has no affinity: a process may run on any processor that is online.
int AvailableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
#endif
  return static_cast<int>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

// The mask of signals is saved with the place to return to, and restored on the way back, so
// that SIGBUS, blocked while its handler runs, is let through again.
Result<void> RunGuarded(void (*body)(void* context), void* context) {
  if (sigsetjmp(guarded_exit, 1) != 0) return Error{0, Error::What::kInputChanged};
  guarding = 1;
  body(context);
  guarding = 0;
  return {};
}

}  // namespace seriesgen
