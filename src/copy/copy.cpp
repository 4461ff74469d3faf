// The copy of the template with values in place of the placeholders' occurrences on each line:
// found by scanning, or replayed from the occurrences that a first copy found.
#include "copy/copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

namespace seriesgen {

namespace {

// A search whose worst case is linear (glibc's memmem) steps byte by byte through the input for
// short placeholders, while memchr finds their first byte many bytes at a time. When that byte
// keeps turning up without the rest, the search goes on with the linear one.
const char* FindPlaceholder(std::string_view data, std::string_view placeholder) {
  constexpr int kMissesBeforeMemmem = 16;
  const char* at = data.data();
  const char* const end = data.data() + data.size();
  for (int misses = 0; static_cast<size_t>(end - at) >= placeholder.size(); ++misses) {
    if (misses == kMissesBeforeMemmem) {
      return FindBytes({at, static_cast<size_t>(end - at)}, placeholder);
    }
    at = static_cast<const char*>(
        std::memchr(at, placeholder[0], end - at - placeholder.size() + 1));
    if (at == nullptr) return nullptr;
    if (std::memcmp(at + 1, placeholder.data() + 1, placeholder.size() - 1) == 0) return at;
    ++at;
  }
  return nullptr;
}

// Whether the occurrence of placeholder at at is a whole word: no word byte stands before it, nor
// after it, where the line or the input, which ends at end, goes on.
bool IsWholeWord(const PlaceholderScan& scan, const char* at, std::string_view placeholder,
                 const char* end) {
  const char* const after = at + placeholder.size();
  return !scan.WordBefore(at) &&
         (after == end || placeholder.back() == '\n' || !PlaceholderScan::IsWordByte(*after));
}

// Whether the occurrence of placeholder at at lies inside a longer word: a word byte at its start
// or end joins a word byte next to it.
bool LiesInsideWord(const PlaceholderScan& scan, const char* at, std::string_view placeholder,
                    const char* end) {
  const char* const after = at + placeholder.size();
  return (PlaceholderScan::IsWordByte(placeholder.front()) && scan.WordBefore(at)) ||
         (PlaceholderScan::IsWordByte(placeholder.back()) && after != end &&
          PlaceholderScan::IsWordByte(*after));
}

// Counts into a record the lines that a copy passes, up to each byte it is told of.
class LineCounter {
 public:
  LineCounter(Occurrences* record, const char* start) : record_(record), counted_(start) {}
  void CountTo(const char* at) {
    if (record_ == nullptr) return;
    record_->NewLines(static_cast<uint64_t>(std::count(counted_, at, '\n')));
    counted_ = at;
  }

