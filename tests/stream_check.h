// The rule of the copy and of the table, done plainly on whole buffers, beside the streaming
// code run on the same bytes through a reader of a given capacity. Tests and the fuzz target
// compare the two.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_reader.h"
#include "copy/copy.h"
#include "copy/span_writer.h"
#include "rows/table_rows.h"

namespace seriesgen::testing {

inline std::string_view WithoutEndMark(std::string_view input) {
  if (!input.empty() && input.back() == '\x1A') input.remove_suffix(1);
  return input;
}

// Splits input into lines, each with its line feed; the last one may lack it.
inline std::vector<std::string_view> Lines(std::string_view input) {
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    const size_t feed = input.find('\n');
    const size_t size = feed == std::string_view::npos ? input.size() : feed + 1;
    lines.push_back(input.substr(0, size));
    input.remove_prefix(size);
  }
  return lines;
}

inline std::string PlainReplace(std::string_view input, std::string_view placeholder,
                                std::string_view value) {
  std::string out;
  for (std::string_view line : Lines(WithoutEndMark(input))) {
    const size_t at = line.find(placeholder);
    if (at == std::string_view::npos) {
      out += line;
    } else {
      out.append(line.substr(0, at)).append(value).append(line.substr(at + placeholder.size()));
    }
  }
  return out;
}

// Carriage returns go first; then the lines are told apart, each without its line feed.
inline std::vector<std::string> PlainValueLines(std::string_view table) {
  std::string text;
  for (char c : WithoutEndMark(table)) {
    if (c != '\r') text += c;
  }
  std::vector<std::string> values;
  for (std::string_view line : Lines(text)) {
    if (line.back() == '\n') line.remove_suffix(1);
    values.emplace_back(line);
  }
  return values;
}

// A file in memory holding content, read from its start.
inline int MemoryFile(std::string_view content) {
  char name[] = "/tmp/seriesgen-test-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) unlink(name);
  if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot make a file in /tmp");
  }
  return fd;
}

inline std::string Contents(int fd) {
  std::string content;
  char chunk[4096];
  ssize_t count;
  lseek(fd, 0, SEEK_SET);
  while ((count = read(fd, chunk, sizeof chunk)) > 0) content.append(chunk, count);
  return content;
}

// A reader of content that reads through a buffer of the given capacity, or maps it with
// windows of that size.
inline std::unique_ptr<LineReader> MemoryReader(std::string_view content, size_t size,
                                                bool mapped) {
  const int fd = MemoryFile(content);
  if (mapped) {
    return std::make_unique<LineReader>(Descriptor(fd), FileId{},
                                        static_cast<off_t>(content.size()), size);
  }
  return std::make_unique<LineReader>(Descriptor(fd), FileId{}, size);
}

// Runs copy from the start of a reader that is already open, so that a test can copy twice
// through one reader, and returns what it wrote.
template <typename Copy>
std::string StreamCopy(LineReader& in, Copy copy) {
  const int out_fd = MemoryFile("");
  SpanWriter out;
  out.Start(out_fd);
  if (!in.Rewind().ok() || !copy(out).ok()) {
    close(out_fd);
    throw std::runtime_error("copy failed");
  }
  std::string result = Contents(out_fd);
  close(out_fd);
  return result;
}

// The copies below take a replacement whose scan may serve one copy after another, as a run's
// does.
inline std::string StreamReplace(LineReader& in, const Replacement& replacement) {
  return StreamCopy(in, [&](SpanWriter& out) { return CopyReplacing(in, replacement, out); });
}

// Copies as every file after a run's first is copied: from the occurrences that a first copy,
// with other values, recorded.
inline std::string StreamReplacePlanned(LineReader& in, const Replacement& replacement) {
  Occurrences plan;
  const std::vector<std::string_view> others(replacement.values.size(), "#");
  StreamCopy(in, [&](SpanWriter& out) {
    return CopyReplacing(in, {replacement.placeholders, others, replacement.scan}, out, &plan);
  });
  if (!plan.usable()) throw std::runtime_error("no plan recorded");
  return StreamCopy(in, [&](SpanWriter& out) { return CopyPlanned(in, plan, replacement, out); });
}

// One placeholder, with a scan of its own.
inline std::string StreamReplace(LineReader& in, std::string_view placeholder,
                                 std::string_view value) {
  const std::vector<std::string> placeholders = {std::string(placeholder)};
  const std::vector<std::string_view> values = {value};
  PlaceholderScan scan(placeholders);
  return StreamReplace(in, {placeholders, values, scan});
}

