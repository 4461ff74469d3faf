// The platform on Windows: handles behind C runtime descriptors, wide-character paths, file
// mappings, byte-range locks and the console's control events. Every file is opened in binary,
// with FILE_SHARE_DELETE, so that a partial output can be removed while it is still open.
// windows.h first: the other headers of the system need what it declares.
#include <windows.h>
//
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>

#include "base/platform.h"

namespace seriesgen {

namespace {

std::wstring Wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
  wide.resize(static_cast<size_t>(size) - 1);
  return wide;
}

// A path as the system's wide calls take it. They cut a path of MAX_PATH characters or more
// unless it is given whole, behind the \\?\ prefix.
std::wstring SystemPath(const char* path) {
  std::wstring wide = Wide(path);
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // A short name in a long current directory is long too: the whole path decides.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size < MAX_PATH - 12) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string Narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(size) - 1);
  return narrow;
}

// The C runtime's numbers for the system's errors that the tool tells apart or that have the
// same words everywhere, so that one number travels on every system. Any other error travels as
// its negated Windows code, and ErrorText asks Windows for its words.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_NOACCESS:
      return EFAULT;
    default:
      return -static_cast<int>(error);
  }
}

// The error of the call that has just failed.
Error LastError() { return Error{ErrnoOf(GetLastError())}; }

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int64_t Ticks(const LARGE_INTEGER& time) { return time.QuadPart * 100; }

// A file's identity: its volume serial number and file index, in the long form that every file
// system (and Wine, for a redirected standard descriptor) tells, or else the short one. A handle
// that tells neither is given an identity that no other file shares.
FileId IdentityOf(HANDLE handle) {
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    uint64_t halves[2];
    std::memcpy(halves, id.FileId.Identifier, sizeof halves);
    return {id.VolumeSerialNumber, halves[0] ^ halves[1]};
  }
  BY_HANDLE_FILE_INFORMATION file;
  if (GetFileInformationByHandle(handle, &file)) {
    return {file.dwVolumeSerialNumber,
            (static_cast<uint64_t>(file.nFileIndexHigh) << 32) | file.nFileIndexLow};
  }
  return {~0ULL, reinterpret_cast<uint64_t>(handle)};
}

Result<FileInfo> DescribeHandle(HANDLE handle, bool link) {
  FileInfo info;
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return LastError();
    info.kind = type == FILE_TYPE_PIPE ? FileKind::kFifo : FileKind::kOther;
    // A pipe has no file index; its handle's value tells it apart while the run lasts.
    info.id = {~0ULL, reinterpret_cast<uint64_t>(handle)};
    return info;
  }
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    return LastError();
  }
  if (link && (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info.kind = FileKind::kLink;
  } else if (standard.Directory) {
    info.kind = FileKind::kDirectory;
  } else {
    info.kind = FileKind::kRegular;
  }
  info.id = IdentityOf(handle);
  info.stamp = {standard.EndOfFile.QuadPart, Ticks(basic.LastWriteTime), Ticks(basic.ChangeTime)};
  info.links = standard.NumberOfLinks;
  return info;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A descriptor of the C runtime for a handle that was opened, closed with the handle on failure.
Result<int> Adopt(HANDLE handle, int flags) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return Error{EMFILE};
  }
  return fd;
}

// Whether the directories missing on path, after its first `from` bytes, could be made: the
// deepest directory of it that exists must be a directory.
Result<void> CheckMakeable(const std::string& path, size_t from) {
  for (size_t end = path.find_last_of("/\\"); end != std::string::npos && end > from;
       end = path.find_last_of("/\\", end - 1)) {
    const DWORD attributes = GetFileAttributesW(SystemPath(path.substr(0, end).c_str()).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
      return Error{ErrnoOf(error)};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Error{ENOTDIR};
    return {};
  }
  return {};
}

// A descriptor for the file CreateFileW opened; Windows refuses to open a directory as a file
// with "access denied", which is told as what it is.
Result<int> Open(const std::wstring& path, DWORD access, DWORD disposition, int flags) {
  const HANDLE handle = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool directory =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return Error{directory ? EISDIR : ErrnoOf(error)};
  }
  // With OPEN_ALWAYS, ERROR_ALREADY_EXISTS tells that the file was there; it is kept for the
  // caller past the C runtime's calls.
  const DWORD opened = GetLastError();
  const Result<int> fd = Adopt(handle, flags);
  SetLastError(opened);
  return fd;
}

