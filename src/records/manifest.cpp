// The manifest's file, its lock, its header and its rows.
#include "records/manifest.h"

#include "base/text.h"

namespace seriesgen {

// Open alone calls this, with a descriptor that it has released: stream_ owns fd from here on.
// info_ stays as it was at the open, and id, Lock and Start go by it.
Manifest::Manifest(std::string name, int fd, const FileInfo& info, bool readable)
    : name_(std::move(name)), info_(info), readable_(readable), stream_(fd) {}

Result<std::unique_ptr<Manifest>> Manifest::Open(const std::string& name, bool compare) {
  Result<OpenedOutput> opened = OpenOutput(name.c_str(), true, compare);
  if (!opened.ok()) return opened.error();
  // The stream closes the file itself, where its close is checked.
  return std::unique_ptr<Manifest>(
      new Manifest(name, opened->fd.Release(), opened->info, opened->readable));
}

std::optional<FileId> Manifest::id() const {
  if (info_.kind == FileKind::kRegular || info_.kind == FileKind::kFifo) return info_.id;
  return std::nullopt;
}

LockResult Manifest::Lock(bool wait) {
  // kLocked means here only that the caller may go on: no lock is taken, whatever wait says.
  if (info_.kind != FileKind::kRegular) return LockResult::kLocked;
  return LockFile(stream_.fd(), wait);
}

Result<void> Manifest::Start(const std::vector<std::string>& placeholders) {
  if (info_.kind == FileKind::kRegular) {
    // The size to compare with is the one found at the open. A file that cannot be read back, or
    // that MayCompare rules out, is emptied instead.
    if (readable_ && MayCompare(info_)) {
      stream_.CompareWith(info_.stamp.size);
    } else if (const Result<void> emptied = EmptyFile(stream_.fd()); !emptied.ok()) {
      return emptied;
    }
    // Reached only once the old content is dealt with: an emptying that failed has returned before
    // any of the header is written.
    stream_.CutBackOnFailure();
  }
  std::string line = "number,file";
  for (const std::string& placeholder : placeholders) {
    line += ',';
    AppendCsvField(line, placeholder);
  }
  // An error in writing the header is not returned here; Close tells it.
  stream_.Line(line);
  return {};
}

Result<void> Manifest::Close() { return stream_.Close(); }

std::string ManifestRow(long long number, std::string_view file,
                        const std::vector<std::string_view>& values) {
  // The values must come in the order of the placeholders given to Start, as only their place ties
  // them to a column: number 7, file a and values 1 and 2 give "7,a,1,2".
  std::string line = std::to_string(number) + ',';
  AppendCsvField(line, file);
  for (const std::string_view value : values) {
    line += ',';
    AppendCsvField(line, value);
  }
  return line;
}

}  // namespace seriesgen