inline std::string StreamReplacePlanned(LineReader& in, std::string_view placeholder,
                                        std::string_view value) {
  const std::vector<std::string> placeholders = {std::string(placeholder)};
  const std::vector<std::string_view> values = {value};
  PlaceholderScan scan(placeholders);
  return StreamReplacePlanned(in, {placeholders, values, scan});
}

// What the plain rule finds of each placeholder: the first line, from 1, on which it occurs again
// after the occurrence replaced, and the first on which its replaced occurrence lies inside a
// longer word; 0 for none.
struct PlainDoubts {
  std::vector<uint64_t> again, inside;
};

inline bool PlainWordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The rule of several placeholders, done plainly: each line is scanned from its start, and at
// each position the longest of the placeholders not yet replaced on the line that starts there
// is replaced, the scan going on after it. With whole words, a placeholder starts only where the
// line starts or no word byte stands before it, and ends only where the line ends or no word byte
// follows. With doubts, a placeholder occurs again where it would be the one replaced at a
// position if it were not replaced yet, and lies inside a longer word where a word byte at its
// edge has one next to it on the line.
inline std::string PlainReplaceSeveral(std::string_view input,
                                       const std::vector<std::string>& placeholders,
                                       const std::vector<std::string_view>& values,
                                       bool whole_words = false, PlainDoubts* doubts = nullptr) {
  if (doubts != nullptr)
    *doubts = {std::vector<uint64_t>(placeholders.size()),
               std::vector<uint64_t>(placeholders.size())};
  std::string out;
  uint64_t number = 0;
  for (std::string_view line : Lines(WithoutEndMark(input))) {
    ++number;
    std::vector<bool> replaced(placeholders.size(), false);
    for (size_t at = 0; at < line.size();) {
      const bool word_before = at > 0 && PlainWordByte(line[at - 1]);
      const auto word_after = [&](size_t i) {
        const size_t after = at + placeholders[i].size();
        return after < line.size() && PlainWordByte(line[after]);
      };
      const auto matches = [&](size_t i) {
        return line.substr(at).starts_with(placeholders[i]) &&
               (!whole_words || (!word_before && !word_after(i)));
      };
      int best = -1;
      for (size_t i = 0; i < placeholders.size(); ++i) {
        if (!replaced[i] && matches(i) &&
            (best < 0 || placeholders[i].size() > placeholders[best].size())) {
          best = static_cast<int>(i);
        }
      }
      for (size_t i = 0; doubts != nullptr && i < placeholders.size(); ++i) {
        if (replaced[i] && matches(i) && doubts->again[i] == 0 &&
            (best < 0 || placeholders[i].size() > placeholders[best].size())) {
          doubts->again[i] = number;
        }
      }
      if (best < 0) {
        out += line[at++];
        continue;
      }
      const std::string& found = placeholders[best];
      if (doubts != nullptr && doubts->inside[best] == 0 &&
          ((PlainWordByte(found.front()) && word_before) ||
           (PlainWordByte(found.back()) && word_after(best)))) {
        doubts->inside[best] = number;
      }
      out += values[best];
      at += found.size();
      replaced[best] = true;
    }
  }
  return out;
}

// The occurrences that a first copy of a run records, with the lines of their doubts.
inline Occurrences StreamRecord(LineReader& in, const Replacement& replacement) {
  Occurrences plan;
  StreamCopy(in, [&](SpanWriter& out) { return CopyReplacing(in, replacement, out, &plan); });
  return plan;
}

// Whether a recorded plan holds the lines of the doubts that the plain rule finds.
inline bool SameDoubts(const Occurrences& plan, const PlainDoubts& doubts) {
  for (size_t i = 0; i < doubts.again.size(); ++i) {
    if (plan.again_line(i) != doubts.again[i] || plan.inside_line(i) != doubts.inside[i]) {
      return false;
    }
  }
  return true;
}

inline std::vector<std::string> StreamValueLines(std::string_view table, size_t capacity) {
  LineReader reader(Descriptor(MemoryFile(table)), FileId{}, capacity);
  std::vector<std::string> values;
  std::string value;
  for (;;) {
    const Result<bool> got_line = ReadValueLine(reader, value);
    if (!got_line.ok() || !*got_line) return values;
    values.push_back(value);
  }
}

}  // namespace seriesgen::testing