// Windows tells a file in the way of a directory of path as a path not found, which is told as
// what it is, as POSIX tells it.
Result<int> OpenForWriting(const char* path, DWORD disposition, bool readable = false) {
  const Result<int> fd = Open(SystemPath(path), GENERIC_WRITE | (readable ? GENERIC_READ : 0),
                              disposition, readable ? _O_RDWR : _O_WRONLY);
  if (!fd.ok() && fd.error().code == ENOENT) {
    if (const Result<void> makeable = CheckMakeable(path, 0);
        !makeable.ok() && makeable.error().code == ENOTDIR) {
      return makeable.error();
    }
  }
  return fd;
}

// The descriptor that a call opened, to be closed by whoever it is handed to.
Result<Descriptor> Owned(const Result<int>& opened) {
  if (!opened.ok()) return opened.error();
  return Descriptor(*opened);
}

// An interruption comes on a thread of its own while the main thread goes on. Before the cleanup
// removes the partial file and writes the pending names, the main thread is stopped at one of
// these points, where no write is half done and every count is up to date.
HANDLE main_thread = nullptr;
DWORD main_thread_id = 0;
HANDLE main_stopped = nullptr;
std::atomic<bool> stop_requested{false};

void StopHereIfInterrupted() {
  if (!stop_requested || GetCurrentThreadId() != main_thread_id) return;
  SetEvent(main_stopped);
  for (;;) Sleep(INFINITE);
}

bool IsReparsePoint(const char* path) {
  const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

// A volume of 0 is one that the system did not tell (Wine does so for a redirected standard
// descriptor); the index alone then decides, erring towards "the same file", which refuses.
bool SameFile(FileId a, FileId b) {
  return a.index == b.index && (a.volume == b.volume || a.volume == 0 || b.volume == 0);
}

// The C runtime has no memmem; Boyer-Moore with its good-suffix rule finds a first occurrence in
// linear time.
const char* FindBytes(std::string_view data, std::string_view needle) {
  const auto found = std::search(data.begin(), data.end(),
                                 std::boyer_moore_searcher(needle.begin(), needle.end()));
  return found == data.end() ? nullptr : data.data() + (found - data.begin());
}

std::string_view PathSeparators() { return "/\\:"; }

bool IsAbsolutePath(std::string_view path) {
  return path.starts_with('/') || path.starts_with('\\') || (path.size() >= 2 && path[1] == ':');
}

NameRules SystemNameRules() { return NameRules::kWindows; }

// The mapping to upper case without linguistic casing is the file system's, one UTF-16 unit to
// one, which is the one that the ordinal comparison ignoring case makes before it compares. The
// name is converted as every path is, so bytes that are no UTF-8 fold as the system takes them.
std::string NameKey(std::string_view name) {
  const std::wstring wide = Wide(std::string(name).c_str());
  const int size = static_cast<int>(wide.size());
  std::wstring upper(wide.size() + 1, L'\0');
  if (size == 0 || LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), size,
                                 upper.data(), size, nullptr, nullptr, 0) != size) {
    return std::string(name);
  }
  return Narrow(upper.c_str());
}

