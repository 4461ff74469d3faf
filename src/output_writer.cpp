// Writes one output file: the template copied with the current value in place of the
// placeholder's first occurrence on each line.
#include <cerrno>
#include <cstdio>

#include "seriesgen.h"

namespace seriesgen {

std::string TemplateName(const RunState& state) {
  return state.Extension.empty() ? state.BaseName : state.BaseName + "." + state.Extension;
}

std::string OutputName(const RunState& state) {
  std::string name;
  if (state.OutputDir.empty()) {
    name = state.BaseName;
  } else {
    name = state.OutputDir;
    if (PathSeparators().find(name.back()) == std::string_view::npos) name += '/';
    const size_t slash = state.BaseName.find_last_of(PathSeparators());
    name += slash == std::string::npos ? state.BaseName : state.BaseName.substr(slash + 1);
  }
  char number[32];
  std::snprintf(number, sizeof number, "%0*lld", state.Width, state.FileNumber);
  name += number;
  if (!state.Extension.empty()) name += "." + state.Extension;
  return name;
}

namespace {

bool IsInput(const RunState& state, FileId id) {
  return SameFile(id, state.ScriptFile->id()) || SameFile(id, state.BaseFile->id());
}

void Report(RunState& state, const char* what, const std::string& name, const std::string& reason) {
  state.Out->Line(what + name + ": " + reason);
}

// Why an existing output must not be written, or nothing when it may be: it is an input, or the
// file standard output goes to.
std::optional<std::string> CheckExistingOutput(RunState& state, int fd) {
  FileInfo info;
  if (!DescribeFile(fd, info)) return ErrorText(errno);
  if (IsInput(state, info.id)) return "it is an input file";
  // An empty file may be one that the plain open has just created: the next output is then
  // probably new as well. A file with data is emptied once it is known to be ours.
  state.OutputsExist = info.stamp.size > 0;
  const std::optional<FileId>& out = state.Out->file();
  if (out && SameFile(info.id, *out)) return "it is standard output";
  return std::nullopt;
}

// Opens an output that may exist, into fd, without emptying it; or tells why it must not be
// written. Through a symbolic link target is set to the file written, so that a partial file can
// be removed while the user's link stays.
std::optional<std::string> OpenAnyOutput(RunState& state, const std::string& name,
                                         std::string& target, int& fd) {
  fd = OpenOutput(name.c_str(), target);
  if (fd >= 0) return CheckExistingOutput(state, fd);
  // An input that may not be written (read-only, or on a read-only mount) is still an input.
  const int saved_errno = errno;
  FileInfo info;
  if (DescribePath(name.c_str(), info) && IsInput(state, info.id)) return "it is an input file";
  return ErrorText(saved_errno);
}

// Opens the output for writing, empty, unless it is one of the inputs or standard output. A file
// that the exclusive open creates is new, so it is none of them. Any other is opened without
// truncation, and emptied only once its identity shows it is neither, so that an input reached
// under an output's name is never touched.
int CreateOutput(RunState& state, const std::string& name, std::string& target) {
  target.clear();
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
  if (!reason) reason = OpenAnyOutput(state, name, target, fd);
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
  // Copying a large template takes a while, and so may opening an output that is a FIFO: the
  // names announced go out first, so that a reader of standard output learns of each finished
  // file soon after it is whole.
  if (state.BaseFile->mapped()) state.Out->Flush();
  std::string target;
  const int fd = CreateOutput(state, name, target);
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
  return WriteResult::kWritten;
}

}  // namespace seriesgen
