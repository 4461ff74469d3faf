// The file system as the writers, the directories on an output's path and the run see it: the
// names looked up, opened, made and removed, each call as the platform makes it. The tool hands
// the run the system's; a test may hand it one of its own, which decides what exists. What goes
// through a descriptor (the bytes of an output, its cut, its close) goes to the platform
// directly. So does the removal of a partial output and of the directories made for it, after
// a failure as after an interruption, as the same code runs in a signal handler; and so do the
// readers of the inputs (the table, the template, the tree) and the manifest's open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/platform.h"
#include "base/result.h"

namespace seriesgen {

// Each call does what the one of the same name in base/platform.h does.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Result<FileInfo> DescribePath(const char* path, bool follow) = 0;
  // A path's file, its links followed.
  Result<FileInfo> DescribePath(const char* path) { return DescribePath(path, true); }
  virtual Result<FileInfo> DescribeFile(int fd) = 0;
  virtual Result<std::string> ResolvedPath(const char* path) = 0;
  virtual Result<Descriptor> OpenInput(const char* path) = 0;
  virtual Result<OpenedOutput> OpenOutput(const char* path, bool wait, bool readable) = 0;
  virtual Result<Descriptor> CreateNewOutput(const char* path, uint32_t mode) = 0;
  virtual Result<std::string> CheckWritable(const char* path, size_t directories_from) = 0;
  virtual Result<void> EmptyPath(const char* path) = 0;
  virtual Result<void> RemoveFile(const char* path) = 0;
  virtual Result<void> MakeDirectory(const char* path) = 0;
  virtual Result<std::string> ReadLink(const char* path) = 0;
  virtual Result<void> MakeLink(const char* target, const char* path) = 0;
  virtual LockResult LockDirectory(const char* path, bool shared, bool wait,
                                   DirectoryLock& lock) = 0;
};

// The system's file system: each call goes to the platform's.
class SystemFileSystem final : public FileSystem {
 public:
  Result<FileInfo> DescribePath(const char* path, bool follow) override;
  Result<FileInfo> DescribeFile(int fd) override;
  Result<std::string> ResolvedPath(const char* path) override;
  Result<Descriptor> OpenInput(const char* path) override;
  Result<OpenedOutput> OpenOutput(const char* path, bool wait, bool readable) override;
  Result<Descriptor> CreateNewOutput(const char* path, uint32_t mode) override;
  Result<std::string> CheckWritable(const char* path, size_t directories_from) override;
  Result<void> EmptyPath(const char* path) override;
  Result<void> RemoveFile(const char* path) override;
  Result<void> MakeDirectory(const char* path) override;
  Result<std::string> ReadLink(const char* path) override;
  Result<void> MakeLink(const char* target, const char* path) override;
  LockResult LockDirectory(const char* path, bool shared, bool wait, DirectoryLock& lock) override;
};

}  // namespace seriesgen