std::string ErrorText(int code) {
  if (code >= 0) return std::strerror(code);
  wchar_t* words = nullptr;
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(-code), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  if (size == 0) return "Windows error " + std::to_string(-code);
  std::string text = Narrow(words);
  LocalFree(words);
  // Windows ends its words with a full stop and a line end; the messages have neither.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

int PrepareProcess() {
  int closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (HandleOf(fd) != INVALID_HANDLE_VALUE) continue;
    closed |= 1 << fd;
    // The first file opened would otherwise take this number and receive what is meant for it.
    const Result<int> null = OpenForWriting("NUL", OPEN_EXISTING);
    if (null.ok() && *null != fd) {
      _dup2(*null, fd);
      _close(*null);
    }
  }
  return closed;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

Result<Descriptor> OpenInput(const char* path) {
  return Owned(Open(SystemPath(path), GENERIC_READ, OPEN_EXISTING, _O_RDONLY));
}

Result<Descriptor> DuplicateInput(int fd) {
  HANDLE copy;
  if (!DuplicateHandle(GetCurrentProcess(), HandleOf(fd), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return LastError();
  }
  return Owned(Adopt(copy, _O_RDONLY));
}

Result<FileInfo> DescribeFile(int fd) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return Error{EBADF};
  return DescribeHandle(handle, false);
}

Result<FileInfo> DescribePath(const char* path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle = CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                    nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  const Result<FileInfo> info = DescribeHandle(handle, !follow);
  CloseHandle(handle);
  return info;
}

Result<std::string> ResolvedPath(const char* path) {
  const HANDLE handle = CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  std::wstring final_path(32768, L'\0');
  const DWORD size = GetFinalPathNameByHandleW(handle, final_path.data(), 32768, 0);
  const Error error = LastError();
  CloseHandle(handle);
  if (size == 0 || size >= 32768) return error;
  final_path.resize(size);
  if (final_path.rfind(L"\\\\?\\", 0) == 0) final_path.erase(0, 4);
  return Narrow(final_path.c_str());
}

int64_t FileTimeNow() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  LARGE_INTEGER ticks;
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = static_cast<LONG>(now.dwHighDateTime);
  return Ticks(ticks);
}

Result<size_t> ReadInput(int fd, char* into, size_t size) {
  StopHereIfInterrupted();
  DWORD count = 0;
  const DWORD asked = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  const BOOL done = ReadFile(HandleOf(fd), into, asked, &count, nullptr);
  StopHereIfInterrupted();
  if (done) return static_cast<size_t>(count);
  // A pipe whose writer has gone is at its end.
  if (GetLastError() == ERROR_BROKEN_PIPE) return size_t{0};
  return LastError();
}

Result<void> RewindInput(int fd) {
  const HANDLE handle = HandleOf(fd);
  if (GetFileType(handle) != FILE_TYPE_DISK) return Error{ESPIPE};
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return LastError();
  return {};
}

void CloseFile(int fd) { _close(fd); }

Result<const char*> MapInput(int fd, int64_t offset, size_t length) {
  const HANDLE mapping = CreateFileMappingW(HandleOf(fd), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return LastError();
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                             static_cast<DWORD>(offset & 0xFFFFFFFF), length);
  const Error error = LastError();
  // The view keeps the mapping alive.
  CloseHandle(mapping);
  if (view == nullptr) return error;
  return static_cast<const char*>(view);
}

void UnmapInput(const char* view, size_t /*length*/) { UnmapViewOfFile(view); }

int64_t MapAlignment() {
  static const int64_t granularity = [] {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return static_cast<int64_t>(system.dwAllocationGranularity);
  }();
  return granularity;
}

// Windows refuses to shorten a file while a view of it is mapped, so a mapped input cannot lose
// its pages under body; a change in place shows in its stamp.
Result<void> RunGuarded(void (*body)(void* context), void* context) {
  body(context);
  return {};
}

Result<Descriptor> CreateNewOutput(const char* path, uint32_t /*mode*/) {
  StopHereIfInterrupted();
  return Owned(OpenForWriting(path, CREATE_NEW));
}

