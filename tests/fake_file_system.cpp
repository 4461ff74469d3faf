/*
 * Imitates a file system below root_ for tests, with links, hard links, refused writes and lock
 * results that need not exist on the disk. names_ maps full paths to nodes; a regular file's node
 * points to a real file that holds its bytes, while a link lives in the map alone. Operations on
 * paths first resolve them with Find, then answer from the node or open the real file behind it.
 * Describing, resolving and checking a path that leads out of root_ is passed on to the real
 * system.
 */
#include "fake_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/platform.h"
#include "scratch_dir.h"

namespace seriesgen::testing {

namespace {

// Directories and links keep ids of this volume, numbered by next_index_; regular files take the
// id of their real file instead.
constexpr uint64_t kFakeVolume = 0xfa4e;
// Forty links may be followed in one lookup; the next gives ELOOP, which is what ends a cycle of
// links.
constexpr int kMaxLinks = 40;

// Empty parts are dropped, so /a//b/ gives a and b, and an empty path gives nothing.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> components;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// Appends the components from index from on: /r/b with {a, c, d} and 1 gives /r/b/c/d. With from
// at the end, at comes back unchanged.
std::string Joined(std::string at, const std::vector<std::string>& components, size_t from) {
  for (size_t i = from; i < components.size(); ++i) at += "/" + components[i];
  return at;
}

Result<Descriptor> OpenReal(const std::string& path, int flags, uint32_t mode = 0) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return Error{errno};
  return Descriptor(fd);
}

}  // namespace

// Find builds its keys as root_ plus /component and looks root_ itself up too, so root must have
// no trailing slash and needs this node.
FakeFileSystem::FakeFileSystem(std::string root) : root_(std::move(root)) {
  names_[root_] = NewNode(FileKind::kDirectory);
}

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::NewNode(FileKind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->id = FileId{kFakeVolume, next_index_++};
  return node;
}

// Makes a real directory as well, so that real files can be created in it. Like the other Add
// methods it uses path as the key just as given; it must be spelled as Find builds it, without .
// or .. or doubled slashes, or lookups miss it.
void FakeFileSystem::AddDirectory(const std::string& path) {
  mkdir(path.c_str(), 0755);
  names_[path] = NewNode(FileKind::kDirectory);
}

void FakeFileSystem::AddFile(const std::string& path, const std::string& bytes, uint32_t mode) {
  // The bytes must be written first, since AddExistingFile takes the id from the real file. The
  // mode is set on the node, and InfoOf reports it in place of the real one.
  WriteFile(path, bytes);
  AddExistingFile(path);
  names_[path]->mode = mode;
}

// The file must already exist on the disk, as its description is used unchecked. Despite its name,
// the node's bytes field holds the path of the real file, not its content.
void FakeFileSystem::AddExistingFile(const std::string& path) {
  auto node = NewNode(FileKind::kRegular);
  node->bytes = path;
  // The real id lets DescribeFile get from an open descriptor back to this node.
  node->id = seriesgen::DescribePath(path.c_str())->id;
  names_[path] = std::move(node);
}

void FakeFileSystem::AddLink(const std::string& path, const std::string& target) {
  auto node = NewNode(FileKind::kLink);
  node->link_target = target;
  names_[path] = std::move(node);
}

// Both names share one node, so they have the same bytes, mode and link count. The existing name
// must be known, or at() throws.
void FakeFileSystem::AddName(const std::string& existing, const std::string& path) {
  const std::shared_ptr<Node>& node = names_.at(existing);
  ++node->links;
  names_[path] = node;
}

// Kept by path, not by node: another name of the same file is not refused. A code of 0 lifts the
// refusal, since WritingRefused returns 0 for none.
void FakeFileSystem::RefuseWriting(const std::string& path, int code) { refused_[path] = code; }

// The path must lead to a node, which is used unchecked.
FileId FakeFileSystem::IdOf(const std::string& path) { return Find(path, true).node->id; }

std::optional<std::string> FakeFileSystem::BytesOf(const std::string& path) {
  const Found found = Find(path, true);
  if (!found.node) return std::nullopt;
  return ReadFile(found.node->bytes);
}

