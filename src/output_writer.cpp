// Writes one output file: the template copied with the current value in place of the
// placeholder's first occurrence on each line.
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "seriesgen.h"

namespace seriesgen {

std::string TemplateName(const RunState& state) {
  return state.Extension.empty() ? state.BaseName : state.BaseName + "." + state.Extension;
}

namespace {

// The last component of BaseName: the outputs' names start with it.
std::string_view OutputPrefix(const RunState& state) {
  const size_t slash = state.BaseName.find_last_of(PathSeparators());
  return std::string_view(state.BaseName).substr(slash == std::string::npos ? 0 : slash + 1);
}

std::string NumberText(const RunState& state, long long number) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", state.Width, number);
  return text;
}

}  // namespace

std::string OutputName(const RunState& state, long long number) {
  std::string name;
  if (state.OutputDir.empty()) {
    name = state.BaseName;
  } else {
    name = state.OutputDir;
    if (PathSeparators().find(name.back()) == std::string_view::npos) name += '/';
    name += OutputPrefix(state);
  }
  name += NumberText(state, number);
  if (!state.Extension.empty()) name += "." + state.Extension;
  return name;
}

std::string OutputName(const RunState& state) { return OutputName(state, state.FileNumber); }

std::string OutputDirectory(const RunState& state) {
  if (!state.OutputDir.empty()) return state.OutputDir;
  const size_t slash = state.BaseName.find_last_of(PathSeparators());
  if (slash == std::string::npos) return ".";
  // A root keeps its separator; any other directory is named without it.
  const bool root = slash == 0 || (slash == 2 && state.BaseName[1] == ':');
  return state.BaseName.substr(0, root ? slash + 1 : slash);
}

namespace {

bool IsInput(const RunState& state, FileId id) {
  return SameFile(id, state.ScriptFile->id()) || SameFile(id, state.BaseFile->id());
}

void Report(RunState& state, const char* what, const std::string& name, const std::string& reason) {
  state.Out->Line(what + name + ": " + reason);
}

// The number of the earlier output of this run that path names, if it names one: a file in the
// output directory whose name is that of an output numbered below the current one.
std::optional<long long> EarlierOutputAt(const RunState& state, const std::string& path) {
  const size_t slash = path.find_last_of(PathSeparators());
  if (slash == std::string::npos) return std::nullopt;
  FileInfo directory;
  const std::string directory_path = path.substr(0, slash == 0 ? 1 : slash);
  if (!DescribePath(directory_path.c_str(), directory) ||
      !SameFile(directory.id, state.OutputDirId)) {
    return std::nullopt;
  }
  std::string_view name = std::string_view(path).substr(slash + 1);
  const std::string_view prefix = OutputPrefix(state);
  const std::string suffix = state.Extension.empty() ? "" : "." + state.Extension;
  if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
      name.size() <= prefix.size() + suffix.size()) {
    return std::nullopt;
  }
  name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  long long number = 0;
  const auto [stop, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (error != std::errc() || stop != name.data() + name.size() || number < 1 ||
      number >= state.FileNumber || NumberText(state, number) != name) {
    return std::nullopt;
  }
  return number;
}

// An output that can be reached under another name may be one that this run has already
// written: a file with other links is compared with the outputs of other names written so far,
// and a symbolic link is also judged by where it leads. Outputs of one name cost nothing.
// A file that the open has just created through a link is none of them.
std::optional<long long> EarlierOutput(const RunState& state, const FileInfo& info,
                                       const std::string& target, bool created) {
  if (created || (info.links <= 1 && target.empty())) return std::nullopt;
  for (const auto& [id, number] : state.Aliased) {
    if (SameFile(id, info.id)) return number;
  }
  if (!target.empty()) return EarlierOutputAt(state, target);
  return std::nullopt;
}

// Why an existing output must not be written, or nothing when it may be: it is an input, the file
// standard output goes to, or an output that this run has written under another name.
std::optional<std::string> CheckExistingOutput(RunState& state, const FileInfo& info,
                                               const std::string& target, bool created) {
  if (IsInput(state, info.id)) return "it is an input file";
  // An empty file may be one that the plain open has just created: the next output is then
  // probably new as well. A file with data is emptied once it is known to be ours.
  state.OutputsExist = info.stamp.size > 0;
  const std::optional<FileId>& out = state.Out->file();
  if (out && SameFile(info.id, *out)) return "it is standard output";
  if (const std::optional<long long> earlier = EarlierOutput(state, info, target, created)) {
    return "it is " + OutputName(state, *earlier) + ", written by this run";
  }
  return std::nullopt;
}

// Opens an output that may exist, into fd, without emptying it; or tells why it must not be
// written. Through a symbolic link target is set to the file written, so that a partial file can
// be removed while the user's link stays.
std::optional<std::string> OpenAnyOutput(RunState& state, const std::string& name,
                                         std::string& target, FileInfo& info, int& fd) {
  bool created = false;
  fd = OpenOutput(name.c_str(), false, target, info, created);
  if (fd < 0 && errno == EAGAIN) {
    // A FIFO that nobody reads yet: the run waits for a reader, and what was announced goes out
    // first.
    state.Out->Flush();
    fd = OpenOutput(name.c_str(), true, target, info, created);
  }
  if (fd >= 0) return CheckExistingOutput(state, info, target, created);
  // An input that may not be written (read-only, or on a read-only mount) is still an input.
  const int saved_errno = errno;
  FileInfo named;
  if (DescribePath(name.c_str(), named) && IsInput(state, named.id)) return "it is an input file";
  return ErrorText(saved_errno);
}

// Opens the output for writing, empty, unless it is one of the inputs, standard output or an
// earlier output. A file that the exclusive open creates is new, so it is none of them. Any other
// is opened without truncation, and emptied only once its identity shows it is none, so that an
// input reached under an output's name is never touched. info describes a file of other names.
int CreateOutput(RunState& state, const std::string& name, std::string& target, FileInfo& info) {
  target.clear();
  info = FileInfo{};
  BeginPartialOutput(name.c_str());
  int fd = -1;
  std::optional<std::string> reason;
  // A series written over an earlier one meets one existing output after another, where the
  // exclusive open would only fail; so after an existing output the plain open goes first.
  if (!state.OutputsExist) {
    fd = CreateNewOutput(name.c_str());
    if (fd >= 0) {
      OwnPartialOutput(fd, nullptr);
      return fd;
    }
    if (errno != EEXIST) reason = ErrorText(errno);
  }
  if (!reason) reason = OpenAnyOutput(state, name, target, info, fd);
  if (!reason) {
    // Owned before it is emptied, so that an interruption in between removes it.
    OwnPartialOutput(fd, target.empty() ? nullptr : target.c_str());
    if (!state.OutputsExist || EmptyFile(fd)) return fd;
    reason = ErrorText(errno);
  }
  EndPartialOutput();
  if (fd >= 0) CloseFile(fd);
  Report(state, "Unable to create ", name, *reason);
  return -1;
}

// A file whose close failed may not hold what was written: it is emptied and removed, if it is a
// regular file, as a partial one is.
void RemoveClosedOutput(const std::string& path) {
  FileInfo info;
  if (!DescribePath(path.c_str(), info) || info.kind != FileKind::kRegular) return;
  EmptyPath(path.c_str());
  RemoveFile(path.c_str());
}

void RemovePartialOutput(int fd) {
  DiscardPartialOutput();
  EndPartialOutput();
  CloseFile(fd);
}

// Copies the template from its start into out with the current value.
CopyStatus CopyCurrentValue(RunState& state, SpanWriter& out) {
  LineReader& base = *state.BaseFile;
  if (!base.Rewind()) return CopyStatus::kReadError;
  return CopyGuardingTemplate(base, state.VariableName, state.ValueLine, out, state.Plan);
}

}  // namespace