// A Windows open does not wait for a reader, so wait changes nothing.
Result<OpenedOutput> OpenOutput(const char* path, bool /*wait*/, bool readable) {
  StopHereIfInterrupted();
  const Result<int> opened = OpenForWriting(path, OPEN_ALWAYS, readable);
  // A file that may be written but not read is written without being compared.
  if (readable && !opened.ok() && opened.error().code == EACCES) {
    return OpenOutput(path, false, false);
  }
  if (!opened.ok()) return opened.error();
  OpenedOutput output;
  output.fd = Descriptor(*opened);
  output.created = GetLastError() != ERROR_ALREADY_EXISTS;
  output.readable = readable;
  const Result<FileInfo> info = DescribeFile(output.fd.get());
  if (!info.ok()) return info.error();
  output.info = *info;
  if (!IsReparsePoint(path)) return output;
  // A symbolic link was followed: the file written is the one it leads to.
  wchar_t final_path[32768];
  const DWORD size = GetFinalPathNameByHandleW(HandleOf(output.fd.get()), final_path, 32768, 0);
  if (size == 0 || size >= 32768) return LastError();
  output.target = Narrow(final_path);
  return output;
}

namespace {

// ReadFile at an offset. On a synchronous handle it also moves the handle's position to the end
// of what it read.
Result<size_t> ReadMoving(HANDLE handle, char* into, size_t size, int64_t offset) {
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD count = 0;
  const DWORD asked = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  if (ReadFile(handle, into, asked, &count, &where)) return static_cast<size_t>(count);
  if (GetLastError() == ERROR_HANDLE_EOF) return size_t{0};
  return LastError();
}

}  // namespace

// A read-only file refuses to be written; a missing one is created if its directory exists,
// which a path not found tells.
Result<std::string> CheckWritable(const char* path, size_t directories_from) {
  const std::wstring wide = SystemPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Error{EISDIR};
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return Error{EACCES};
  } else if (const DWORD error = GetLastError();
             error == ERROR_PATH_NOT_FOUND && directories_from != std::string::npos) {
    if (const Result<void> makeable = CheckMakeable(path, directories_from); !makeable.ok()) {
      return makeable.error();
    }
  } else if (error != ERROR_FILE_NOT_FOUND) {
    return Error{ErrnoOf(error)};
  }
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return LastError();
  full.resize(length);
  return Narrow(full.c_str());
}

// A caller that compares a file before it writes it goes on writing where it was, not where the
// read ended, so the position is put back whatever came of the read. That is done before an
// interruption can stop the thread, since the cleanup writes at the position.
Result<size_t> ReadAt(int fd, char* into, size_t size, int64_t offset) {
  StopHereIfInterrupted();
  const HANDLE handle = HandleOf(fd);
  LARGE_INTEGER here = {};
  if (!SetFilePointerEx(handle, here, &here, FILE_CURRENT)) return LastError();
  const Result<size_t> read = ReadMoving(handle, into, size, offset);
  const bool restored = SetFilePointerEx(handle, here, nullptr, FILE_BEGIN) != 0;
  const Error restore_error = restored ? Error{} : LastError();
  StopHereIfInterrupted();
  if (!read.ok() || restored) return read;
  return restore_error;
}

Result<void> SeekTo(int fd, int64_t offset) {
  LARGE_INTEGER where;
  where.QuadPart = offset;
  if (!SetFilePointerEx(HandleOf(fd), where, nullptr, FILE_BEGIN)) return LastError();
  return {};
}

Result<void> CutFile(int fd, int64_t offset) {
  if (const Result<void> moved = SeekTo(fd, offset); !moved.ok()) return moved;
  if (!SetEndOfFile(HandleOf(fd))) return LastError();
  return {};
}

void CutFileHere(int fd, int64_t back) {
  LARGE_INTEGER moved;
  moved.QuadPart = -back;
  if (SetFilePointerEx(HandleOf(fd), moved, nullptr, FILE_CURRENT)) SetEndOfFile(HandleOf(fd));
}

Result<void> EmptyFile(int fd) { return CutFile(fd, 0); }

// The console's handler stops the main thread only at the points where it checks, and there is
// none between the two steps.
void AdvanceCounted(int fd, int64_t offset, size_t count, std::atomic<size_t>& written) {
  if (SeekTo(fd, offset).ok()) written += count;
  StopHereIfInterrupted();
}