 private:
  Occurrences* const record_;
  const char* counted_;  // the lines before it are counted
};

// Searches the rest of a line, from at to stop, for the placeholder that was replaced on it and
// tells record where it occurs again (with whole words, as a whole word). Returns where the search
// ended: stop, or short of it where an occurrence may need more input to be told.
const char* SeekAgain(const char* at, const char* stop, bool settles_end,
                      std::string_view placeholder, const PlaceholderScan& scan, LineCounter& lines,
                      Occurrences& record) {
  for (;;) {
    const char* const hit = FindPlaceholder({at, static_cast<size_t>(stop - at)}, placeholder);
    if (hit == nullptr) {
      return settles_end ? stop : stop - std::min<size_t>(placeholder.size(), stop - at);
    }
    if (!settles_end && hit + placeholder.size() == stop) return hit;
    if (!scan.whole_words() || IsWholeWord(scan, hit, placeholder, stop)) {
      lines.CountTo(hit);
      record.OccursAgain(0);
      return stop;
    }
    at = hit + 1;
  }
}

// Copies data, the available input that starts at offset position, replacing the first
// occurrence of the placeholder on each line (with whole words, the first that is a whole word),
// and returns how much of it was used: all of it at the end of the input, otherwise all but the
// last bytes when they may begin an occurrence that more input completes, or end one whose next
// byte decides. The bytes between two occurrences go out as one span; the offsets of the
// occurrences go to record when there is one, with the lines where the placeholder occurs again
// or is replaced inside a longer word.
size_t ReplaceInChunk(std::string_view data, int64_t position, bool at_end,
                      const Replacement& replacement, bool& line_replaced, Occurrences* record,
                      SpanWriter& out) {
  const std::string_view placeholder = replacement.placeholders[0];
  const std::string_view value = replacement.values[0];
  const PlaceholderScan& scan = replacement.scan;
  // An occurrence is told a whole word, or one inside a longer word, by the byte after it.
  const bool needs_next_byte = scan.whole_words() || record != nullptr;
  const bool occurrence_ends_line = placeholder.back() == '\n';
  const char* const end = data.data() + data.size();
  const char* run = data.data();  // the first byte not yet written
  const char* at = run;           // the first byte not yet searched
  LineCounter lines(record, run);
  for (;;) {
    if (line_replaced) {
      const char* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
      if (record != nullptr && !record->found_again(0)) {
        const char* const line_end = feed == nullptr ? end : feed + 1;
        const char* const searched =
            SeekAgain(at, line_end, feed != nullptr || at_end, placeholder, scan, lines, *record);
        if (feed == nullptr) {
          at = record->found_again(0) ? end : searched;
          break;
        }
      }
      if (feed == nullptr) {
        at = end;
        break;
      }
      at = feed + 1;
      line_replaced = false;
    }
    const char* hit = FindPlaceholder({at, static_cast<size_t>(end - at)}, placeholder);
    if (hit == nullptr) {
      at = end - (at_end ? 0 : std::min<size_t>(placeholder.size() - 1, end - at));
      break;
    }
    if (needs_next_byte && !at_end && hit + placeholder.size() == end) {
      at = hit;
      break;
    }
    if (scan.whole_words() && !IsWholeWord(scan, hit, placeholder, end)) {
      at = hit + 1;
      continue;
    }
    out.Add({run, static_cast<size_t>(hit - run)});
    out.Add(value);
    if (record != nullptr) {
      lines.CountTo(hit);
      record->Add(position + (hit - data.data()), 0);
      if (LiesInsideWord(scan, hit, placeholder, end)) record->ReplacedInsideWord(0);
    }
    at = run = hit + placeholder.size();
    line_replaced = !occurrence_ends_line;
  }
  out.Add({run, static_cast<size_t>(at - run)});
  lines.CountTo(at);
  return at - data.data();
}

// Copies data as ReplaceInChunk does, for several placeholders. An occurrence is settled once the
// longest placeholder would fit between its start and the end of data: none that starts earlier,
// or starts there and is longer, can end in input still to come. The line feed is looked for once
// a line, not once an occurrence, so that a line with many costs no more than one with few.
size_t ReplaceSeveralInChunk(std::string_view data, int64_t position, bool at_end,
                             const Replacement& replacement, Occurrences* record, SpanWriter& out) {
  const std::vector<std::string>& placeholders = replacement.placeholders;
  PlaceholderScan& scan = replacement.scan;
  // An occurrence is told a whole word, or one inside a longer word, by the byte after it.
  const size_t kept_back = scan.longest() - (scan.whole_words() || record != nullptr ? 0 : 1);
  const char* const end = data.data() + data.size();
  const char* run = data.data();  // the first byte not yet written
  const char* at = run;           // the first byte not yet searched
  while (at < end) {
    const char* const feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
    const char* const line_end = feed == nullptr ? end : feed + 1;
    const char* const settled =
        at_end || feed != nullptr ? line_end : end - std::min<size_t>(kept_back, end - at);
    // A line whose placeholders are all replaced is still searched while the copy that records
    // looks for one that occurs again.
    const bool surveying = record != nullptr && record->seeks_again();
    uint32_t which = 0;
    while (!scan.all_replaced() || surveying) {
      const char* const hit =
          surveying ? scan.NextSurveying(at, settled, line_end, placeholders, which, *record)
                    : scan.Next(at, settled, line_end, placeholders, which);
      if (hit >= settled) break;
      out.Add({run, static_cast<size_t>(hit - run)});
      out.Add(replacement.values[which]);
      if (record != nullptr) {
        record->Add(position + (hit - data.data()), which);
        if (LiesInsideWord(scan, hit, placeholders[which], line_end)) {
          record->ReplacedInsideWord(which);
        }
      }
      at = run = hit + placeholders[which].size();
      scan.Replace(which);
    }
    if (feed == nullptr) {
      // Every placeholder is in place, or none occurs before bytes that more input may extend.
      at = scan.all_replaced() && !surveying ? end : std::max(at, settled);
      break;
    }
    // The next line starts after the feed, also when a placeholder that ends with it was
    // replaced.
    at = line_end;
    scan.NewLine();
    if (record != nullptr) record->NewLines(1);
  }
  out.Add({run, static_cast<size_t>(at - run)});
  return at - data.data();
}

constexpr Error kInputChanged = {0, Error::What::kInputChanged};

Error ReadFailure(const Error& error) { return {error.code, Error::What::kReadingInput}; }

// A write from a mapping faults when the file has lost the pages it maps: that is the input
// changing, not the output failing.
Error WriteFailure(const LineReader& in, const Error& error) {
  if (error.what == Error::What::kReadingOutput) return error;
  if (in.mapped() && error.code == EFAULT) return kInputChanged;
  return {error.code, Error::What::kWritingOutput};
}

// Writes what is left and tells whether the input stayed as it was. A file cut inside its last
// mapped page reads as zeros there, and one that grew or was rewritten reads as neither state:
// only the size and the time of change tell.
Result<void> EndCopy(const LineReader& in, SpanWriter& out) {
  if (const Result<void> flushed = out.Flush(); !flushed.ok()) {
    return WriteFailure(in, flushed.error());
  }
  if (!in.Unchanged()) return kInputChanged;
  return {};
}

// Writes the spans added and makes more input available, before the next piece is copied: the
// spans may point into the reader's buffer, which the next read may overwrite.
Result<void> FlushAndFill(LineReader& in, SpanWriter& out) {
  if (const Result<void> flushed = out.Flush(); !flushed.ok()) {
    return WriteFailure(in, flushed.error());
  }
  if (const Result<void> filled = in.Fill(); !filled.ok()) return ReadFailure(filled.error());
  return {};
}

}  // namespace

void Occurrences::Clear(size_t placeholders) {
  offsets_.clear();
  which_.clear();
  counts_.assign(placeholders, 0);
  again_line_.assign(placeholders, 0);
  inside_line_.assign(placeholders, 0);
  line_ = 1;
  seeking_again_ = placeholders;
  count_ = 0;
  recorded_ = false;
}

void Occurrences::Add(int64_t offset, uint32_t which) {
  ++counts_[which];
  if (count_++ >= kMaxKept) return;
  offsets_.push_back(offset);
  which_.push_back(which);
}

int64_t Occurrences::CopySize(const std::vector<std::string>& placeholders,
                              const std::vector<std::string_view>& values) const {
  int64_t size = input_size_;
  for (size_t i = 0; i < placeholders.size(); ++i) {
    size += static_cast<int64_t>(counts_[i]) *
            (static_cast<int64_t>(values[i].size()) - static_cast<int64_t>(placeholders[i].size()));
  }
  return size;
}

void Occurrences::ReserveAll(size_t placeholders) {
  offsets_.reserve(kMaxKept);
  which_.reserve(kMaxKept);
  counts_.reserve(placeholders);
  again_line_.reserve(placeholders);
  inside_line_.reserve(placeholders);
}

void Occurrences::OccursAgain(uint32_t which) {
  if (again_line_[which] != 0) return;
  again_line_[which] = line_;
  --seeking_again_;
}

void Occurrences::ReplacedInsideWord(uint32_t which) {
  if (inside_line_[which] == 0) inside_line_[which] = line_;
}

PlaceholderScan::PlaceholderScan(const std::vector<std::string>& placeholders, bool whole_words)
    : replaced_on_(placeholders.size(), 0), whole_words_(whole_words) {
  for (const std::string& placeholder : placeholders) {
    longest_ = std::max(longest_, placeholder.size());
  }
  // Sorted, the placeholders that share a prefix stand together, the one that is the prefix
  // itself first, and the bytes that follow it come in order, as a node's children must.
  std::vector<uint32_t> order(placeholders.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return placeholders[a] < placeholders[b]; });
  nodes_.emplace_back();
  // A list rather than recursion, as a placeholder may be longer than the stack is deep.
  std::vector<Pending> pending = {{0, 0, order.size()}};
  while (!pending.empty()) {
    const Pending parent = pending.back();
    pending.pop_back();
    AddChildren(placeholders, order, parent, pending);
  }
  const Node& root = nodes_[0];
  for (uint32_t child = root.first_child; child < root.first_child + root.children; ++child) {
    first_[nodes_[child].byte] = child;
  }
  NewLine();
}

