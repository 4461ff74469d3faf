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
  // The copy that records goes on to the next line of the input, or lines of it.
  void NewLines(uint64_t lines) { line_ += lines; }
  // Placeholder which occurs again on the line after the occurrence replaced, or its replaced
  // occurrence lies inside a longer word; only the first line of each is kept.
  void OccursAgain(uint32_t which);
  void ReplacedInsideWord(uint32_t which);
  // Some placeholder has not yet been found again on a line, so that a line whose placeholders
  // are all replaced is still searched.
  bool seeks_again() const { return seeking_again_ > 0; }
  bool found_again(uint32_t which) const { return again_line_[which] != 0; }
  // Takes room for every offset that may be kept, and for the counts and lines of that many
  // placeholders, so that clearing and adding allocate nothing.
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
  // The first line, from 1, on which placeholder which occurs again after the occurrence
  // replaced there, and on which its replaced occurrence lies inside a longer word; 0 for none.
  uint64_t again_line(size_t which) const { return again_line_[which]; }
  uint64_t inside_line(size_t which) const { return inside_line_[which]; }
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
  std::vector<uint64_t> again_line_;
  std::vector<uint64_t> inside_line_;
  uint64_t line_ = 1;
  size_t seeking_again_ = 0;
  size_t count_ = 0;
  bool recorded_ = false;
  int64_t input_size_ = 0;
};

// The placeholders of a run, arranged so that the scan of a line with several finds the longest
// that starts at a position by reading the bytes there once, however many placeholders there
// are: a tree whose nodes stand for prefixes of the placeholders, each edge for the bytes that
// every placeholder below it shares, with a table of the bytes that some placeholder starts with.
// With whole words, a placeholder matches only where the bytes just before and after it are no
// word bytes (ASCII letters, digits, underscore); the start and the end of a line count as no
// word bytes, as the end of the input does. It also holds which placeholders the line being
// scanned has had replaced, and whether the byte before the input available is a word byte. It
// is built once for a run, before any copy, so that a copy neither builds nor allocates anything;
// a copy that is left at a fault leaves nothing behind.
class PlaceholderScan {
 public:
  PlaceholderScan() = default;
  // For placeholders, none empty and none twice, which every later call is given again.
  explicit PlaceholderScan(const std::vector<std::string>& placeholders, bool whole_words = false);

  size_t longest() const { return longest_; }
  bool whole_words() const { return whole_words_; }
  // A copy starts on a line that has had nothing replaced, with no byte before it.
  void StartCopy() {
    NewLine();
    before_word_ = false;
  }
  // The input available starts at start; the bytes before it were consumed, the last one of
  // them being a word byte or not.
  void StartChunk(const char* start) { chunk_ = start; }
  void Consumed(std::string_view used) {
    if (!used.empty()) before_word_ = IsWordByte(used.back());
  }
  // Whether the byte before at, which is in the input available or just before it, is a word
  // byte.
  bool WordBefore(const char* at) const { return at == chunk_ ? before_word_ : IsWordByte(at[-1]); }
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
  // As Next, telling record of each placeholder already replaced on the line that would be
  // replaced at a position on the way if it were not.
  const char* NextSurveying(const char* at, const char* stop, const char* line_end,
                            const std::vector<std::string>& placeholders, uint32_t& which,
                            Occurrences& record) const;
  // Whether the byte is an ASCII letter, a digit or an underscore.
  static bool IsWordByte(char byte) {
    const unsigned char b = static_cast<unsigned char>(byte);
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
  }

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
  // Calls visit with each placeholder that matches at at and ends by line_end, below the node
  // child of the root that at's byte leads to, the shorter first.
  template <class Visit>
  void WalkMatches(uint32_t child, const char* at, const char* line_end,
                   const std::vector<std::string>& placeholders, Visit visit) const;
  // The child of node whose edge starts with byte, or kNone.
  uint32_t Child(const Node& node, unsigned char byte) const;
  // The longest placeholder not yet replaced that starts at at and ends by line_end, below the
  // node child of the root that at's byte leads to; kNone when there is none.
  uint32_t LongestAt(uint32_t child, const char* at, const char* line_end,
                     const std::vector<std::string>& placeholders) const;
  bool replaced(uint32_t which) const { return replaced_on_[which] == line_; }
  // Whether a placeholder of length bytes at at may match there: with whole words, what follows
  // it is the end of the line or no word byte.
  bool EndsMatch(const char* at, size_t length, const char* line_end) const {
    return !whole_words_ || at + length == line_end || !IsWordByte(at[length]);
  }
  // Tells record of each placeholder replaced on the line that matches at at, below the node
  // child, and is longer than the longest not yet replaced there, of which which.
  void SurveyAt(uint32_t child, const char* at, const char* line_end,
                const std::vector<std::string>& placeholders, uint32_t which,
                Occurrences& record) const;

  std::vector<Node> nodes_;   // the root first
  uint32_t first_[256] = {};  // the root's child for each first byte; 0 for none
  size_t longest_ = 0;
  // The line on which each placeholder was last replaced, counted over the run's copies so that
  // a new line forgets them all at once; 64 bits do not wrap.
  std::vector<uint64_t> replaced_on_;
  uint64_t line_ = 0;
  size_t left_ = 0;  // placeholders not yet replaced on the line
  bool whole_words_ = false;
  bool before_word_ = false;     // the byte before the input available is a word byte
  const char* chunk_ = nullptr;  // the start of the input available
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
// placeholder that is its leftmost occurrence on each line. With the scan's whole words, only
// whole-word occurrences count. The bytes kept back while an occurrence may straddle two reads
// must leave room for more, so the reader's reach must exceed the longest placeholder; otherwise
// nothing is copied and the copy fails with EINVAL, as a read does. With record, the
// occurrences replaced are kept there, and it is marked recorded once the copy is done, with the
// first line on which each placeholder occurs again after the occurrence replaced (a later
// position on the line where it would be replaced if it were not yet), and the first on which
// its replaced occurrence lies inside a longer word.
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

// Copies the template from its start by scanning it, as CopyWholeTemplate does once its plan is
// recorded and the template is not held in memory, recording nothing: a writer thread copies a
// template too large to hold with a reader and a scan of its own.
Result<void> CopyTemplateAfresh(LineReader& in, const Replacement& replacement, SpanWriter& out);

// Copies input, the whole of a template held in memory, into out from the plan, which a copy of
// those bytes recorded whole, as CopyPlanned does; it changes nothing but out, so that threads
// copy one input at once, each into a sink of its own. Fails with kWritingOutput.
Result<void> CopyHeldTemplate(std::string_view input, const Occurrences& plan,
                              const std::vector<std::string>& placeholders,
                              const std::vector<std::string_view>& values, SpanWriter& out);

}  // namespace seriesgen
