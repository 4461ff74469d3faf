// The system's file system, which hands each call to the platform.
#include "files/file_system.h"

namespace seriesgen {

// The one-argument overload in FileSystem is hidden by this override, so it is called through a
// FileSystem reference.
Result<FileInfo> SystemFileSystem::DescribePath(const char* path, bool follow) {
  // Without the namespace the name would find this member again, and the call would recurse
  // without end; the same holds for each call below.
  return seriesgen::DescribePath(path, follow);
}

Result<FileInfo> SystemFileSystem::DescribeFile(int fd) { return seriesgen::DescribeFile(fd); }

// WouldLieWithin takes any error from here as a reason to try the directory above.
Result<std::string> SystemFileSystem::ResolvedPath(const char* path) {
  return seriesgen::ResolvedPath(path);
}

Result<Descriptor> SystemFileSystem::OpenInput(const char* path) {
  return seriesgen::OpenInput(path);
}

Result<OpenedOutput> SystemFileSystem::OpenOutput(const char* path, bool wait, bool readable) {
  return seriesgen::OpenOutput(path, wait, readable);
}

Result<Descriptor> SystemFileSystem::CreateNewOutput(const char* path, uint32_t mode) {
  return seriesgen::CreateNewOutput(path, mode);
}

Result<std::string> SystemFileSystem::CheckWritable(const char* path, size_t directories_from) {
  return seriesgen::CheckWritable(path, directories_from);
}

Result<void> SystemFileSystem::EmptyPath(const char* path) { return seriesgen::EmptyPath(path); }

Result<void> SystemFileSystem::RemoveFile(const char* path) { return seriesgen::RemoveFile(path); }

// The error code must pass unchanged: MakeDirectories stops climbing at EEXIST and goes one
// directory up at ENOENT.
Result<void> SystemFileSystem::MakeDirectory(const char* path) {
  return seriesgen::MakeDirectory(path);
}

Result<std::string> SystemFileSystem::ReadLink(const char* path) {
  return seriesgen::ReadLink(path);
}

// Both arguments have one type, so a swapped pair would still compile: the target goes first.
Result<void> SystemFileSystem::MakeLink(const char* target, const char* path) {
  return seriesgen::MakeLink(target, path);
}

LockResult SystemFileSystem::LockDirectory(const char* path, bool shared, bool wait,
                                           DirectoryLock& lock) {
  return seriesgen::LockDirectory(path, shared, wait, lock);
}

}  // namespace seriesgen