void PlaceholderScan::AddChildren(const std::vector<std::string>& placeholders,
                                  const std::vector<uint32_t>& order, const Pending& parent,
                                  std::vector<Pending>& pending) {
  const size_t depth = nodes_[parent.node].depth;
  size_t begin = parent.begin;
  if (begin < parent.end && placeholders[order[begin]].size() == depth) {
    nodes_[parent.node].placeholder = order[begin++];
  }
  nodes_[parent.node].first_child = static_cast<uint32_t>(nodes_.size());
  uint16_t children = 0;
  while (begin < parent.end) {
    const std::string& first = placeholders[order[begin]];
    size_t end = begin + 1;
    while (end < parent.end && placeholders[order[end]][depth] == first[depth]) ++end;
    // Sorted, the placeholders of the child share what its first and its last share.
    const std::string& last = placeholders[order[end - 1]];
    size_t shared = depth + 1;
    while (shared < first.size() && shared < last.size() && first[shared] == last[shared]) {
      ++shared;
    }
    Node child;
    child.depth = shared;
    child.source = order[begin];
    child.byte = static_cast<unsigned char>(first[depth]);
    pending.push_back({static_cast<uint32_t>(nodes_.size()), begin, end});
    nodes_.push_back(child);
    ++children;
    begin = end;
  }
  nodes_[parent.node].children = children;
}

