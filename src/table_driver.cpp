// Walks the table and has one output file written for each of its values.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "seriesgen.h"

namespace seriesgen {

namespace {

// A template up to the buffer's size is read once and served from memory for every file; a
// larger one is mapped a window at a time. Either way a run holds a few MiB at most, whatever
// the size of the template or the length of its lines.
constexpr size_t kTableBufferSize = 64 * 1024;
constexpr size_t kTemplateBufferSize = 128 * 1024;
constexpr size_t kTemplateWindow = 2 * 1024 * 1024;

void AppendWithoutReturns(std::string& value, std::string_view piece) {
  for (;;) {
    const size_t cr = piece.find('\r');
    value.append(piece.substr(0, cr));
    if (cr == std::string_view::npos) return;
    piece.remove_prefix(cr + 1);
  }
}

bool IsComment(const std::string& line) { return !line.empty() && line[0] == ';'; }

}  // namespace

bool ReadValueLine(LineReader& table, std::string& value, bool& got_line) {
  value.clear();
  got_line = false;
  for (;;) {
    if (table.Available().empty()) {
      if (table.AtEnd()) return true;
      if (!table.Fill()) return false;
      continue;
    }
    bool ends_line = false;
    std::string_view piece = table.TakePiece(ends_line);
    got_line = true;
    if (ends_line) piece.remove_suffix(1);
    AppendWithoutReturns(value, piece);
    if (ends_line) return true;
  }
}

bool ProcessTable(RunState& state) {
  state.ScriptFile = LineReader::Open(state.TableName, kTableBufferSize);
  if (!state.ScriptFile) {
    state.Out->Line("Unable to open ScriptFile " + state.TableName);
    return false;
  }
  const std::string base_path = state.BaseName + ".dat";
  // The template's buffer and window hold at least twice the placeholder, so that the bytes kept
  // back while an occurrence may straddle two reads always leave room for more.
  const size_t twice_placeholder = 2 * state.VariableName.size();
  state.BaseFile = LineReader::Open(base_path, std::max(kTemplateBufferSize, twice_placeholder),
                                    std::max(kTemplateWindow, twice_placeholder));
  if (!state.BaseFile) {
    state.Out->Line("Unable to open Base " + base_path);
    return false;
  }
  InstallInterruptCleanup(state.ScriptFile->id(), state.BaseFile->id(), base_path);
  bool all_written = true;
  for (;;) {
    bool got_line = false;
    if (!ReadValueLine(*state.ScriptFile, state.ValueLine, got_line)) {
      state.Out->Line("Unable to read ScriptFile " + state.TableName + ": " + std::strerror(errno));
      return false;
    }
    if (!got_line) return all_written;
    if (IsComment(state.ValueLine)) continue;
    const WriteResult result = WriteOutputFile(state);
    if (result == WriteResult::kStopRun) return false;
    if (result == WriteResult::kFailed) all_written = false;
    ++state.FileNumber;
  }
}

}  // namespace seriesgen
