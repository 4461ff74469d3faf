// Writes one output file: the template copied with a row's values in place of the placeholders.
#include "output/output_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "copy/copy.h"
#include "files/directories.h"
#include "naming/output_name.h"
#include "records/interrupt.h"
#include "records/manifest.h"
#include "records/report.h"
#include "records/standard_output.h"

namespace seriesgen {

bool KeepsRowNames(const OutputOptions& settings) {
  return !settings.selection.All() && settings.pattern &&
         settings.pattern->numbered == std::string::npos;
}

std::string WrittenByThisRun(const OutputOptions& settings, long long earlier) {
  if (settings.pattern) return WrittenByThisRunNumber(earlier);
  return WrittenByThisRunName(OutputName(settings, earlier));
}

namespace {

// Whether the name pattern puts the placeholder's value into the outputs' names, which uses it
// where the template does not.
bool PatternTakes(const OutputOptions& settings, std::string_view placeholder) {
  if (!settings.pattern) return false;
  for (const NameComponent& component : settings.pattern->components) {
    for (const NamePiece& piece : component.pieces) {
      if (piece.kind == NamePiece::Kind::kValue && piece.text == placeholder) return true;
    }
  }
  return false;
}

// A row that had the name before, passed over by a selection or selected, is the one whose
// output a run of the whole table writes, and this row is refused with its number; else this row
// is kept as the first with the name.
Result<void, RowError> FirstWithTheName(const OutputOptions& settings, OutputsSoFar& so_far,
                                        const Row& row, const std::string& name) {
  if (!KeepsRowNames(settings)) return {};
  if (const std::optional<long long> earlier = so_far.FirstWithName(name)) {
    return CannotCreate(name, WrittenByThisRun(settings, *earlier));
  }
  so_far.KeepName(name, row.number);
  return {};
}

}  // namespace

RowError CannotCreate(std::string_view name, std::string_view reason) {
  return {UnableToCreate(name, reason)};
}

Result<std::string, RowError> AnnounceOutput(const OutputOptions& settings,
                                             const NamingCursor& cursor, OutputsSoFar& so_far,
                                             Records& records, const Row& row) {
  if (!settings.pattern) {
    std::string name = OutputName(settings, row.number);
    records.Announce(name);
    return name;
  }
  std::string name = PatternBase(settings);
  const Result<void, NameFault> made =
      MakeName(*settings.pattern, settings.width, row.number, row.values, cursor.name_slots,
               SystemNameRules(), name);
  if (!made.ok()) {
    return RowError{UnableToName(settings.LineTold(row.line), NameFaultReason(made.error()))};
  }
  records.Announce(name);
  if (Result<void, RowError> first = FirstWithTheName(settings, so_far, row, name); !first.ok()) {
    return first.error();
  }
  return name;
}

RowError TemplateUnread(const OutputOptions& settings, std::string_view told, const Error& error) {
  return {UnableToUseTemplate("read", told, ReadFailureReason(error)), !settings.tree};
}

namespace {

// Makes the directories of the output's name that are missing, and tells partial which it made,
// so that they go again if the output is not written.
Result<MadeDirectories> MakeOutputDirectories(FileSystem& file_system,
                                              const OutputOptions& settings,
                                              const std::string& name, PartialOutput& partial) {
  const std::string_view directory = DirectoryOf(name);
  if (directory.size() < NameBase(settings)) return MadeDirectories{0};
  return MakeDirectoriesRecorded(file_system, directory, NameBase(settings),
                                 [&partial](MadeDirectories made) { partial.Made(made); });
}

// The levels of a pattern's directories from the one that holds the number down.
size_t LevelsFromTheNumberDown(const NamePattern& pattern) {
  return pattern.components.size() - 1 - pattern.numbered;
}

// Whether the directories of a name, from the one that holds its number down, were all made by
// this run: a pattern whose names differ by their numbers alone then gives no other name that
// leads to the output's file, unless through a link made elsewhere, which leads to the name's own
// end and so to its number. Such an output need not be told by its identity.
bool MadeFromTheNumberDown(const OutputOptions& settings, MadeDirectories made) {
  const size_t levels = LevelsFromTheNumberDown(*settings.pattern);
  if (levels == 0) return true;
  if (levels > 63) return false;
  const MadeDirectories all = (MadeDirectories{1} << levels) - 1;
  return (made & all) == all;
}

// How an output is opened, decided once its name has been tried.
enum class Opening {
  kNew,          // created by this open, empty
  kOverwrite,    // a file that may hold anything, to be claimed and emptied
  kCompare,      // under -C, a regular file with data that may already hold its bytes
  kCompareOnly,  // the same, but one that may not be written: reason tells why
  kRefused,      // not to be written: reason tells why
};

struct Decision {
  Opening how = Opening::kRefused;
  Descriptor fd;
  FileInfo info;            // of a file that was there, or with a pattern of a new one too
  std::string target;       // the file that a symbolic link under the name leads to
  std::string reason;       // after "Unable to create NAME: "
  int code = 0;             // of the error refused with, if one was
  bool identified = false;  // info tells which file it is
};

Decision Refused(std::string reason, int code = 0) {
  Decision decision;
  decision.reason = std::move(reason);
  decision.code = code;
  return decision;
}

// The number of the earlier output of this run that path names, if it names one: a file in the
// output directory whose name is that of an output numbered below `number` that is whole.
std::optional<long long> EarlierOutputAt(FileSystem& file_system, const OutputOptions& settings,
                                         const OutputsSoFar& so_far, const std::string& path,
                                         long long number) {
  const size_t slash = path.find_last_of(PathSeparators());
  if (slash == std::string::npos) return std::nullopt;
  const std::string directory_path = path.substr(0, slash == 0 ? 1 : slash);
  const Result<FileInfo> directory = file_system.DescribePath(directory_path.c_str());
  if (!directory.ok() || !SameFile(directory->id, so_far.output_dir_id)) return std::nullopt;
  const std::optional<long long> earlier =
      OutputNumberOf(settings, std::string_view(path).substr(slash + 1));
  if (!earlier || *earlier >= number || so_far.IsUnwritten(*earlier)) {
    return std::nullopt;
  }
  return earlier;
}

// An output may be one that this run has already written: a file kept among those written, or
// what a symbolic link under its name leads to, when that is an earlier output's name. The
// look-up costs no system call but where a link is followed. A file that the open has just
// created through a link is none of them.
std::optional<long long> EarlierOutput(FileSystem& file_system, const OutputOptions& settings,
                                       const OutputsSoFar& so_far, const OpenedOutput& output,
                                       long long number) {
  if (output.created) return std::nullopt;
  if (const std::optional<long long> written = so_far.written.Find(output.info.id)) return written;
  if (!output.target.empty() && !settings.pattern) {
    return EarlierOutputAt(file_system, settings, so_far, output.target, number);
  }
  return std::nullopt;
}

// A file that changed since a little before the run started may be a new output of a pattern
// whose names differ by their numbers, which is not kept: its path, links resolved, ends in its
// number, which gives the name it was written under. The margin covers file systems that keep
// times in whole seconds, or in two.
constexpr int64_t kTimeMargin = 5'000'000'000;

std::optional<long long> EarlierNumberedOutput(FileSystem& file_system,
                                               const OutputOptions& settings,
                                               const OutputsSoFar& so_far, const std::string& name,
                                               const FileInfo& info, long long number) {
  const NamePattern& pattern = *settings.pattern;
  if (pattern.numbered == std::string::npos || info.stamp.changed < so_far.start - kTimeMargin) {
    return std::nullopt;
  }
  const Result<std::string> resolved = file_system.ResolvedPath(name.c_str());
  if (!resolved.ok()) return std::nullopt;
  const std::optional<long long> earlier = pattern.NumberAtEnd(*resolved, settings.width);
  if (!earlier || *earlier >= number || so_far.IsUnwritten(*earlier)) {
    return std::nullopt;
  }
  std::string earlier_name = PatternBase(settings);
  if (!MakeName(pattern, settings.width, *earlier, {}, {}, SystemNameRules(), earlier_name).ok()) {
    return std::nullopt;
  }
  const Result<FileInfo> there = file_system.DescribePath(earlier_name.c_str());
  if (!there.ok() || !SameFile(there->id, info.id)) return std::nullopt;
  return earlier;
}

// Opens a name that may exist without emptying it. A FIFO that nobody reads yet has the run wait
// for a reader, and what was announced goes out first.
Result<OpenedOutput> OpenOutputWaiting(FileSystem& file_system, Records& records,
                                       const std::string& name, bool readable) {
  Result<OpenedOutput> opened = file_system.OpenOutput(name.c_str(), false, readable);
  if (opened.ok() || opened.error().code != EAGAIN) return opened;
  records.FlushRecords();
  return file_system.OpenOutput(name.c_str(), true, readable);
}

// Under -C a file opened for reading too may already hold what it would be given.
bool ToCompare(const OutputOptions& settings, const OpenedOutput& output) {
  return settings.compare && output.readable && MayCompare(output.info);
}

// A deck that may not be written (read-only) and already holds its bytes is no failure under
// -C, unless other names lead to it too: refused is why it may not be written, info what it is.
bool MayNotBeWritten(const Error& refused) {
  return refused.code == EACCES || refused.code == EROFS || refused.code == EPERM;
}

bool MayCompareOnly(const Inputs& inputs, const Records& records, const Error& refused,
                    const FileInfo& info) {
  return MayNotBeWritten(refused) && MayCompare(info) && info.links <= 1 &&
         RefusalOf(inputs, records, info.id) == Refusal::kNone;
}

// Opens such a deck to be compared only.
std::optional<Decision> CompareOnly(FileSystem& file_system, const Inputs& inputs,
                                    const Records& records, const std::string& name,
                                    const Error& refused) {
  if (!MayNotBeWritten(refused)) return std::nullopt;
  Result<Descriptor> opened = file_system.OpenInput(name.c_str());
  if (!opened.ok()) return std::nullopt;
  Decision decision;
  decision.fd = std::move(*opened);
  const Result<FileInfo> info = file_system.DescribeFile(decision.fd.get());
  if (!info.ok() || !MayCompareOnly(inputs, records, refused, *info)) return std::nullopt;
  decision.how = Opening::kCompareOnly;
  decision.info = *info;
  decision.reason = ErrorText(refused.code);
  return decision;
}

// A file that the exclusive open has just created; with identify, described to be kept.
Decision CreatedNew(FileSystem& file_system, Descriptor fd, bool identify) {
  Decision decision;
  decision.how = Opening::kNew;
  decision.fd = std::move(fd);
  if (identify) {
    const Result<FileInfo> info = file_system.DescribeFile(decision.fd.get());
    decision.identified = info.ok();
    if (info.ok()) decision.info = *info;
  }
  return decision;
}

// A link under the name of a tree's file may lead out of the row: it is removed, never followed,
// and the file is made new in its place, as a link of the tree replaces what stands in its place.
Decision ReplaceLink(FileSystem& file_system, const Inputs& inputs, Records& records,
                     const std::string& name, const FileInfo& link, uint32_t mode) {
  if (const Refusal refusal = RefusalOf(inputs, records, link.id); refusal != Refusal::kNone) {
    return Refused(RefusalReason(refusal));
  }
  records.BeforeOutputChanges();
  if (const Result<void> removed = file_system.RemoveFile(name.c_str()); !removed.ok()) {
    return Refused(ErrorText(removed.error().code), removed.error().code);
  }
  Result<Descriptor> created = file_system.CreateNewOutput(name.c_str(), mode);
  if (!created.ok()) return Refused(ErrorText(created.error().code), created.error().code);
  return CreatedNew(file_system, std::move(*created), false);
}

// A name that exists is opened without emptying it, and judged by the file it opened, so that an
// input, standard output, the manifest or an earlier output reached under an output's name is
// never touched.
Decision OpenExisting(FileSystem& file_system, const OutputOptions& settings, const Inputs& inputs,
                      Records& records, OutputsSoFar& so_far, const std::string& name,
                      long long number, uint32_t mode) {
  // A row of a tree fills its own directory: a file of it that has other names may be another
  // row's, and is not written through.
  if (settings.tree) {
    const Result<FileInfo> there = file_system.DescribePath(name.c_str(), false);
    if (there.ok() && there->kind == FileKind::kLink) {
      return ReplaceLink(file_system, inputs, records, name, *there, mode);
    }
    if (there.ok() && there->kind == FileKind::kRegular && there->links > 1) {
      return Refused(OtherNamesReason());
    }
  }
  Result<OpenedOutput> opened = OpenOutputWaiting(file_system, records, name, settings.compare);
  if (!opened.ok()) {
    // An input that may not be written (read-only, or on a read-only mount) is still an input.
    const Result<FileInfo> named = file_system.DescribePath(name.c_str());
    if (named.ok() && inputs.IsInput(named->id)) {
      return Refused(RefusalReason(Refusal::kInput));
    }
    if (settings.compare) {
      if (std::optional<Decision> compared =
              CompareOnly(file_system, inputs, records, name, opened.error())) {
        if (const std::optional<long long> earlier =
                EarlierOutputIn(file_system, settings, so_far, name, compared->info, number)) {
          return Refused(WrittenByThisRun(settings, *earlier));
        }
        compared->identified = true;
        return std::move(*compared);
      }
    }
    return Refused(ErrorText(opened.error().code), opened.error().code);
  }
  Decision decision;
  decision.fd = std::move(opened->fd);
  // An empty file may be one that the plain open has just created: the next output is then
  // probably new as well.
  so_far.outputs_exist = opened->info.stamp.size > 0;
  if (const Refusal refusal = RefusalOf(inputs, records, opened->info.id);
      refusal != Refusal::kNone) {
    return Refused(RefusalReason(refusal));
  }
  // The outputs of a tree are its rows' directories, which no file is: a file of a row is told
  // apart from the others by its row's directory, so its path is not resolved.
  std::optional<long long> earlier = EarlierOutput(file_system, settings, so_far, *opened, number);
  if (!earlier && settings.pattern && !settings.tree && !opened->created) {
    earlier = EarlierNumberedOutput(file_system, settings, so_far, name, opened->info, number);
  }
  if (earlier) return Refused(WrittenByThisRun(settings, *earlier));
  decision.how = ToCompare(settings, *opened) ? Opening::kCompare : Opening::kOverwrite;
  decision.info = opened->info;
  decision.identified = true;
  decision.target = std::move(opened->target);
  return decision;
}

// Opens output `number`. A series written over an earlier one meets one existing output after
// another, where the exclusive open would only fail; so after an existing output the plain open
// goes first. A file that the exclusive open creates is new, so it is no file that must not be
// written; with identify, a later name may still lead to it, so it is described to be kept.
Decision OpenOutputFile(FileSystem& file_system, const OutputOptions& settings,
                        const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                        const std::string& name, long long number, bool identify = false,
                        uint32_t mode = 0666) {
  if (!so_far.outputs_exist) {
    Result<Descriptor> created = file_system.CreateNewOutput(name.c_str(), mode);
    if (created.ok()) return CreatedNew(file_system, std::move(*created), identify);
    if (created.error().code != EEXIST) {
      return Refused(ErrorText(created.error().code), created.error().code);
    }
  }
  return OpenExisting(file_system, settings, inputs, records, so_far, name, number, mode);
}

// Opens a pattern's output, making the directories on its name that are missing: first, where
// the output's directory is not the last one's and the last output was new, so that a series of
// a directory each costs no open that fails; else once the open has found one missing. A new
// file is described, to be kept, unless its name's number tells it apart.
Decision OpenPatternOutput(FileSystem& file_system, const OutputOptions& settings,
                           const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                           NamingCursor& cursor, const std::string& name, long long number,
                           PartialOutput& partial) {
  const std::string_view directory = DirectoryOf(name);
  const bool new_directory = directory != cursor.last_directory;
  cursor.last_directory.assign(directory);
  const bool numbered = settings.pattern->numbered != std::string::npos;
  // Makes the directories, and notes whether they tell the output apart.
  const auto make = [&]() -> Result<void> {
    const Result<MadeDirectories> made =
        MakeOutputDirectories(file_system, settings, name, partial);
    if (!made.ok()) return made.error();
    cursor.last_directory_made = numbered && MadeFromTheNumberDown(settings, *made);
    return {};
  };
  if (new_directory) cursor.last_directory_made = false;
  const bool made_first = new_directory && !so_far.outputs_exist;
  if (made_first) {
    if (const Result<void> made = make(); !made.ok()) {
      return Refused(ErrorText(made.error().code), made.error().code);
    }
  }
  Decision decision = OpenOutputFile(file_system, settings, inputs, records, so_far, name, number,
                                     !cursor.last_directory_made);
  if (made_first || decision.how != Opening::kRefused || decision.code != ENOENT) return decision;
  if (const Result<void> made = make(); !made.ok()) {
    return Refused(ErrorText(made.error().code), made.error().code);
  }
  return OpenOutputFile(file_system, settings, inputs, records, so_far, name, number,
                        !cursor.last_directory_made);
}

// The output is this run's to write: owned before any byte of it is dropped, so that an
// interruption in between removes it. The first `kept` bytes, which are already those it would
// be given, stay, and the writing goes on after them: a file whose writing is cut short is still
// the start of its copy, as an emptied one is, and never new bytes before old ones. Cut even
// where nothing lies past the bytes kept as far as the open saw, in case the file has grown.
Result<void> Claim(PartialOutput& partial, const Decision& decision, int64_t kept) {
  partial.Own(decision.fd.get(), decision.target);
  if (decision.how == Opening::kNew || decision.info.stamp.size == 0) return {};
  if (const Result<void> cut = CutFile(decision.fd.get(), kept); !cut.ok()) return cut;
  return kept > 0 ? SeekTo(decision.fd.get(), kept) : Result<void>{};
}

// What the template's plan shows of its placeholders is known once the first file is copied
// whole: those that occur nowhere, again on a line, or inside a longer word.
std::vector<std::string> TemplatePlanDoubts(const OutputOptions& settings, const Occurrences& plan,
                                            const std::vector<std::string>& placeholders,
                                            Doubt told) {
  std::vector<bool> occurs(placeholders.size());
  for (size_t i = 0; i < occurs.size(); ++i) occurs[i] = plan.count(i) > 0;
  std::vector<std::string> doubts;
  AddPlaceholdersFoundNowhere(settings, placeholders, occurs, TemplateName(settings), told, doubts);
  AddTemplateDoubts(plan, placeholders, TemplateName(settings), told, doubts);
  return doubts;
}

// Copies the source into the run's sink, as it was started; the first copy of the one template
// that goes through it whole records the plan and warns of what it shows (a tree warns of its
// files at once).
Result<void> CopySource(const OutputOptions& settings, SpanWriter& writer,
                        const FileSource& source) {
  const bool first_copy = !source.plan.recorded();
  const Result<void> copied =
      CopyWholeTemplate(source.reader, source.replacement, writer, source.plan);
  if (!settings.tree && first_copy && source.plan.recorded()) {
    WarnOfDoubts(TemplatePlanDoubts(settings, source.plan, source.replacement.placeholders,
                                    Doubt::kWarning));
  }
  return copied;
}

// What an output compared with its copy holds of it.
struct Held {
  bool whole = false;  // the copy, byte for byte
  int64_t same = 0;    // the bytes at its start that are the copy's
};

// What the output already holds of the copy of the template with the row's values: known at once
// from the plan when the copy's size differs from the file's, and otherwise by comparing as the
// copy goes. Fails with kReadingOutput when the output cannot be read, and with the template's
// errors.
Result<Held> CompareWithCopy(const OutputOptions& settings, SpanWriter& writer,
                             const FileSource& source, const Decision& decision) {
  const int64_t size = decision.info.stamp.size;
  if (source.plan.usable() && source.reader.held_whole() &&
      source.plan.CopySize(source.replacement.placeholders, source.replacement.values) != size) {
    return Held{};
  }
  writer.StartComparing(decision.fd.get(), size);
  if (const Result<void> compared = CopySource(settings, writer, source); !compared.ok()) {
    return compared.error();
  }
  return Held{writer.comparison().whole(), writer.comparison().same()};
}

// An output written whole, or left as it was because it held its bytes, whose file has other
// names (links) or was reached through a symbolic link is kept among those written, so that a
// later name of it is refused. Any other file can be reached by a later name only through a
// symbolic link, which is judged by where it leads; so a series written afresh, or over plain
// files, keeps nothing.
void KeepWritten(const OutputOptions& settings, OutputsSoFar& so_far, const Decision& decision,
                 long long number) {
  const bool kept = settings.pattern ? decision.identified
                                     : decision.how != Opening::kNew &&
                                           (decision.info.links > 1 || !decision.target.empty());
  if (kept) so_far.written.Add(decision.info.id, number);
}

// The output is whole once closed, in the step that lists it in the manifest.
RowWritten FinishOutput(FileSystem& file_system, const OutputOptions& settings, Records& records,
                        OutputsSoFar& so_far, PartialOutput& partial, Decision& decision,
                        const Row& row, const std::string& name, bool listed) {
  Result<void> closed;
  ListWholeOutput(
      listed ? records.manifest.get() : nullptr, row, name, partial, [&decision, &closed] {
        // A file left as it was has nothing whose close could fail.
        const bool written = decision.how == Opening::kNew || decision.how == Opening::kOverwrite;
        if (written) closed = CloseOutput(decision.fd.Release());
        return closed.ok();
      });
  decision.fd.Reset();
  if (!closed.ok()) {
    // A file whose close failed may not hold what was written: it is emptied and removed, if it
    // is a regular file, as a partial one is. What becomes of that is not told: the failure is.
    const std::string path = decision.target.empty() ? name : decision.target;
    const Result<FileInfo> info = file_system.DescribePath(path.c_str());
    if (info.ok() && info->kind == FileKind::kRegular) {
      file_system.EmptyPath(path.c_str()).IgnoreError();
      file_system.RemoveFile(path.c_str()).IgnoreError();
    }
    partial.Abandon();
    return RowError{UnableToWrite(name, ErrorText(closed.error().code))};
  }
  if (records.manifest) records.manifest->FlushIfDue();
  KeepWritten(settings, so_far, decision, row.number);
  return decision.how == Opening::kNew ? OutputWritten::kCreated : OutputWritten::kWhole;
}

// A file of a tree's row that was there, written over or left as it was because it held its
// bytes, gets the bits that a new one would, so that a job script made executable in the tree is
// executable in the row too; where its bits are those already, this costs no call. A file that
// may not be written is compared only, and its bits are not touched either.
Result<void> GiveTreeMode(const OutputOptions& settings, const Decision& decision,
                          const FileSource& source) {
  if (!settings.tree || decision.how == Opening::kNew || decision.info.mode == 0) return {};
  const uint32_t mode = source.mode & ~source.creation_mask & 07777;
  if ((decision.info.mode & 07777) == mode) return {};
  return SetMode(decision.fd.get(), mode);
}

// Writes the output that the decision opened, from source.
RowWritten WriteDecided(FileSystem& file_system, const OutputOptions& settings, Records& records,
                        OutputsSoFar& so_far, SpanWriter& writer, const Row& row,
                        const std::string& name, PartialOutput& partial, Decision& decision,
                        const FileSource& source, bool listed) {
  if (decision.how == Opening::kRefused) {
    partial.Abandon();
    return CannotCreate(name, decision.reason);
  }
  int64_t kept = 0;
  if (decision.how == Opening::kCompare || decision.how == Opening::kCompareOnly) {
    const Result<Held> held = CompareWithCopy(settings, writer, source, decision);
    if (!held.ok()) {
      partial.Abandon();
      if (held.error().what != Error::What::kReadingOutput) {
        return TemplateUnread(settings, source.told, held.error());
      }
      return RowError{UnableToRead(name, ErrorText(held.error().code))};
    }
    if (held->whole && decision.how == Opening::kCompare) {
      if (const Result<void> set = GiveTreeMode(settings, decision, source); !set.ok()) {
        partial.Abandon();
        return CannotCreate(name, ErrorText(set.error().code));
      }
    }
    if (held->whole) {
      const RowWritten finished = FinishOutput(file_system, settings, records, so_far, partial,
                                               decision, row, name, listed);
      if (finished.ok() && *finished == OutputWritten::kWhole) return OutputWritten::kUntouched;
      return finished;
    }
    if (decision.how == Opening::kCompareOnly) {
      partial.Abandon();
      return CannotCreate(name, decision.reason);
    }
    // Only a template held in memory gives the copy that was compared and the one that is
    // written the same bytes; one read again may have changed in between, and its deck is
    // written whole, so that it is a copy of one state of the template.
    kept = source.reader.held_whole() ? held->same : 0;
    decision.how = Opening::kOverwrite;
  }
  records.BeforeOutputChanges();
  if (const Result<void> claimed = Claim(partial, decision, kept); !claimed.ok()) {
    partial.Abandon();
    return CannotCreate(name, ErrorText(claimed.error().code));
  }
  if (const Result<void> set = GiveTreeMode(settings, decision, source); !set.ok()) {
    partial.Remove();
    return CannotCreate(name, ErrorText(set.error().code));
  }
  writer.StartAt(decision.fd.get(), kept);
  if (const Result<void> copied = CopySource(settings, writer, source); !copied.ok()) {
    partial.Remove();
    if (copied.error().what != Error::What::kWritingOutput) {
      return TemplateUnread(settings, source.told, copied.error());
    }
    return RowError{UnableToWrite(name, ErrorText(copied.error().code))};
  }
  return FinishOutput(file_system, settings, records, so_far, partial, decision, row, name, listed);
}

}  // namespace

void AddPlaceholdersFoundNowhere(const OutputOptions& settings,
                                 const std::vector<std::string>& placeholders,
                                 const std::vector<bool>& occurs, const std::string& where,
                                 Doubt told, std::vector<std::string>& doubts) {
  for (size_t i = 0; i < placeholders.size(); ++i) {
    if (occurs[i] || PatternTakes(settings, placeholders[i]) ||
        settings.compute.Uses(placeholders[i])) {
      continue;
    }
    doubts.push_back(
        WarnOfPlaceholderFoundNowhere(placeholders[i], where, placeholders.size() == 1, told));
  }
}

void AddTemplateDoubts(const Occurrences& plan, const std::vector<std::string>& placeholders,
                       std::string_view where, Doubt told, std::vector<std::string>& doubts) {
  for (size_t i = 0; i < placeholders.size(); ++i) {
    if (plan.again_line(i) != 0) {
      doubts.push_back(WarnOfPlaceholderAgain(placeholders[i], where, plan.again_line(i), told));
    }
    if (plan.inside_line(i) != 0) {
      doubts.push_back(
          WarnOfPlaceholderInsideWord(placeholders[i], where, plan.inside_line(i), told));
    }
  }
}

void WarnOfDoubts(const std::vector<std::string>& doubts) {
  for (const std::string& doubt : doubts) TellStandardError(doubt);
}

Result<void, RowError> RecordTemplatePlan(const OutputOptions& settings, const Inputs& inputs,
                                          Renderer& renderer, SpanWriter& writer,
                                          const Layout& layout, std::vector<std::string>& doubts) {
  if (!renderer.plan.recorded()) {
    // The copy goes nowhere, so any values serve: the placeholders' own.
    const std::vector<std::string_view> values(layout.placeholders.begin(),
                                               layout.placeholders.end());
    writer.StartDiscarding();
    const Result<void> copied =
        CopyWholeTemplate(*inputs.template_reader, {layout.placeholders, values, renderer.scan},
                          writer, renderer.plan);
    if (!copied.ok()) return TemplateUnread(settings, inputs.template_name, copied.error());
  }
  const std::vector<std::string> found =
      TemplatePlanDoubts(settings, renderer.plan, layout.placeholders, Doubt::kError);
  doubts.insert(doubts.end(), found.begin(), found.end());
  return {};
}

RowWritten WriteOutputFile(FileSystem& file_system, const OutputOptions& settings,
                           const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                           NamingCursor& cursor, Renderer& renderer, SpanWriter& writer,
                           const Layout& layout, const Row& row) {
  const Result<std::string, RowError> named =
      AnnounceOutput(settings, cursor, so_far, records, row);
  if (!named.ok()) return named.error();
  const std::string& name = *named;
  PartialOutput partial(name);
  Decision decision =
      settings.pattern
          ? OpenPatternOutput(file_system, settings, inputs, records, so_far, cursor, name,
                              row.number, partial)
          : OpenOutputFile(file_system, settings, inputs, records, so_far, name, row.number);
  const FileSource source = {inputs.template_name,
                             *inputs.template_reader,
                             renderer.plan,
                             {layout.placeholders, row.values, renderer.scan}};
  return WriteDecided(file_system, settings, records, so_far, writer, row, name, partial, decision,
                      source, true);
}

RowWritten WriteTreeFile(FileSystem& file_system, const OutputOptions& settings,
                         const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                         SpanWriter& writer, const Row& row, const std::string& name,
                         const FileSource& source) {
  PartialOutput partial(name);
  Decision decision = OpenOutputFile(file_system, settings, inputs, records, so_far, name,
                                     row.number, false, source.mode);
  return WriteDecided(file_system, settings, records, so_far, writer, row, name, partial, decision,
                      source, false);
}

std::optional<long long> EarlierOutputIn(FileSystem& file_system, const OutputOptions& settings,
                                         const OutputsSoFar& so_far, const std::string& name,
                                         const FileInfo& info, long long number) {
  if (const std::optional<long long> written = so_far.written.Find(info.id)) return written;
  if (!settings.pattern) return std::nullopt;
  return EarlierNumberedOutput(file_system, settings, so_far, name, info, number);
}

namespace {

// The directory as the system would resolve it once the run had made those missing on it, in a
// dry run, which makes none and writes no file. A tree's rows are directories, which stand in no
// directory's way.
Result<std::string> PreviewMadeDirectory(FileSystem& file_system, const OutputOptions& settings,
                                         const Records& records, const OutputsSoFar& so_far,
                                         const std::string& directory) {
  return DirectoryOnceMade(
      file_system, directory, NameBase(settings), [&](const std::string& where) {
        const std::string key = NameKey(where);
        return key == records.manifest_path || (!settings.tree && so_far.previewed.contains(key));
      });
}

// The path that an output's name leads to once the run had made the directories missing on it,
// as a pattern's are made.
Result<std::string> PreviewPath(FileSystem& file_system, const OutputOptions& settings,
                                const Records& records, const OutputsSoFar& so_far,
                                const std::string& name) {
  const std::string_view directory = DirectoryOf(name);
  if (!settings.pattern || directory.size() < NameBase(settings)) return name;
  const Result<std::string> made =
      PreviewMadeDirectory(file_system, settings, records, so_far, std::string(directory));
  if (!made.ok()) return made.error();
  return *made + name.substr(directory.size());
}

}  // namespace

Result<std::string> PreviewDirectory(FileSystem& file_system, const OutputOptions& settings,
                                     const Records& records, const OutputsSoFar& so_far,
                                     const std::string& directory) {
  const Result<std::string> at =
      PreviewMadeDirectory(file_system, settings, records, so_far, directory);
  if (!at.ok()) return at.error();
  const Result<FileInfo> there = file_system.DescribePath(at->c_str());
  if (there.ok() && there->kind != FileKind::kDirectory) return Error{ENOTDIR};
  if (there.ok()) return file_system.ResolvedPath(at->c_str());
  return WhereMadeDirectory(file_system, *at, NameBase(settings));
}

RowWritten PreviewOutputFile(FileSystem& file_system, const OutputOptions& settings,
                             const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                             const NamingCursor& cursor, Renderer& renderer, SpanWriter& writer,
                             const Layout& layout, const Row& row) {
  const Result<std::string, RowError> announced =
      AnnounceOutput(settings, cursor, so_far, records, row);
  if (!announced.ok()) return announced.error();
  const std::string& name = *announced;
  if (!renderer.plan.recorded()) {
    writer.StartDiscarding();
    const FileSource source = {inputs.template_name,
                               *inputs.template_reader,
                               renderer.plan,
                               {layout.placeholders, row.values, renderer.scan}};
    if (const Result<void> scanned = CopySource(settings, writer, source); !scanned.ok()) {
      return TemplateUnread(settings, inputs.template_name, scanned.error());
    }
  }
  const Result<std::string> at = PreviewPath(file_system, settings, records, so_far, name);
  if (!at.ok()) return CannotCreate(name, ErrorText(at.error().code));
  const Result<FileInfo> named = file_system.DescribePath(at->c_str());
  if (named.ok()) {
    if (const Refusal refusal = RefusalOf(inputs, records, named->id); refusal != Refusal::kNone) {
      return CannotCreate(name, RefusalReason(refusal));
    }
    if (const std::optional<long long> written = so_far.written.Find(named->id)) {
      return CannotCreate(name, WrittenByThisRun(settings, *written));
    }
  }
  // A pattern's directories that are missing would be made.
  const Result<std::string> path = file_system.CheckWritable(
      at->c_str(), settings.pattern ? NameBase(settings) : std::string::npos);
  if (!path.ok() && settings.compare && named.ok() &&
      MayCompareOnly(inputs, records, path.error(), *named)) {
    // Under -C a deck that may not be written may hold its bytes already, which only reading it
    // would tell: it is taken to be whole, as every deck not refused is.
    so_far.written.Add(named->id, row.number);
    return OutputWritten::kWhole;
  }
  if (!path.ok()) return CannotCreate(name, ErrorText(path.error().code));
  const std::string key = NameKey(*path);
  if (key == records.manifest_path) return CannotCreate(name, RefusalReason(Refusal::kManifest));
  // The file that an earlier output was written at, under its own name or through a link.
  if (const auto previewed = so_far.previewed.find(key); previewed != so_far.previewed.end()) {
    return CannotCreate(name, WrittenByThisRun(settings, previewed->second));
  }
  so_far.previewed.emplace(key, row.number);
  if (named.ok()) so_far.written.Add(named->id, row.number);

  return OutputWritten::kWhole;
}

bool PrepareThreadOutput(FileSystem& file_system, const OutputOptions& settings,
                         NamingCursor& cursor, const Row& row, size_t slot, std::string& name,
                         MadeDirectories& made, OwnDirectories& own) {
  made = 0;
  own = {};
  if (!settings.pattern) {
    name = OutputName(settings, row.number);
    RegisterThreadOutput(slot, name.c_str(), row.number);
    return true;
  }
  if (settings.pattern->numbered == std::string::npos) return false;
  const size_t levels = LevelsFromTheNumberDown(*settings.pattern);
  if (levels > 63) return false;
  name = PatternBase(settings);
  if (!MakeName(*settings.pattern, settings.width, row.number, row.values, cursor.name_slots,
                SystemNameRules(), name)
           .ok()) {
    return false;
  }
  const std::string_view directory = DirectoryOf(name);
  std::string_view shared = directory;
  for (size_t level = 0; level < levels; ++level) shared = DirectoryOf(shared);
  const bool makes_shared = !shared.empty() && shared.size() >= NameBase(settings);
  RegisterThreadOutput(slot, name.c_str(), row.number);
  // The directories above the row's own are made once, for the first row that needs them.
  if (makes_shared && shared != cursor.shared_directory) {
    const Result<MadeDirectories> making = MakeDirectoriesRecorded(
        file_system, shared, NameBase(settings), [slot, levels, &made](MadeDirectories so_far) {
          made = so_far << levels;
          ThreadOutputMade(slot, made);
        });
    if (!making.ok()) {
      RemoveMadeDirectories(directory, made);
      ForgetThreadOutput(slot);
      return false;
    }
    cursor.shared_directory.assign(shared);
  }
  own.shared = shared.size();
  if (levels > 0) {
    own.base = makes_shared ? shared.size() + 1 : NameBase(settings);
    own.levels = (MadeDirectories{1} << levels) - 1;
  }
  // As the main thread's open of the output would have left it, once the writer has made them.
  if (directory != cursor.last_directory) {
    cursor.last_directory.assign(directory);
    cursor.last_directory_made = true;
  }
  return true;
}

bool MakeOwnDirectories(FileSystem& file_system, const std::string& name, const OwnDirectories& own,
                        size_t slot, MadeDirectories& made) {
  if (own.levels == 0) return true;
  MadeDirectories own_made = 0;
  const Result<void> making = MakeDirectories(file_system, DirectoryOf(name), own.base, own_made);
  made |= own_made;
  ThreadOutputMade(slot, made);
  return making.ok() && (own_made & own.levels) == own.levels;
}

// The name goes out in the step that lists the output and has the cleanup forget it, so that
// an interruption finds the output whole, listed and told, or removes it, untold.
void SettleThreadOutput(Records& records, const Row& row, const std::string& name, size_t slot) {
  std::string listed;
  if (records.manifest) {
    listed = ManifestRow(row.number, name, row.values);
    records.manifest->MakeRoom(listed);
  }
  records.MakeRoomFor(name);
  {
    const HeldInterruptions held;
    if (records.manifest) records.manifest->Add(listed);
    ForgetThreadOutput(slot);
    records.CreatedWhole(name);
  }
  records.out.FlushIfDue();
  if (records.manifest) records.manifest->FlushIfDue();
}

void UndoThreadOutput(FileSystem& file_system, const std::string& name, MadeDirectories made,
                      size_t slot, bool whole) {
  if (whole) file_system.RemoveFile(name.c_str()).IgnoreError();
  RemoveMadeDirectories(DirectoryOf(name), made);
  ForgetThreadOutput(slot);
}

}  // namespace seriesgen