// Walks the path's components from root as the system walks them, following each link but,
// without follow_last, the last.
FakeFileSystem::Found FakeFileSystem::Find(const std::string& path, bool follow_last) const {
  // The path still to walk. Following a link rewrites it and starts again from root_, so a target
  // may itself contain links or lead out of root_.
  std::string pending = path;
  for (int links = 0;; ++links) {
    if (links > kMaxLinks) return {pending, nullptr, ELOOP};
    // The slash matters: with a root of /t/r, /t/rx must count as outside.
    if (pending != root_ && !pending.starts_with(root_ + "/")) return {pending, nullptr, 0, true};
    const std::vector<std::string> components = Components(pending.substr(root_.size()));
    std::string at = root_;
    bool restarted = false;
    for (size_t i = 0; i < components.size() && !restarted; ++i) {
      const std::string& component = components[i];
      const bool last = i + 1 == components.size();
      if (component == ".") continue;
      if (component == "..") {
        // Links before this point are already replaced, so .. goes to the parent of the directory
        // really reached. With a root of /t/r, the path /t/r/../x shortens at to /t, which is
        // outside, and gives /t/x.
        at.erase(at.rfind('/'));
        if (at.size() < root_.size()) return {Joined(at, components, i + 1), nullptr, 0, true};
        continue;
      }
      const std::string next = at + "/" + component;
      const auto named = names_.find(next);
      // A missing last component is no error: the null node with error 0 tells callers that the
      // name is free and path is where to create it. A missing directory before it is ENOENT.
      if (named == names_.end())
        return {Joined(next, components, i + 1), nullptr, last ? 0 : ENOENT};
      const Node& node = *named->second;
      if (node.kind == FileKind::kLink && (!last || follow_last)) {
        const std::string& target = node.link_target;
        // A relative target starts from the link's directory: with /r/a linking to b, /r/a/c
        // becomes /r/b/c.
        pending = Joined(target.starts_with('/') ? target : at + "/" + target, components, i + 1);
        restarted = true;
        continue;
      }
      if (!last && node.kind != FileKind::kDirectory) return {next, nullptr, ENOTDIR};
      at = next;
    }
    if (!restarted) return {at, names_.at(at)};
  }
}

// The real file gives what the node does not keep, such as the size. The node's own values are set
// afterwards, or the copied description would overwrite them.
FileInfo FakeFileSystem::InfoOf(const Node& node) const {
  FileInfo info;
  if (node.kind == FileKind::kRegular) {
    if (const Result<FileInfo> bytes = seriesgen::DescribePath(node.bytes.c_str()); bytes.ok()) {
      info = *bytes;
    }
    info.links = node.links;
    info.mode = node.mode;
  }
  info.kind = node.kind;
  info.id = node.id;
  if (node.kind == FileKind::kDirectory) info.mode = 0755;
  return info;
}

int FakeFileSystem::WritingRefused(const std::string& path) const {
  const auto refused = refused_.find(path);
  return refused == refused_.end() ? 0 : refused->second;
}

Result<FileInfo> FakeFileSystem::DescribePath(const char* path, bool follow) {
  const Found found = Find(path, follow);
  // Must precede the check of the node, which is null outside too and would give ENOENT. The
  // qualified name reaches the free function; without it the method would call itself.
  if (found.outside) return seriesgen::DescribePath(found.path.c_str(), follow);
  if (found.error != 0) return Error{found.error};
  if (!found.node) return Error{ENOENT};
  return InfoOf(*found.node);
}

// A descriptor of a file of the fake's is told by its file's node; any other as the system
// tells it.
Result<FileInfo> FakeFileSystem::DescribeFile(int fd) {
  const Result<FileInfo> info = seriesgen::DescribeFile(fd);
  if (!info.ok()) return info;
  // Hard links share a node, so whichever name matches first gives the same answer. A file whose
  // last name is gone matches none and is described by the system.
  for (const auto& [name, node] : names_) {
    if (node->kind == FileKind::kRegular && SameFile(node->id, info->id)) return InfoOf(*node);
  }
  return info;
}

Result<std::string> FakeFileSystem::ResolvedPath(const char* path) {
  const Found found = Find(path, true);
  if (found.outside) return seriesgen::ResolvedPath(found.path.c_str());
  if (found.error != 0) return Error{found.error};
  if (!found.node) return Error{ENOENT};
  return found.path;
}

Result<Descriptor> FakeFileSystem::OpenInput(const char* path) {
  const Found found = Find(path, true);
  if (found.error != 0) return Error{found.error};
  if (!found.node) return Error{ENOENT};
  // Links were followed, so what is not a regular file here is a directory.
  if (found.node->kind != FileKind::kRegular) return Error{EISDIR};
  return OpenReal(found.node->bytes, O_RDONLY);
}

// Expects a path already resolved by Find. A refusal is checked first, so that nothing is left on
// the disk.
Result<Descriptor> FakeFileSystem::Create(const std::string& path, uint32_t mode) {
  if (const int refused = WritingRefused(path)) return Error{refused};
  Result<Descriptor> created = OpenReal(path, O_RDWR | O_CREAT | O_EXCL, mode);
  if (!created.ok()) return created;
  // Comes after the open, because the id is read from the file just made.
  AddExistingFile(path);
  // As the system applies the mask: 0666 with a mask of 022 gives 0644.
  names_[path]->mode = mode & ~CreationMask();
  return created;
}