Result<void> EmptyPath(const char* path) {
  const Result<Descriptor> opened = Owned(OpenForWriting(path, OPEN_EXISTING));
  if (!opened.ok()) return opened.error();
  return EmptyFile(opened->get());
}

Result<void> RemoveFile(const char* path) {
  if (!DeleteFileW(SystemPath(path).c_str())) return LastError();
  return {};
}

Result<size_t> WriteSpans(int fd, const Span* spans, int /*count*/) {
  // Windows writes one buffer a call; the caller goes on with the rest.
  StopHereIfInterrupted();
  DWORD written = 0;
  const DWORD size = spans[0].size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(spans[0].size);
  const BOOL done = WriteFile(HandleOf(fd), spans[0].data, size, &written, nullptr);
  const Error error = LastError();
  StopHereIfInterrupted();
  if (!done) return error;
  return static_cast<size_t>(written);
}

Result<void> CloseOutput(int fd) {
  StopHereIfInterrupted();
  if (_close(fd) != 0) return Error{errno};
  return {};
}

Result<std::vector<std::string>> ListDirectory(const char* path) {
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW(SystemPath((std::string(path) + "\\*").c_str()).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return LastError();
  std::vector<std::string> names;
  do {
    const std::string name = Narrow(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return Error{ErrnoOf(error)};
  return names;
}

// Windows keeps a link's target in its reparse data; the tree's links are made again from where
// they lead, as the system resolves them.
Result<std::string> ReadLink(const char* path) { return ResolvedPath(path); }

Result<void> MakeLink(const char* target, const char* path) {
  const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!CreateSymbolicLinkW(SystemPath(path).c_str(), Wide(target).c_str(), flags)) {
    return LastError();
  }
  return {};
}

uint32_t CreationMask() { return 0; }

Result<void> SetMode(int /*fd*/, uint32_t /*mode*/) { return {}; }

namespace {

// The directory that path would be made in: path less its last name and the separators before
// it, or the root or the current directory where nothing is left.
std::string DirectoryAbove(std::string_view path) {
  const auto separates = [](char c) { return PathSeparators().find(c) != std::string_view::npos; };
  size_t end = path.size();
  while (end > 0 && !separates(path[end - 1])) --end;
  while (end > 0 && separates(path[end - 1])) --end;
  if (end > 0) return std::string(path.substr(0, end));
  return !path.empty() && separates(path[0]) ? std::string(1, path[0]) : ".";
}

}  // namespace

// Windows tells a file in the place of the directory that a new one goes into as a path not
// found, which is told as what it is, as POSIX tells it.
Result<void> MakeDirectory(const char* path) {
  if (CreateDirectoryW(SystemPath(path).c_str(), nullptr)) return {};
  const Error error = LastError();
  if (error.code == ENOENT) {
    const Result<FileInfo> above = DescribePath(DirectoryAbove(path).c_str());
    if (above.ok() && above->kind != FileKind::kDirectory) return Error{ENOTDIR};
  }
  return error;
}

Result<void> RemoveEmptyDirectory(std::string_view path) {
  if (!RemoveDirectoryW(SystemPath(std::string(path).c_str()).c_str())) return LastError();
  return {};
}

namespace {

// The handle of the lock file, closed (and so removed) by RemoveLockFiles.
std::atomic<HANDLE> lock_handle{INVALID_HANDLE_VALUE};

}  // namespace

// A directory cannot be locked on Windows, so the lock is a file inside it that no other handle
// may open while this run holds it, and that the system removes when the run ends, however it
// ends; nothing above it is locked. While the other run's file is being removed, opening it is
// refused as access denied.
LockResult LockDirectory(const char* path, bool shared, bool wait, DirectoryLock& lock) {
  const std::wstring name = SystemPath((std::string(path) + "\\.seriesgen-lock").c_str());
  // Shared holders let each other open the file, and let no one write it; the exclusive holder
  // lets no one open it at all.
  const DWORD access = shared ? GENERIC_READ | DELETE : GENERIC_READ | GENERIC_WRITE | DELETE;
  const DWORD sharing = shared ? FILE_SHARE_READ | FILE_SHARE_DELETE : 0;
  for (;;) {
    const HANDLE handle = CreateFileW(name.c_str(), access, sharing, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      lock_handle = handle;
      lock.in_file = true;
      return LockResult::kLocked;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) return LockResult::kGone;
    const bool held = error == ERROR_SHARING_VIOLATION ||
                      (error == ERROR_ACCESS_DENIED &&
                       GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (!held) return LockResult::kUnsupported;
    if (!wait) return LockResult::kHeldElsewhere;
    Sleep(100);
  }
}

void RemoveLockFiles() {
  const HANDLE handle = lock_handle.exchange(INVALID_HANDLE_VALUE);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

// A byte far past any file's end is locked, so that the lock never keeps a reader or a writer
// from the file's bytes. A lock that is held elsewhere is polled for, as the directory's is, so
// that an interruption can stop the wait.
LockResult LockFile(int fd, bool wait) {
  for (;;) {
    OVERLAPPED where = {};
    where.Offset = 0xFFFFFFFE;
    where.OffsetHigh = 0x7FFFFFFF;
    if (LockFileEx(HandleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &where)) {
      return LockResult::kLocked;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return LockResult::kUnsupported;
    if (!wait) return LockResult::kHeldElsewhere;
    StopHereIfInterrupted();
    Sleep(100);
  }
}

bool IsTerminal(int fd) {
  DWORD mode;
  return GetConsoleMode(HandleOf(fd), &mode) != 0;
}

int TerminalWidth(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(HandleOf(fd), &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

Result<size_t> WriteSome(int fd, const char* data, size_t size) {
  Span span = {data, size};
  return WriteSpans(fd, &span, 1);
}

// The console's handler stops the main thread before it writes what is pending, so the count
// cannot lag behind what was written.
Result<size_t> WriteCounted(int fd, const char* data, size_t size, std::atomic<size_t>& written) {
  const Result<size_t> count = WriteSome(fd, data, size);
  if (count.ok()) written += *count;
  StopHereIfInterrupted();
  return count;
}

bool WaitWritable(int /*fd*/, int /*ms*/) { return true; }

size_t AtomicWriteSize() { return 4096; }

void WriteStandardError(std::string_view text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

namespace {

void (*interrupt_clean_up)() = nullptr;

// Ctrl-C, Ctrl-Break and closing the console come on a thread of their own; the run ends with the
// status Windows gives a program ended by Ctrl-C.
DWORD WINAPI CleanUpThread(void*) {
  interrupt_clean_up();
  return 0;
}

// Stops the main thread, waking it from a read or write it waits in, for a few seconds at most:
// Windows ends a process a few seconds after it closes its console.
void StopMainThread() {
  constexpr int kTries = 40;
  stop_requested = true;
  for (int i = 0; i < kTries; ++i) {
    if (main_thread != nullptr) CancelSynchronousIo(main_thread);
    if (WaitForSingleObject(main_stopped, 50) == WAIT_OBJECT_0) return;
  }
}

BOOL WINAPI HandleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      StopMainThread();
      // A reader of standard output that has stopped reading must not keep the run from ending:
      // the cleanup gets a second, on a thread of its own, and the process ends after it either
      // way.
      const HANDLE cleanup = CreateThread(nullptr, 0, CleanUpThread, nullptr, 0, nullptr);
      if (cleanup != nullptr) WaitForSingleObject(cleanup, 1000);
      ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    default:
      return FALSE;
  }
}

}  // namespace

// The console's handler stops the main thread only at the points where it checks; the steps of
// a hold make no call that checks, so holding needs nothing more.
void HoldInterruptions() {}
void ReleaseInterruptions() {}

// The console's handler runs on a thread of its own and stops only the main thread.
void KeepInterruptionsFromThisThread() {}

int AvailableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  int count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

void InstallInterruptHandlers(void (*clean_up)()) {
  interrupt_clean_up = clean_up;
  main_thread_id = GetCurrentThreadId();
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  main_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(HandleControl, TRUE);
}

}  // namespace seriesgen
