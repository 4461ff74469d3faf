// Writes a row of a template tree into its directory.
#include "output/tree_writer.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/line_reader.h"
#include "base/platform.h"
#include "files/directories.h"
#include "files/template_tree.h"
#include "naming/output_name.h"
#include "records/interrupt.h"
#include "records/manifest.h"
#include "records/report.h"

namespace seriesgen {

namespace {

const std::vector<std::string> kNoPlaceholders;
const std::vector<std::string_view> kNoValues;

// A file of the tree whose placeholders are replaced, rather than one copied or linked as it is.
bool IsRendered(const TreeEntry& entry) {
  return entry.kind == TreeEntry::Kind::kFile && entry.as == TreeEntry::As::kRendered;
}

// Whether the row's directory lies inside the tree, where it would write among the templates:
// told by where the directory above it leads, once for each such directory, and by where the
// row's directory itself leads when it was there before the row.
// Before the row's directory is made: where the directory above it leads, once for each such
// directory; a ".." in the name is judged as the whole name would be made.
bool WouldLieInsideTheTree(FileSystem& file_system, const Inputs& inputs, NamingCursor& cursor,
                           const std::string& name) {
  if (name.find("..") != std::string::npos)
    return WouldLieWithin(file_system, name, inputs.tree.resolved);
  const std::string parent(DirectoryOf(name));
  if (parent == cursor.outside_tree && !parent.empty()) return false;
  if (WouldLieWithin(file_system, parent, inputs.tree.resolved)) return true;
  cursor.outside_tree = parent;
  return false;
}

// Once it is there: a directory that was there before the row may be a link into the tree.
bool LiesInsideTheTree(FileSystem& file_system, const Inputs& inputs, const std::string& name) {
  const Result<std::string> resolved = file_system.ResolvedPath(name.c_str());
  return resolved.ok() && LiesWithin(*resolved, inputs.tree.resolved);
}

// A link of the tree, or a file linked as it is, made at path with its target text; one that
// is there with that text already is left untouched, and a file or link that is there otherwise
// is replaced.
//
// The row's error is why it may not be placed, or the system's error.
Result<void, RowError> PlaceLink(FileSystem& file_system, const OutputOptions& settings,
                                 const Inputs& inputs, Records& records, const std::string& path,
                                 const std::string& target, PartialRow& partial, size_t entry) {
  // A new row's link costs one call.
  const Result<void> made = file_system.MakeLink(target.c_str(), path.c_str());
  if (made.ok()) return {};
  if (made.error().code != EEXIST) return CannotCreate(path, ErrorText(made.error().code));
  const Result<FileInfo> there = file_system.DescribePath(path.c_str(), false);
  if (there.ok()) {
    if (there->kind == FileKind::kLink) {
      if (const Result<std::string> text = file_system.ReadLink(path.c_str());
          text.ok() && *text == target) {
        if (settings.compare) partial.LeftAsItWas(entry);
        return {};
      }
    }
    if (there->kind == FileKind::kDirectory) return CannotCreate(path, ErrorText(EISDIR));
    if (const Refusal refusal = RefusalOf(inputs, records, there->id); refusal != Refusal::kNone) {
      return CannotCreate(path, RefusalReason(refusal));
    }
    records.BeforeOutputChanges();
    if (const Result<void> removed = file_system.RemoveFile(path.c_str()); !removed.ok()) {
      return CannotCreate(path, ErrorText(removed.error().code));
    }
  }
  const Result<void> linked = file_system.MakeLink(target.c_str(), path.c_str());
  if (!linked.ok()) return CannotCreate(path, ErrorText(linked.error().code));
  return {};
}

// The directory of the tree at path, made for the row unless it is there; a link there, which
// could lead out of the row, is no directory of the row.
Result<void, RowError> PlaceDirectory(FileSystem& file_system, const std::string& path,
                                      PartialRow& partial, size_t entry) {
  {
    const HeldInterruptions held;
    const Result<void> made = file_system.MakeDirectory(path.c_str());
    if (made.ok()) {
      partial.MadeTreeDirectory(entry);
      return {};
    }
    if (made.error().code != EEXIST) return CannotCreate(path, ErrorText(made.error().code));
  }
  const Result<FileInfo> there = file_system.DescribePath(path.c_str(), false);
  if (!there.ok()) return CannotCreate(path, ErrorText(there.error().code));
  if (there->kind == FileKind::kLink) return CannotCreate(path, LinkInPlaceOfDirectoryReason());
  if (there->kind != FileKind::kDirectory) return CannotCreate(path, ErrorText(ENOTDIR));
  return {};
}

// The reader of a tree's file for the row: the one held whole, or else one of the row's own,
// opened into streamed as a large template is; the row's error of one that cannot be opened.
Result<LineReader*, RowError> ReaderForRow(const OutputOptions& settings,
                                           const Inputs::TreeFile& file, size_t reach,
                                           std::unique_ptr<LineReader>& streamed) {
  if (file.held) return file.reader.get();
  Result<std::unique_ptr<LineReader>> reader = OpenTemplateReader(file.path, 0);
  if (!reader.ok()) {
    return TemplateUnread(settings, file.path,
                          Error{reader.error().code, Error::What::kReadingInput});
  }
  streamed = std::move(*reader);
  streamed->Widen(reach);
  return streamed.get();
}

// Writes a file of the tree into the row's directory at path, rendered with the row's values or
// copied as it is.
Result<void, RowError> PlaceFile(FileSystem& file_system, const OutputOptions& settings,
                                 const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                                 Renderer& renderer, SpanWriter& writer, const Layout& layout,
                                 const Row& row, const std::string& path, size_t i,
                                 PartialRow& partial) {
  const TreeEntry& entry = inputs.tree.entries[i];
  std::unique_ptr<LineReader> streamed;
  const Result<LineReader*, RowError> reader =
      ReaderForRow(settings, inputs.tree_files[i], renderer.template_reach, streamed);
  if (!reader.ok()) return reader.error();
  const bool rendered = entry.as == TreeEntry::As::kRendered;
  const FileSource source = {inputs.tree_files[i].path,
                             **reader,
                             renderer.tree_plans[i],
                             rendered ? Replacement{layout.placeholders, row.values, renderer.scan}
                                      : Replacement{kNoPlaceholders, kNoValues, renderer.no_scan},
                             entry.mode,
                             renderer.creation_mask};
  const RowWritten written =
      WriteTreeFile(file_system, settings, inputs, records, so_far, writer, row, path, source);
  if (!written.ok()) return written.error();
  if (*written == OutputWritten::kUntouched) partial.LeftAsItWas(i);
  if (*written == OutputWritten::kCreated) partial.MadeFile(i);
  return {};
}

// Writes one entry of the tree into the row's directory; the row's error where it failed.
Result<void, RowError> PlaceEntry(FileSystem& file_system, const OutputOptions& settings,
                                  const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                                  Renderer& renderer, SpanWriter& writer, const Layout& layout,
                                  const Row& row, const std::string& name, size_t i,
                                  PartialRow& partial) {
  const TreeEntry& entry = inputs.tree.entries[i];
  const std::string path = name + "/" + entry.path;
  if (entry.kind == TreeEntry::Kind::kDirectory)
    return PlaceDirectory(file_system, path, partial, i);
  if (entry.kind == TreeEntry::Kind::kLink) {
    return PlaceLink(file_system, settings, inputs, records, path, entry.target, partial, i);
  }
  if (entry.as == TreeEntry::As::kLinked) {
    return PlaceLink(file_system, settings, inputs, records, path,
                     inputs.tree.resolved + "/" + entry.path, partial, i);
  }
  return PlaceFile(file_system, settings, inputs, records, so_far, renderer, writer, layout, row,
                   path, i, partial);
}

// Makes the row's own directory; the row's error where it cannot be the row's.
Result<void, RowError> MakeRowDirectory(FileSystem& file_system, const OutputOptions& settings,
                                        const Inputs& inputs, const OutputsSoFar& so_far,
                                        NamingCursor& cursor, const Row& row,
                                        const std::string& name, PartialRow& partial,
                                        bool& identified, FileInfo& info) {
  if (WouldLieInsideTheTree(file_system, inputs, cursor, name)) {
    return CannotCreate(name, InsideTheTreeReason(inputs.tree.root));
  }
  const Result<MadeDirectories> made =
      MakeDirectoriesRecorded(file_system, name, NameBase(settings),
                              [&partial](MadeDirectories own) { partial.MadeOwnDirectory(own); });
  if (!made.ok()) return CannotCreate(name, ErrorText(made.error().code));
  const bool fresh = (*made & 1) != 0;
  if (!fresh && LiesInsideTheTree(file_system, inputs, name)) {
    return CannotCreate(name, InsideTheTreeReason(inputs.tree.root));
  }
  // A directory made now is new to the run; where the names differ by their numbers alone no
  // other row's name leads to it but through a link, which the number its path ends in tells.
  identified = !fresh || settings.pattern->numbered == std::string::npos;
  if (!identified) return {};
  const Result<FileInfo> there = file_system.DescribePath(name.c_str());
  if (!there.ok() || there->kind != FileKind::kDirectory) {
    return CannotCreate(name, ErrorText(there.ok() ? ENOTDIR : there.error().code));
  }
  info = *there;
  if (const std::optional<long long> earlier =
          EarlierOutputIn(file_system, settings, so_far, name, info, row.number)) {
    return CannotCreate(name, WrittenByThisRun(settings, *earlier));
  }
  return {};
}

// The doubts of the tree, once every file of it that is rendered has been copied whole: for each
// file, its placeholders that occur again on a line or inside a longer word, and then those that
// occur in none of them.
std::optional<std::vector<std::string>> TreeDoubts(const OutputOptions& settings,
                                                   const Inputs& inputs, const Renderer& renderer,
                                                   const Layout& layout, Doubt told) {
  std::vector<bool> occurs(layout.placeholders.size(), false);
  std::vector<std::string> doubts;
  for (size_t i = 0; i < inputs.tree.entries.size(); ++i) {
    if (!IsRendered(inputs.tree.entries[i])) continue;
    const Occurrences& plan = renderer.tree_plans[i];
    if (!plan.recorded()) return std::nullopt;
    for (size_t p = 0; p < occurs.size(); ++p) occurs[p] = occurs[p] || plan.count(p) > 0;
    AddTemplateDoubts(plan, layout.placeholders, inputs.tree_files[i].path, told, doubts);
  }
  AddPlaceholdersFoundNowhere(settings, layout.placeholders, occurs, "the tree " + inputs.tree.root,
                              told, doubts);
  return doubts;
}

// Warns once of the tree's doubts, once they are known.
void WarnOfTreeDoubts(const OutputOptions& settings, const Inputs& inputs, Renderer& renderer,
                      const Layout& layout) {
  if (renderer.tree_warned) return;
  const std::optional<std::vector<std::string>> doubts =
      TreeDoubts(settings, inputs, renderer, layout, Doubt::kWarning);
  if (!doubts) return;
  renderer.tree_warned = true;
  WarnOfDoubts(*doubts);
}

// Copies each file of the tree that is rendered and whose plan is not recorded yet into nothing,
// recording its plan; the row's error of one that cannot be read.
Result<void, RowError> RecordTreePlans(const OutputOptions& settings, const Inputs& inputs,
                                       Renderer& renderer, SpanWriter& writer,
                                       const Replacement& replacement) {
  for (size_t i = 0; i < inputs.tree.entries.size(); ++i) {
    if (!IsRendered(inputs.tree.entries[i]) || renderer.tree_plans[i].recorded()) continue;
    std::unique_ptr<LineReader> streamed;
    const Result<LineReader*, RowError> reader =
        ReaderForRow(settings, inputs.tree_files[i], renderer.template_reach, streamed);
    if (!reader.ok()) return reader.error();
    writer.StartDiscarding();
    if (const Result<void> copied =
            CopyWholeTemplate(**reader, replacement, writer, renderer.tree_plans[i]);
        !copied.ok()) {
      return TemplateUnread(settings, inputs.tree_files[i].path, copied.error());
    }
  }
  return {};
}

}  // namespace

RowWritten WriteTreeRow(FileSystem& file_system, const OutputOptions& settings,
                        const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                        NamingCursor& cursor, Renderer& renderer, SpanWriter& writer,
                        const Layout& layout, const Row& row) {
  const Result<std::string, RowError> announced =
      AnnounceOutput(settings, cursor, so_far, records, row);
  if (!announced.ok()) return announced.error();
  const std::string& name = *announced;
  PartialRow partial(name, inputs.tree.entries);
  bool identified = false;
  FileInfo info;
  if (const Result<void, RowError> made = MakeRowDirectory(
          file_system, settings, inputs, so_far, cursor, row, name, partial, identified, info);
      !made.ok()) {
    partial.Remove();
    return made.error();
  }
  partial.Own();
  for (size_t i = 0; i < inputs.tree.entries.size(); ++i) {
    if (const Result<void, RowError> placed =
            PlaceEntry(file_system, settings, inputs, records, so_far, renderer, writer, layout,
                       row, name, i, partial);
        !placed.ok()) {
      // The row's files that were there are removed, but those left as they were.
      records.BeforeOutputChanges();
      partial.Remove();
      return placed.error();
    }
  }
  WarnOfTreeDoubts(settings, inputs, renderer, layout);
  // The row is in the manifest once every entry is whole.
  ListWholeOutput(records.manifest.get(), row, name, partial, [] { return true; });
  if (records.manifest) records.manifest->FlushIfDue();
  if (identified) so_far.written.Add(info.id, row.number);
  if (partial.Unchanged()) return OutputWritten::kUntouched;
  return partial.MadeItsDirectory() ? OutputWritten::kCreated : OutputWritten::kWhole;
}

Result<void, RowError> RecordTreeDoubts(const OutputOptions& settings, const Inputs& inputs,
                                        Renderer& renderer, SpanWriter& writer,
                                        const Layout& layout, std::vector<std::string>& doubts) {
  // The copies go nowhere, so any values serve: the placeholders' own.
  const std::vector<std::string_view> values(layout.placeholders.begin(),
                                             layout.placeholders.end());
  if (Result<void, RowError> recorded = RecordTreePlans(
          settings, inputs, renderer, writer, {layout.placeholders, values, renderer.scan});
      !recorded.ok()) {
    return recorded;
  }
  const std::optional<std::vector<std::string>> found =
      TreeDoubts(settings, inputs, renderer, layout, Doubt::kError);
  if (found) doubts.insert(doubts.end(), found->begin(), found->end());
  return {};
}

RowWritten PreviewTreeRow(FileSystem& file_system, const OutputOptions& settings,
                          const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                          const NamingCursor& cursor, Renderer& renderer, SpanWriter& writer,
                          const Layout& layout, const Row& row) {
  const Result<std::string, RowError> announced =
      AnnounceOutput(settings, cursor, so_far, records, row);
  if (!announced.ok()) return announced.error();
  const std::string& name = *announced;
  if (!renderer.tree_warned) {
    // A file that cannot be read is told where the run would write it; its plan stays unknown.
    RecordTreePlans(settings, inputs, renderer, writer,
                    {layout.placeholders, row.values, renderer.scan})
        .IgnoreError();
    WarnOfTreeDoubts(settings, inputs, renderer, layout);
  }
  // Where the row's directory would be, made or not, and what is in its way.
  const Result<std::string> resolved =
      PreviewDirectory(file_system, settings, records, so_far, name);
  if (!resolved.ok()) return CannotCreate(name, ErrorText(resolved.error().code));
  if (LiesWithin(*resolved, inputs.tree.resolved)) {
    return CannotCreate(name, InsideTheTreeReason(inputs.tree.root));
  }
  const std::string key = NameKey(*resolved);
  if (const auto previewed = so_far.previewed.find(key); previewed != so_far.previewed.end()) {
    return CannotCreate(name, WrittenByThisRun(settings, previewed->second));
  }
  so_far.previewed.emplace(key, row.number);
  return OutputWritten::kWhole;
}

bool MayFillTreeInThreads(const Inputs& inputs, const Renderer& renderer) {
  if (!renderer.tree_warned) return false;
  for (size_t i = 0; i < inputs.tree.entries.size(); ++i) {
    const TreeEntry& entry = inputs.tree.entries[i];
    if (entry.kind != TreeEntry::Kind::kFile || entry.as == TreeEntry::As::kLinked) continue;
    const Inputs::TreeFile& file = inputs.tree_files[i];
    if (!file.held || !file.reader->held_whole() || !renderer.tree_plans[i].usable()) return false;
  }
  return true;
}

bool PrepareThreadTreeRow(FileSystem& file_system, const OutputOptions& settings,
                          const Inputs& inputs, NamingCursor& cursor, const Row& row, size_t slot,
                          std::string& name, MadeDirectories& made, std::vector<char>& done) {
  made = 0;
  name = PatternBase(settings);
  if (!MakeName(*settings.pattern, settings.width, row.number, row.values, cursor.name_slots,
                SystemNameRules(), name)
           .ok() ||
      WouldLieInsideTheTree(file_system, inputs, cursor, name)) {
    return false;
  }
  done.assign(inputs.tree.entries.size(), 0);
  RegisterThreadRow(slot, name.c_str(), row.number, inputs.tree.entries, done.data());
  const Result<MadeDirectories> making = MakeDirectoriesRecorded(
      file_system, name, NameBase(settings), [slot, &made](MadeDirectories so_far) {
        made = so_far;
        ThreadOutputMade(slot, so_far);
      });
  if (!making.ok() || (made & 1) == 0) {
    RemoveMadeDirectories(name, made);
    ForgetThreadOutput(slot);
    return false;
  }
  return true;
}

namespace {

// Makes one entry of the tree in one step with its record, which the cleanup waits for: make()
// gives whether it was made.
template <class Make>
bool PlaceInStep(size_t slot, size_t entry, Make make) {
  ThreadOutputStep step(slot);
  if (!step.go() || !make()) return false;
  step.Placed(entry);
  return true;
}

// Creates a file of the tree at path and writes it whole from the file held in memory.
bool FillThreadFile(FileSystem& file_system, const SharedTree& shared, const std::string& path,
                    const std::vector<std::string_view>& values, size_t slot, size_t i,
                    SpanWriter& writer) {
  const TreeEntry& entry = shared.inputs.tree.entries[i];
  Descriptor fd;
  if (!PlaceInStep(slot, i, [&] {
        Result<Descriptor> created = file_system.CreateNewOutput(path.c_str(), entry.mode);
        if (created.ok()) fd = std::move(*created);
        return created.ok();
      })) {
    return false;
  }
  writer.Start(fd.get());
  const bool rendered = entry.as == TreeEntry::As::kRendered;
  const Result<void> copied = CopyHeldTemplate(
      shared.inputs.tree_files[i].reader->whole(), shared.plans[i],
      rendered ? shared.placeholders : kNoPlaceholders, rendered ? values : kNoValues, writer);
  if (!copied.ok()) return false;
  // A file whose close failed may not hold what was written.
  return CloseOutput(fd.Release()).ok();
}

// Makes one entry of the tree in the row's directory, name.
bool FillThreadEntry(FileSystem& file_system, const SharedTree& shared, const std::string& name,
                     const std::vector<std::string_view>& values, size_t slot, size_t i,
                     SpanWriter& writer) {
  const TreeEntry& entry = shared.inputs.tree.entries[i];
  const std::string path = name + "/" + entry.path;
  if (entry.kind == TreeEntry::Kind::kDirectory) {
    return PlaceInStep(slot, i, [&] { return file_system.MakeDirectory(path.c_str()).ok(); });
  }
  if (entry.kind == TreeEntry::Kind::kFile && entry.as != TreeEntry::As::kLinked) {
    return FillThreadFile(file_system, shared, path, values, slot, i, writer);
  }
  const std::string target = entry.kind == TreeEntry::Kind::kLink
                                 ? entry.target
                                 : shared.inputs.tree.resolved + "/" + entry.path;
  return PlaceInStep(slot, i,
                     [&] { return file_system.MakeLink(target.c_str(), path.c_str()).ok(); });
}

}  // namespace

// Once the cleanup has begun, the writer leaves the row to it.
bool FillThreadTreeRow(FileSystem& file_system, const SharedTree& shared, const std::string& name,
                       const std::vector<std::string_view>& values, size_t slot,
                       SpanWriter& writer) {
  for (size_t i = 0; i < shared.inputs.tree.entries.size(); ++i) {
    if (FillThreadEntry(file_system, shared, name, values, slot, i, writer)) continue;
    ThreadOutputStep step(slot);
    if (step.go()) step.RemoveRowEntries();
    return false;
  }
  return true;
}

void UndoThreadTreeRow(const std::string& name, MadeDirectories made, size_t slot) {
  RemoveThreadRowEntries(slot);
  RemoveMadeDirectories(name, made);
  ForgetThreadOutput(slot);
}

}  // namespace seriesgen
