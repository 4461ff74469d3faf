// Writes one output file: the template copied with values in place of the placeholders.
#include "output_writer.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>

#include "copy.h"
#include "interrupt.h"
#include "platform.h"
#include "standard_output.h"

namespace seriesgen {

std::string TemplateName(const Settings& settings) {
  return settings.Extension.empty() ? settings.BaseName
                                    : settings.BaseName + "." + settings.Extension;
}

namespace {

// The last component of BaseName: the outputs' names start with it.
std::string_view OutputPrefix(const Settings& settings) {
  const size_t slash = settings.BaseName.find_last_of(PathSeparators());
  return std::string_view(settings.BaseName).substr(slash == std::string::npos ? 0 : slash + 1);
}

// Appends the number with at least Width digits, padded with zeros in front; without printf's
// parsing of a format, which was the most of what naming a file cost.
void AppendNumber(std::string& text, const Settings& settings, long long number) {
  char digits[24];
  const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const size_t count = static_cast<size_t>(end - digits);
  const size_t width = static_cast<size_t>(settings.Width);
  if (count < width) text.append(width - count, '0');
  text.append(digits, count);
}

std::string NumberText(const Settings& settings, long long number) {
  std::string text;
  AppendNumber(text, settings, number);
  return text;
}

}  // namespace

std::string OutputName(const Settings& settings, long long number) {
  std::string name;
  if (settings.OutputDir.empty()) {
    name = settings.BaseName;
  } else {
    name = settings.OutputDir;
    if (PathSeparators().find(name.back()) == std::string_view::npos) name += '/';
    name += OutputPrefix(settings);
  }
  AppendNumber(name, settings, number);
  if (!settings.Extension.empty()) name.append(1, '.').append(settings.Extension);
  return name;
}

std::string OutputDirectory(const Settings& settings) {
  if (!settings.OutputDir.empty()) return settings.OutputDir;
  const size_t slash = settings.BaseName.find_last_of(PathSeparators());
  if (slash == std::string::npos) return ".";
  // A root keeps its separator; any other directory is named without it.
  const bool root = slash == 0 || (slash == 2 && settings.BaseName[1] == ':');
  return settings.BaseName.substr(0, root ? slash + 1 : slash);
}

namespace {

constexpr const char* kInputFile = "it is an input file";

// Every failure of an output is told here, on standard output after the output's name.
void TellOutputFailure(RunState& run, const char* what, const std::string& name,
                       const std::string& reason) {
  run.Out.Line(what + name + ": " + reason);
}

// The number of the earlier output of this run that path names, if it names one: a file in the
// output directory whose name is that of an output numbered below `number`.
std::optional<long long> EarlierOutputAt(const Settings& settings, const RunState& run,
                                         const std::string& path, long long number) {
  const size_t slash = path.find_last_of(PathSeparators());
  if (slash == std::string::npos) return std::nullopt;
  const std::string directory_path = path.substr(0, slash == 0 ? 1 : slash);
  const Result<FileInfo> directory = DescribePath(directory_path.c_str());
  if (!directory.ok() || !SameFile(directory->id, run.OutputDirId)) return std::nullopt;
  std::string_view name = std::string_view(path).substr(slash + 1);
  const std::string_view prefix = OutputPrefix(settings);
  const std::string suffix = settings.Extension.empty() ? "" : "." + settings.Extension;
  if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
      name.size() <= prefix.size() + suffix.size()) {
    return std::nullopt;
  }
  name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  long long earlier = 0;
  const auto [stop, error] = std::from_chars(name.data(), name.data() + name.size(), earlier);
  if (error != std::errc() || stop != name.data() + name.size() || earlier < 1 ||
      earlier >= number || NumberText(settings, earlier) != name) {
    return std::nullopt;
  }
  return earlier;
}

// An output that can be reached under another name may be one that this run has already
// written: a file with other links is compared with the outputs of other names written so far,
// and a symbolic link is also judged by where it leads. Outputs of one name cost nothing.
// A file that the open has just created through a link is none of them.
std::optional<long long> EarlierOutput(const Settings& settings, const RunState& run,
                                       const OpenedOutput& output, long long number) {
  if (output.created || (output.info.links <= 1 && output.target.empty())) return std::nullopt;
  for (const auto& [id, earlier] : run.Aliased) {
    if (SameFile(id, output.info.id)) return earlier;
  }
  if (!output.target.empty()) return EarlierOutputAt(settings, run, output.target, number);
  return std::nullopt;
}

// Tells why the output is not written, after the cleanup has forgotten it and the file, when it
// was opened, is closed.
std::optional<OpenedOutput> Refuse(RunState& run, PartialOutput& partial, const std::string& name,
                                   const std::string& reason, int fd = -1) {
  partial.Forget();
  if (fd >= 0) CloseFile(fd);
  TellOutputFailure(run, "Unable to create ", name, reason);
  return std::nullopt;
}

// Opens a name that may exist without emptying it. A FIFO that nobody reads yet has the run wait
// for a reader, and what was announced goes out first.
Result<OpenedOutput> OpenOutputWaiting(RunState& run, const std::string& name, bool readable) {
  Result<OpenedOutput> opened = OpenOutput(name.c_str(), false, readable);
  if (opened.ok() || opened.error().code != EAGAIN) return opened;
  run.FlushRecords();
  return OpenOutput(name.c_str(), true, readable);
}

// Under -C a regular file with data may already hold what it would be given: it is compared
// before it is claimed, and left as it is when it does.
bool ToCompare(const Settings& settings, const OpenedOutput& output) {
  return settings.Compare && output.readable && output.info.kind == FileKind::kRegular &&
         output.info.stamp.size > 0;
}

// The output is this run's to write: owned before any byte of it is dropped, so that an
// interruption in between removes it. The first `kept` bytes, which are already those it would
// be given, stay, and the writing goes on after them: a file whose writing is cut short is still
// the start of its copy, as an emptied one is, and never new bytes before old ones.
std::optional<OpenedOutput> ClaimOutput(RunState& run, PartialOutput& partial,
                                        const std::string& name, const OpenedOutput& output,
                                        int64_t kept) {
  partial.Own(output.fd, output.target);
  // Cut even where nothing lies past the bytes kept as far as the open saw, in case the file
  // has grown since.
  Result<void> cut = output.info.stamp.size > 0 ? CutFile(output.fd, kept) : Result<void>{};
  if (cut.ok() && kept > 0) cut = SeekTo(output.fd, kept);
  if (!cut.ok()) return Refuse(run, partial, name, ErrorText(cut.error().code), output.fd);
  return output;
}

// A deck that may not be written (read-only) and already holds its bytes is no failure under
// -C: it is opened to be compared only, and refused with why it may not be written, refused,
// when it differs. Only a regular file with data of this run's is compared.
std::optional<OpenedOutput> OpenToCompareOnly(RunState& run, const std::string& name,
                                              const Error& refused) {
  if (refused.code != EACCES && refused.code != EROFS && refused.code != EPERM) {
    return std::nullopt;
  }
  const Result<int> fd = OpenInput(name.c_str());
  if (!fd.ok()) return std::nullopt;
  const Result<FileInfo> info = DescribeFile(*fd);
  if (!info.ok() || info->kind != FileKind::kRegular || info->stamp.size == 0 || info->links > 1 ||
      run.Out.GoesTo(info->id)) {
    CloseFile(*fd);
    return std::nullopt;
  }
  OpenedOutput output;
  output.fd = *fd;
  output.info = *info;
  output.readable = true;
  output.refused = refused;
  return output;
}

// Opens an output that may exist, empty, unless it is one of the inputs, standard output or an
// earlier output: it is opened without emptying it, and emptied only once its identity shows it
// is none, so that an input reached under an output's name is never touched.
std::optional<OpenedOutput> OpenExistingOutput(const Settings& settings, RunState& run,
                                               const std::string& name, long long number,
                                               PartialOutput& partial) {
  const Result<OpenedOutput> opened = OpenOutputWaiting(run, name, settings.Compare);
  if (!opened.ok()) {
    // An input that may not be written (read-only, or on a read-only mount) is still an input.
    const Result<FileInfo> named = DescribePath(name.c_str());
    const bool input = named.ok() && run.IsInput(named->id);
    if (!input && settings.Compare) {
      if (std::optional<OpenedOutput> readable = OpenToCompareOnly(run, name, opened.error())) {
        return readable;
      }
    }
    return Refuse(run, partial, name, input ? kInputFile : ErrorText(opened.error().code));
  }
  const OpenedOutput& output = *opened;
  // An empty file may be one that the plain open has just created: the next output is then
  // probably new as well. A file with data is emptied once it is known to be ours.
  run.OutputsExist = output.info.stamp.size > 0;
  if (const char* refusal = RefusalOf(run, output.info.id)) {
    return Refuse(run, partial, name, refusal, output.fd);
  }
  if (const std::optional<long long> earlier = EarlierOutput(settings, run, output, number)) {
    const std::string reason = "it is " + OutputName(settings, *earlier) + ", written by this run";
    return Refuse(run, partial, name, reason, output.fd);
  }
  if (ToCompare(settings, output)) return output;
  return ClaimOutput(run, partial, name, output, 0);
}

// Opens output `number` for writing, empty, or tells why it must not or cannot be written. A
// file that the exclusive open creates is new, so it is no file that must not be written.
std::optional<OpenedOutput> CreateOutput(const Settings& settings, RunState& run,
                                         const std::string& name, long long number,
                                         PartialOutput& partial) {
  // A series written over an earlier one meets one existing output after another, where the
  // exclusive open would only fail; so after an existing output the plain open goes first.
  if (!run.OutputsExist) {
    const Result<int> created = CreateNewOutput(name.c_str());
    if (created.ok()) {
      partial.Own(*created, "");
      OpenedOutput output;
      output.fd = *created;
      return output;
    }
    if (created.error().code != EEXIST) {
      return Refuse(run, partial, name, ErrorText(created.error().code));
    }
  }
  return OpenExistingOutput(settings, run, name, number, partial);
}

// A file whose close failed may not hold what was written: it is emptied and removed, if it is a
// regular file, as a partial one is. What becomes of that is not told: the output's failure is.
void RemoveClosedOutput(const std::string& path) {
  const Result<FileInfo> info = DescribePath(path.c_str());
  if (!info.ok() || info->kind != FileKind::kRegular) return;
  EmptyPath(path.c_str()).IgnoreError();
  RemoveFile(path.c_str()).IgnoreError();
}

// Whether each placeholder occurs is known once the first file is copied whole.
void WarnOfMissingPlaceholders(const Settings& settings, const RunState& run) {
  const std::vector<std::string>& placeholders = run.Columns.Placeholders;
  for (size_t i = 0; i < placeholders.size(); ++i) {
    if (run.Plan.count(i) > 0) continue;
    // Of several, one may occur and still be hidden by a longer one that starts where it does.
    const std::string what =
        placeholders.size() == 1
            ? " does not occur in " + TemplateName(settings) + "; every file is a copy of it"
            : " is replaced nowhere in " + TemplateName(settings) + "; its column fills nothing";
    TellStandardError("warning: " + placeholders[i] + what);
  }
}

// What an output compared with its copy holds of it.
struct Held {
  bool whole = false;  // the copy, byte for byte
  int64_t same = 0;    // the bytes at its start that are the copy's
};

// What the output already holds of the copy of the template with values: known at once from the
// plan when the copy's size differs from the file's, and otherwise by comparing as the copy goes.
// Fails with kReadingOutput when the output cannot be read, and with the template's errors.
Result<Held> CompareWithCopy(RunState& run, const OpenedOutput& output,
                             const std::vector<std::string_view>& values) {
  const Replacement replacement{run.Columns.Placeholders, values, run.Scan};
  const int64_t size = output.info.stamp.size;
  if (run.Plan.usable() && run.Template->held_whole() &&
      run.Plan.CopySize(replacement.placeholders, values) != size) {
    return Held{};
  }
  run.Writer.StartComparing(output.fd, size);
  const Result<void> compared = CopyWholeTemplate(*run.Template, replacement, run.Writer, run.Plan);
  if (!compared.ok() && compared.error().what != Error::What::kOutputDiffers) {
    return compared.error();
  }
  return Held{compared.ok() && run.Writer.ComparedWhole(), run.Writer.ComparedSame()};
}

// An output written whole, or left as it was because it held its bytes, that has other names
// too is remembered, so that a later name of it is refused.
OutputWritten Whole(RunState& run, const OpenedOutput& output, long long number) {
  if (output.info.links > 1 || !output.target.empty()) {
    run.Aliased.emplace_back(output.info.id, number);
  }
  return OutputWritten::kWhole;
}

}  // namespace

