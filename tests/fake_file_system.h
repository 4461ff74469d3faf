// A file system that a test lays out as one fakes a disk: what exists under a scratch directory
// (regular files, directories, symbolic links and where they lead), how many names a file has,
// and which opens fail with which error. The bytes of its regular files are real files of the
// scratch directory at the same paths, whose descriptors it hands out, so that the copy writes
// them as it writes any file, the test reads them back, and the cleanup, which works on the
// system's names, finds them too. A regular file's identity is that of its bytes' file, as the
// readers and standard output, which describe their descriptors themselves, tell it; directories
// and links get identities of the fake's own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"

namespace seriesgen::testing {

class FakeFileSystem : public FileSystem {
 public:
  // Everything below root, a scratch directory that exists and is empty, is the fake's;
  // what lies elsewhere is the system's.
  explicit FakeFileSystem(std::string root);

  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, const std::string& bytes, uint32_t mode = 0644);
  // A real file at path, which exists already, as it is: standard output's, say.
  void AddExistingFile(const std::string& path);
  // A symbolic link at path whose text is target.
  void AddLink(const std::string& path, const std::string& target);
  // Another name of the file at existing, as a hard link makes it.
  void AddName(const std::string& existing, const std::string& path);
  // Opening the file at path (its links followed) for writing, or creating it there, fails with
  // code: EACCES for a file that may only be read, EROFS, ENOSPC...
  void RefuseWriting(const std::string& path, int code);
  // The locks of directories come out as results tells, in turn, and then as locked.
  void LockResults(std::vector<LockResult> results) { lock_results_ = std::move(results); }

  FileId IdOf(const std::string& path);
  // What the regular file at path holds, read from its bytes' file; nothing where it is gone.
  std::optional<std::string> BytesOf(const std::string& path);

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

 private:
  struct Node {
    FileKind kind = FileKind::kRegular;
    FileId id;
    std::string bytes;        // of a regular file: the path of the real file that holds them
    std::string link_target;  // of a link: its text
    uint64_t links = 1;       // of a regular file: its names
    uint32_t mode = 0644;     // of a regular file
  };
  // Where a path leads: the path it resolves to, the node there (none where nothing is there,
  // but the directory it would be in is), or the error that stops the walk.
  struct Found {
    std::string path;
    std::shared_ptr<Node> node;
    int error = 0;
    bool outside = false;  // the path lies outside root: the system's to answer
  };
  Found Find(const std::string& path, bool follow_last) const;
  FileInfo InfoOf(const Node& node) const;
  std::shared_ptr<Node> NewNode(FileKind kind);
  // The new regular file at path, created for writing with mode.
  Result<Descriptor> Create(const std::string& path, uint32_t mode);
  int WritingRefused(const std::string& path) const;

  std::string root_;
  std::map<std::string, std::shared_ptr<Node>> names_;
  std::map<std::string, int> refused_;  // by resolved path: what writing it fails with
  std::vector<LockResult> lock_results_;
  uint64_t next_index_ = 1;
};

}  // namespace seriesgen::testing