WriteResult WriteOutputFile(RunState& state) {
  const std::string name = OutputName(state);
  state.Out->Line(name);
  std::string target;
  FileInfo info;
  const int fd = CreateOutput(state, name, target, info);
  if (fd < 0) return WriteResult::kFailed;
  SpanWriter& out = state.Writer;
  out.Start(fd);
  const bool first_copy = !state.Plan.recorded();
  const CopyStatus status = CopyCurrentValue(state, out);
  if (status == CopyStatus::kReadError || status == CopyStatus::kInputChanged) {
    const std::string reason =
        status == CopyStatus::kReadError ? ErrorText(errno) : "it changed while it was read";
    RemovePartialOutput(fd);
    Report(state, "Unable to read Base ", TemplateName(state), reason);
    return WriteResult::kStopRun;
  }
  if (status == CopyStatus::kWriteError) {
    RemovePartialOutput(fd);
    Report(state, "Unable to write ", name, ErrorText(out.error()));
    return WriteResult::kFailed;
  }
  // Whether the placeholder occurs is known once the first file is copied whole.
  if (first_copy && state.Plan.count() == 0) {
    TellStandardError("warning: " + state.VariableName + " does not occur in " +
                      TemplateName(state) + "; every file is a copy of it");
  }
  // The file is whole once written; only a failed close can still spoil it.
  EndPartialOutput();
  if (!CloseOutput(fd)) {
    const std::string reason = ErrorText(errno);
    RemoveClosedOutput(target.empty() ? name : target);
    Report(state, "Unable to write ", name, reason);
    return WriteResult::kFailed;
  }
  if (info.links > 1 || !target.empty()) state.Aliased.emplace_back(info.id, state.FileNumber);
  return WriteResult::kWritten;
}

}  // namespace seriesgen