uint32_t PlaceholderScan::Child(const Node& node, unsigned char byte) const {
  const Node* const first = nodes_.data() + node.first_child;
  const Node* const last = first + node.children;
  const Node* const found = std::lower_bound(
      first, last, byte, [](const Node& child, unsigned char b) { return child.byte < b; });
  if (found == last || found->byte != byte) return kNone;
  return static_cast<uint32_t>(found - nodes_.data());
}

template <class Visit>
void PlaceholderScan::WalkMatches(uint32_t child, const char* at, const char* line_end,
                                  const std::vector<std::string>& placeholders, Visit visit) const {
  const size_t room = line_end - at;
  // The bytes at at that are known to spell the way to the node: the first byte of its edge too.
  size_t matched = 1;
  for (uint32_t index = child;;) {
    const Node& node = nodes_[index];
    if (node.depth > room || std::memcmp(at + matched, placeholders[node.source].data() + matched,
                                         node.depth - matched) != 0) {
      break;
    }
    if (node.placeholder != kNone && EndsMatch(at, node.depth, line_end)) visit(node.placeholder);
    if (node.depth == room || node.children == 0) break;
    index = Child(node, static_cast<unsigned char>(at[node.depth]));
    if (index == kNone) break;
    matched = node.depth + 1;
  }
}

uint32_t PlaceholderScan::LongestAt(uint32_t child, const char* at, const char* line_end,
                                    const std::vector<std::string>& placeholders) const {
  uint32_t longest = kNone;
  WalkMatches(child, at, line_end, placeholders, [&](uint32_t which) {
    if (!replaced(which)) longest = which;
  });
  return longest;
}

void PlaceholderScan::SurveyAt(uint32_t child, const char* at, const char* line_end,
                               const std::vector<std::string>& placeholders, uint32_t which,
                               Occurrences& record) const {
  const size_t shortest = which == kNone ? 0 : placeholders[which].size() + 1;
  WalkMatches(child, at, line_end, placeholders, [&](uint32_t matched) {
    if (replaced(matched) && placeholders[matched].size() >= shortest) record.OccursAgain(matched);
  });
}

const char* PlaceholderScan::Next(const char* at, const char* stop, const char* line_end,
                                  const std::vector<std::string>& placeholders,
                                  uint32_t& which) const {
  for (; at < stop; ++at) {
    const uint32_t child = first_[static_cast<unsigned char>(*at)];
    if (child == 0 || (whole_words_ && WordBefore(at))) continue;
    which = LongestAt(child, at, line_end, placeholders);
    if (which != kNone) return at;
  }
  return stop;
}