Result<OutputWritten> WriteOutputFile(const Settings& settings, RunState& run,
                                      const std::vector<std::string_view>& values,
                                      long long number) {
  const std::string name = OutputName(settings, number);
  run.Out.Line(name);
  PartialOutput partial(name);
  std::optional<OpenedOutput> output = CreateOutput(settings, run, name, number, partial);
  if (!output) return OutputWritten::kFailed;
  const bool first_copy = !run.Plan.recorded();
  int64_t kept = 0;
  if (ToCompare(settings, *output)) {
    const Result<Held> held = CompareWithCopy(run, *output, values);
    if (!held.ok() || held->whole) {
      partial.Forget();
      CloseFile(output->fd);
    }
    if (!held.ok()) {
      if (held.error().what != Error::What::kReadingOutput) return held.error();
      TellOutputFailure(run, "Unable to read ", name, ErrorText(held.error().code));
      return OutputWritten::kFailed;
    }
    if (held->whole) {
      if (first_copy && run.Plan.recorded()) WarnOfMissingPlaceholders(settings, run);
      return Whole(run, *output, number);
    }
    if (output->refused) {
      Refuse(run, partial, name, ErrorText(output->refused->code), output->fd);
      return OutputWritten::kFailed;
    }
    // Only a template held in memory gives the copy that was compared and the one that is
    // written the same bytes; one read again may have changed in between, and its deck is
    // written whole, so that it is a copy of one state of the template.
    kept = run.Template->held_whole() ? held->same : 0;
    output = ClaimOutput(run, partial, name, *output, kept);
    if (!output) return OutputWritten::kFailed;
  }
  run.Writer.StartAt(output->fd, kept);
  const Result<void> copied = CopyWholeTemplate(
      *run.Template, {run.Columns.Placeholders, values, run.Scan}, run.Writer, run.Plan);
  if (!copied.ok()) {
    partial.Remove();
    CloseFile(output->fd);
    if (copied.error().what != Error::What::kWritingOutput) return copied.error();
    TellOutputFailure(run, "Unable to write ", name, ErrorText(copied.error().code));
    return OutputWritten::kFailed;
  }
  if (first_copy) WarnOfMissingPlaceholders(settings, run);
  // The file is whole once written; only a failed close can still spoil it.
  partial.Forget();
  if (const Result<void> closed = CloseOutput(output->fd); !closed.ok()) {
    RemoveClosedOutput(output->target.empty() ? name : output->target);
    TellOutputFailure(run, "Unable to write ", name, ErrorText(closed.error().code));
    return OutputWritten::kFailed;
  }
  return Whole(run, *output, number);
}

const char* RefusalOf(const RunState& run, FileId id) {
  if (run.IsInput(id)) return kInputFile;
  if (run.Out.GoesTo(id)) return "it is standard output";
  if (run.IsManifest(id)) return "it is the manifest";
  return nullptr;
}

OutputWritten PreviewOutputFile(const Settings& settings, RunState& run, long long number) {
  const std::string name = OutputName(settings, number);
  run.Out.Line(name);
  const Result<FileInfo> named = DescribePath(name.c_str());
  if (!named.ok()) return OutputWritten::kWhole;
  const char* reason = RefusalOf(run, named->id);
  if (reason == nullptr) return OutputWritten::kWhole;
  TellOutputFailure(run, "Unable to create ", name, reason);
  return OutputWritten::kFailed;
}

}  // namespace seriesgen
