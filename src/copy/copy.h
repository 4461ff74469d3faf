// The copy of the template with values in place of the placeholders on each line, found by
// scanning, or replayed from the plan: the occurrences that a first copy found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_reader.h"
#include "base/result.h"
#include "copy/span_writer.h"

namespace seriesgen {

// The offsets in the input of the placeholders' occurrences that a copy replaced, and which
// placeholder each is. Every file of a run is the same template with the same occurrences, so
// later files are written from these without searching the template again. At most kMaxKept are
// kept, so that memory stays bounded; past that only their number is counted and the template is
// searched each time.
class Occurrences {
 public:
  // Forgets what was recorded, for a copy of that many placeholders.
  void Clear(size_t placeholders);
  void Add(int64_t offset, uint32_t which);
  // Takes room for every offset that may be kept, and for the counts of that many placeholders,
  // so that clearing and adding allocate nothing.
  void ReserveAll(size_t placeholders);
  // A copy of input_size bytes of input went through it whole, or did not.
  void MarkRecorded(bool whole, int64_t input_size) {
    recorded_ = whole;
    input_size_ = input_size;
  }
  // A copy went through the whole input and counted every occurrence.
  bool recorded() const { return recorded_; }
  // The occurrences of placeholder which.
  size_t count(size_t which) const { return counts_[which]; }
  bool usable() const { return recorded_ && count_ == offsets_.size(); }
  const std::vector<int64_t>& offsets() const { return offsets_; }
  const std::vector<uint32_t>& which() const { return which_; }
  // The size of a copy of the input recorded whole with the values of replacement.
  int64_t CopySize(const std::vector<std::string>& placeholders,
                   const std::vector<std::string_view>& values) const;

 private:
  static constexpr size_t kMaxKept = (1 << 20) / sizeof(int64_t);
  std::vector<int64_t> offsets_;
  std::vector<uint32_t> which_;
  std::vector<size_t> counts_;
  size_t count_ = 0;
  bool recorded_ = false;
  int64_t input_size_ = 0;
};

// The placeholders of a run, arranged so that the scan of a line with several finds the longest
// that starts at a position by reading the bytes there once, however many placeholders there
// are: a tree whose nodes stand for prefixes of the placeholders, each edge for the bytes that
// every placeholder below it shares, with a table of the bytes that some placeholder starts with.
// It also holds which placeholders the line being scanned has had replaced. It is built once for
// a run, before any copy, so that a copy neither builds nor allocates anything; a copy that is
// left at a fault leaves nothing behind.
class PlaceholderScan {
 public:
  PlaceholderScan() = default;
  // For placeholders, none empty and none twice, which every later call is given again.
  explicit PlaceholderScan(const std::vector<std::string>& placeholders);

  size_t longest() const { return longest_; }
  // A copy starts on a line that has had nothing replaced.
  void StartCopy() { NewLine(); }
  void NewLine() {
    ++line_;
    left_ = replaced_on_.size();
  }
  bool all_replaced() const { return left_ == 0; }
  void Replace(uint32_t which) {
    replaced_on_[which] = line_;
    --left_;
  }
  // The first position from at and before stop at which a placeholder not yet replaced on the
  // line starts and ends by line_end, with which set to the longest that starts there; stop when
  // there is none.
  const char* Next(const char* at, const char* stop, const char* line_end,
                   const std::vector<std::string>& placeholders, uint32_t& which) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Node {
    size_t depth = 0;              // the length of the prefix it stands for
    uint32_t source = 0;           // a placeholder that starts with that prefix
    uint32_t placeholder = kNone;  // the placeholder that is that prefix, if one is
    uint32_t first_child = 0;      // its children follow one another, by their first byte
    uint16_t children = 0;
    unsigned char byte = 0;  // the first byte of the edge into it
  };
  // A node still to be given its children, with the placeholders that start with its prefix:
  // those from begin to end in the sorted order.
  struct Pending {
    uint32_t node;
    size_t begin, end;
  };
  // Gives the node of parent its children, each with the placeholders that start with its
  // prefix, which go to pending.
  void AddChildren(const std::vector<std::string>& placeholders, const std::vector<uint32_t>& order,
                   const Pending& parent, std::vector<Pending>& pending);
  // The child of node whose edge starts with byte, or kNone.
  uint32_t Child(const Node& node, unsigned char byte) const;
  // The longest placeholder not yet replaced that starts at at and ends by line_end, below the
  // node child of the root that at's byte leads to; kNone when there is none.
  uint32_t LongestAt(uint32_t child, const char* at, const char* line_end,
                     const std::vector<std::string>& placeholders) const;
  bool replaced(uint32_t which) const { return replaced_on_[which] == line_; }

  std::vector<Node> nodes_;   // the root first
  uint32_t first_[256] = {};  // the root's child for each first byte; 0 for none
  size_t longest_ = 0;
  // The line on which each placeholder was last replaced, counted over the run's copies so that
  // a new line forgets them all at once; 64 bits do not wrap.
  std::vector<uint64_t> replaced_on_;
  uint64_t line_ = 0;
  size_t left_ = 0;  // placeholders not yet replaced on the line
};

// The placeholders of a copy, none empty and none twice, the values that replace them, one for
// one, and the scan built from those placeholders, which the copy uses for the state of a line.
struct Replacement {
  const std::vector<std::string>& placeholders;
  const std::vector<std::string_view>& values;
  PlaceholderScan& scan;
};

// The copies below fail with an error that tells what failed: reading the input
// (Error::What::kReadingInput), writing the output (kWritingOutput), or the input, which is a
// file that changed while it was read (kInputChanged: the write of a span mapped from it
// faulted, or its size or time of change moved), so that what was written is not a copy of any
// one state of it.

// A copy into a sink that compares stops once the comparison differs, without recording a plan.

// Copies the input from where it stands to out, replacing occurrences of the placeholders by
// their values. Each line (which ends with its line feed, a part of it) is scanned from its start;
// at each position, of the placeholders not yet replaced on the line, the longest that starts
// there is replaced, and the scan goes on after it; values are never searched. With one
// placeholder that is its leftmost occurrence on each line. The bytes kept back while an
// occurrence may straddle two reads must leave room for more, so the reader's reach must exceed
// the longest placeholder; otherwise nothing is copied and the copy fails with EINVAL, as a read
// does. With record, the occurrences replaced are kept there, and it is marked recorded once the
// copy is done.
Result<void> CopyReplacing(LineReader& in, const Replacement& replacement, SpanWriter& out,
                           Occurrences* record = nullptr);

// Copies the input as CopyReplacing does, without searching it: the occurrences are those of the
// plan, which a copy of the same bytes recorded whole.
Result<void> CopyPlanned(LineReader& in, const Occurrences& plan, const Replacement& replacement,
                         SpanWriter& out);

// Copies the template from its start: from the plan when it is usable and the template is served
// from memory, and otherwise by scanning, recording into the plan until a copy has recorded it.
// A mapped template that loses its end while it is copied faults when the copy touches the lost
// pages; the copy then fails as one of a template that changed.
Result<void> CopyWholeTemplate(LineReader& in, const Replacement& replacement, SpanWriter& out,
                               Occurrences& plan);

}  // namespace seriesgen