// As the system opens it: a missing file is created, through a link too, and a link's file is
// the output's target.
Result<OpenedOutput> FakeFileSystem::OpenOutput(const char* path, bool /*wait*/, bool readable) {
  const Found found = Find(path, true);
  if (found.error != 0) return Error{found.error};
  OpenedOutput output;
  // A second lookup that stops at the last component, since the first has already replaced a link
  // there by its target.
  const Found named = Find(path, false);
  const bool through_link = named.node && named.node->kind == FileKind::kLink;
  if (through_link) output.target = found.path;
  if (!found.node) {
    // found.path is the end of the links, so opening a dangling link creates the file it points
    // to, not one in the link's place.
    Result<Descriptor> created = Create(found.path, 0666);
    if (!created.ok()) return created.error();
    output.fd = std::move(*created);
    output.created = through_link;
  } else {
    if (found.node->kind == FileKind::kDirectory) return Error{EISDIR};
    if (const int refused = WritingRefused(found.path)) return Error{refused};
    Result<Descriptor> opened = OpenReal(found.node->bytes, readable ? O_RDWR : O_WRONLY);
    if (!opened.ok()) return opened.error();
    output.fd = std::move(*opened);
  }
  output.readable = readable;
  output.info = *DescribeFile(output.fd.get());
  return output;
}

Result<Descriptor> FakeFileSystem::CreateNewOutput(const char* path, uint32_t mode) {
  // The last link is not followed, so an existing link gives EEXIST even if its target is missing,
  // as with O_EXCL.
  const Found found = Find(path, false);
  if (found.error != 0) return Error{found.error};
  if (found.node) return Error{EEXIST};
  return Create(found.path, mode);
}

// What the names show: the directories missing on the path count as made where it may make
// them; the file must not be a directory or one whose writing is refused.
Result<std::string> FakeFileSystem::CheckWritable(const char* path, size_t directories_from) {
  const Found found = Find(path, true);
  if (found.outside) return seriesgen::CheckWritable(found.path.c_str(), directories_from);
  // Must come before the general error check. ENOENT here means a directory on the way is missing;
  // npos for directories_from means that none may be made, and then it stays an error.
  if (found.error == ENOENT && directories_from != std::string::npos) return found.path;
  if (found.error != 0) return Error{found.error};
  if (found.node && found.node->kind == FileKind::kDirectory) return Error{EISDIR};
  if (const int refused = WritingRefused(found.path)) return Error{refused};
  return found.path;
}

Result<void> FakeFileSystem::EmptyPath(const char* path) {
  const Found found = Find(path, true);
  if (found.error != 0) return Error{found.error};
  if (!found.node) return Error{ENOENT};
  if (truncate(found.node->bytes.c_str(), 0) != 0) return Error{errno};
  return {};
}

// The name goes; the bytes of a file go with its last name.
Result<void> FakeFileSystem::RemoveFile(const char* path) {
  // Not following the last link removes the link itself and leaves its target alone.
  const Found found = Find(path, false);
  if (found.error != 0) return Error{found.error};
  if (!found.node) return Error{ENOENT};
  if (found.node->kind == FileKind::kDirectory) return Error{EISDIR};
  // The count falls for regular files alone. With two names the first removal takes it from 2 to 1
  // and keeps the bytes; the second reaches 0 and unlinks the real file.
  if (found.node->kind == FileKind::kRegular && --found.node->links == 0) {
    unlink(found.node->bytes.c_str());
  }
  names_.erase(found.path);
  return {};
}

Result<void> FakeFileSystem::MakeDirectory(const char* path) {
  const Found found = Find(path, false);
  if (found.error != 0) return Error{found.error};
  if (found.node) return Error{EEXIST};
  if (const int refused = WritingRefused(found.path)) return Error{refused};
  AddDirectory(found.path);
  return {};
}

Result<std::string> FakeFileSystem::ReadLink(const char* path) {
  const Found found = Find(path, false);
  if (found.error != 0) return Error{found.error};
  if (!found.node) return Error{ENOENT};
  if (found.node->kind != FileKind::kLink) return Error{EINVAL};
  // The target as it was given, neither resolved nor made absolute.
  return found.node->link_target;
}

Result<void> FakeFileSystem::MakeLink(const char* target, const char* path) {
  const Found found = Find(path, false);
  if (found.error != 0) return Error{found.error};
  if (found.node) return Error{EEXIST};
  // The target is not looked up, so a link may dangle.
  AddLink(found.path, target);
  return {};
}

// Plays back lock_results_ in order, one for each call, and answers kLocked once they are used up.
// No real lock is taken, and lock is left as it was.
LockResult FakeFileSystem::LockDirectory(const char* /*path*/, bool /*shared*/, bool /*wait*/,
                                         DirectoryLock& /*lock*/) {
  if (lock_results_.empty()) return LockResult::kLocked;
  const LockResult result = lock_results_.front();
  lock_results_.erase(lock_results_.begin());
  return result;
}

}  // namespace seriesgen::testing