const char* PlaceholderScan::NextSurveying(const char* at, const char* stop, const char* line_end,
                                           const std::vector<std::string>& placeholders,
                                           uint32_t& which, Occurrences& record) const {
  for (; at < stop; ++at) {
    const uint32_t child = first_[static_cast<unsigned char>(*at)];
    if (child == 0 || (whole_words_ && WordBefore(at))) continue;
    which = LongestAt(child, at, line_end, placeholders);
    SurveyAt(child, at, line_end, placeholders, which, record);
    if (which != kNone) return at;
  }
  return stop;
}

namespace {

// A line feed ends a line, so a placeholder with one before its last byte never occurs on one
// line.
bool CanOccur(std::string_view placeholder) {
  const size_t feed = placeholder.find('\n');
  return feed == std::string_view::npos || feed == placeholder.size() - 1;
}

}  // namespace

Result<void> CopyReplacing(LineReader& in, const Replacement& replacement, SpanWriter& out,
                           Occurrences* record) {
  const std::vector<std::string>& placeholders = replacement.placeholders;
  if (in.reach() <= replacement.scan.longest()) return ReadFailure(Error{EINVAL});
  // One placeholder has a scan of its own, which is the common case and the fastest.
  const bool one = placeholders.size() == 1;
  const bool can_occur = !one || CanOccur(placeholders[0]);
  bool line_replaced = false;
  replacement.scan.StartCopy();
  if (record != nullptr) record->Clear(placeholders.size());
  for (;;) {
    const std::string_view data = in.Available();
    replacement.scan.StartChunk(data.data());
    size_t used = data.size();
    if (!can_occur) {
      out.Add(data);
    } else if (one) {
      used =
          ReplaceInChunk(data, in.position(), in.AtEnd(), replacement, line_replaced, record, out);
    } else {
      used = ReplaceSeveralInChunk(data, in.position(), in.AtEnd(), replacement, record, out);
    }
    replacement.scan.Consumed(data.substr(0, used));
    in.Consume(used);
    if (in.AtEnd()) break;
    if (const Result<void> filled = FlushAndFill(in, out); !filled.ok()) return filled;
    // A comparison that differs is settled: the rest of the input cannot change it.
    if (out.settled()) return {};
  }
  const Result<void> copied = EndCopy(in, out);
  if (record != nullptr) record->MarkRecorded(copied.ok(), in.position());
  return copied;
}

namespace {

// Copies the whole input, all of it available, into to, which has room for its copy.
void CopyInto(char* to, std::string_view data, const Occurrences& plan,
              const std::vector<std::string>& placeholders,
              const std::vector<std::string_view>& values) {
  const std::vector<int64_t>& offsets = plan.offsets();
  const std::vector<uint32_t>& which = plan.which();
  size_t from = 0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    const size_t at = static_cast<size_t>(offsets[i]);
    const std::string_view value = values[which[i]];
    std::memcpy(to, data.data() + from, at - from);
    to += at - from;
    std::memcpy(to, value.data(), value.size());
    to += value.size();
    from = at + placeholders[which[i]].size();
  }
  std::memcpy(to, data.data() + from, data.size() - from);
}

// Adds the copy of the whole input to out span by span, where it does not fit the stage.
void AddPlanned(std::string_view data, const Occurrences& plan,
                const std::vector<std::string>& placeholders,
                const std::vector<std::string_view>& values, SpanWriter& out) {
  const std::vector<int64_t>& offsets = plan.offsets();
  const std::vector<uint32_t>& which = plan.which();
  size_t from = 0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    const size_t at = static_cast<size_t>(offsets[i]);
    out.Add(data.substr(from, at - from));
    out.Add(values[which[i]]);
    from = at + placeholders[which[i]].size();
  }
  out.Add(data.substr(from));
}

}  // namespace

Result<void> CopyPlanned(LineReader& in, const Occurrences& plan, const Replacement& replacement,
                         SpanWriter& out) {
  // An input held whole whose copy fits the writer's stage is copied there in one piece, which
  // spares adding each span of it on its own.
  if (in.AtEnd() && in.position() == 0) {
    const int64_t size = plan.CopySize(replacement.placeholders, replacement.values);
    if (char* const to = out.Reserve(static_cast<size_t>(size))) {
      CopyInto(to, in.Available(), plan, replacement.placeholders, replacement.values);
      in.Consume(in.Available().size());
      return EndCopy(in, out);
    }
  }
  const std::vector<int64_t>& offsets = plan.offsets();
  const std::vector<uint32_t>& which = plan.which();
  size_t next = 0;
  int64_t copy_from = 0;  // the input before it is written, or an occurrence left out
  for (;;) {
    const std::string_view data = in.Available();
    const int64_t start = in.position();
    const int64_t stop = start + static_cast<int64_t>(data.size());
    int64_t at = std::max(copy_from, start);
    // An occurrence may straddle two pieces of input; its rest is left out of the next one.
    while (next < offsets.size() && offsets[next] < stop && at <= stop) {
      out.Add(data.substr(at - start, offsets[next] - at));
      out.Add(replacement.values[which[next]]);
      at = offsets[next] + static_cast<int64_t>(replacement.placeholders[which[next]].size());
      ++next;
    }
    if (at < stop) out.Add(data.substr(at - start));
    copy_from = at;
    in.Consume(data.size());
    if (in.AtEnd()) break;
    if (const Result<void> filled = FlushAndFill(in, out); !filled.ok()) return filled;
    // A comparison that differs is settled: the rest of the input cannot change it.
    if (out.settled()) return {};
  }
  return EndCopy(in, out);
}

namespace {

Result<void> CopyTemplate(LineReader& in, const Replacement& replacement, SpanWriter& out,
                          Occurrences& plan) {
  // The plan is replayed only over the bytes it was made from, which the run holds itself: a
  // file read again may have changed in ways that neither its size nor its times show.
  if (plan.usable() && in.from_memory()) return CopyPlanned(in, plan, replacement, out);
  return CopyReplacing(in, replacement, out, plan.recorded() ? nullptr : &plan);
}

// What CopyTemplate is called with when it runs guarded, and what it returned; without a plan,
// the copy scans and records nothing.
struct GuardedCopy {
  LineReader& in;
  const Replacement& replacement;
  SpanWriter& out;
  Occurrences* plan;
  Result<void> copied;
};

void RunCopy(void* context) {
  GuardedCopy& copy = *static_cast<GuardedCopy*>(context);
  copy.copied = copy.plan ? CopyTemplate(copy.in, copy.replacement, copy.out, *copy.plan)
                          : CopyReplacing(copy.in, copy.replacement, copy.out);
}

// Runs the copy from the start of the input, guarded where the input is mapped.
Result<void> CopyFromTheStart(LineReader& in, const Replacement& replacement, SpanWriter& out,
                              Occurrences* plan) {
  if (const Result<void> rewound = in.Rewind(); !rewound.ok()) {
    return ReadFailure(rewound.error());
  }
  if (!in.mapped()) {
    return plan ? CopyTemplate(in, replacement, out, *plan) : CopyReplacing(in, replacement, out);
  }
  // The fault leaves the copy at once, from its handler. That is sound because it comes only from
  // reading the mapping, never inside an allocation or a lock, and the run stops after it. The
  // plan has all its room before the copy starts, and the scan of several placeholders was built
  // with the run's columns, so the copy creates nothing that would need to be destroyed.
  if (plan) plan->ReserveAll(replacement.placeholders.size());
  GuardedCopy copy = {in, replacement, out, plan, {}};
  if (const Result<void> guarded = RunGuarded(RunCopy, &copy); !guarded.ok()) return guarded;
  return copy.copied;
}

}  // namespace

Result<void> CopyWholeTemplate(LineReader& in, const Replacement& replacement, SpanWriter& out,
                               Occurrences& plan) {
  return CopyFromTheStart(in, replacement, out, &plan);
}

Result<void> CopyTemplateAfresh(LineReader& in, const Replacement& replacement, SpanWriter& out) {
  return CopyFromTheStart(in, replacement, out, nullptr);
}

Result<void> CopyHeldTemplate(std::string_view input, const Occurrences& plan,
                              const std::vector<std::string>& placeholders,
                              const std::vector<std::string_view>& values, SpanWriter& out) {
  const int64_t size = plan.CopySize(placeholders, values);
  if (char* const to = out.Reserve(static_cast<size_t>(size))) {
    CopyInto(to, input, plan, placeholders, values);
  } else {
    AddPlanned(input, plan, placeholders, values, out);
  }
  if (const Result<void> flushed = out.Flush(); !flushed.ok()) {
    return Error{flushed.error().code, Error::What::kWritingOutput};
  }
  return {};
}

}  // namespace seriesgen
