// Feeds arbitrary bytes through the streaming copy (of one placeholder and of up to hundreds), the
// table reader and the row splitter, with buffers and mapped windows of arbitrary small sizes, and
// stops at the first result that differs from the plain rule.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "row_splitter_reference.h"
#include "stream_check.h"

namespace {

void Check(bool same, const char* what) {
  if (same) return;
  std::fprintf(stderr, "streamed %s differs from the plain rule\n", what);
  std::abort();
}

// Numbers that follow from a seed, so that a few bytes of the input choose many placeholders.
class Choices {
 public:
  explicit Choices(std::string_view seed) {
    for (const char c : seed) state_ = (state_ ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  size_t Below(size_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return bound == 0 ? 0 : state_ % bound;
  }

 private:
  uint64_t state_ = 14695981039346656037u;
};

// The bytes that an input is cut down to, so that placeholders of its letters occur often: lines
// of about sixteen bytes, and now and then a 0x1A, which is an end mark when it comes last.
constexpr std::string_view kAlphabet = "aaaaaabbbbbbcc\n\x1A";

std::string InAlphabet(std::string_view input) {
  std::string cut;
  for (const char c : input) cut += kAlphabet[static_cast<unsigned char>(c) % kAlphabet.size()];
  return cut;
}

// A placeholder of up to longest bytes: a piece of the input, or letters of the alphabet with now
// and then a line feed, which ends a line as its last byte and never occurs before it.
std::string NewPlaceholder(Choices& choose, std::string_view input, bool letters, size_t longest) {
  const size_t size = 1 + choose.Below(longest);
  if (!letters) {
    const size_t start = choose.Below(input.size());
    return std::string(input.substr(start, size));
  }
  std::string placeholder;
  for (size_t i = 0; i < size; ++i) {
    placeholder += choose.Below(12) == 0 ? '\n' : "abc"[choose.Below(3)];
  }
  return placeholder;
}

// From one to a few hundred distinct placeholders, half of them a previous one cut short or
// made longer, so that many share their first bytes and many are the start of another.
std::vector<std::string> ManyPlaceholders(Choices& choose, std::string_view input, bool letters,
                                          size_t longest) {
  const size_t count = 1 + choose.Below(300);
  std::vector<std::string> placeholders;
  std::set<std::string> seen;
  for (size_t i = 0; i < count; ++i) {
    std::string placeholder;
    if (placeholders.empty() || choose.Below(2) == 0) {
      placeholder = NewPlaceholder(choose, input, letters, longest);
    } else {
      placeholder = placeholders[choose.Below(placeholders.size())];
      const size_t size = 1 + choose.Below(longest);
      if (size <= placeholder.size()) {
        placeholder.resize(size);
      } else {
        placeholder += NewPlaceholder(choose, input, letters, size - placeholder.size());
      }
    }
    if (!placeholder.empty() && seen.insert(placeholder).second) {
      placeholders.push_back(placeholder);
    }
  }
  return placeholders;
}

// The copy of many placeholders, through one scan as a run's copies go, against the plain rule.
// The bytes before the input choose the placeholders, so that a change to the input leaves them
// as they were; with the third byte's high bit, the input is cut down to the alphabet.
void CheckMany(const uint8_t* data, size_t header, std::string_view input) {
  using namespace seriesgen;
  using namespace seriesgen::testing;
  const bool letters = data[2] >= 128;
  // Pieces of an empty input are no placeholders.
  if (!letters && input.empty()) return;
  Choices choose(std::string_view(reinterpret_cast<const char*>(data), header));
  const std::string several_input = letters ? InAlphabet(input) : std::string(input);
  const std::vector<std::string> placeholders =
      ManyPlaceholders(choose, several_input, letters, 1 + data[0] / 8 % 12);
  std::vector<std::string> texts;
  for (size_t i = 0; i < placeholders.size(); ++i) {
    // Values are never searched, also when they are placeholders.
    texts.push_back(i % 4 == 0 ? placeholders[(i + 1) % placeholders.size()]
                               : "<" + std::to_string(i) + ">");
  }
  const std::vector<std::string_view> values(texts.begin(), texts.end());
  const bool whole_words = data[1] >= 128;
  PlainDoubts doubts;
  const std::string expected =
      PlainReplaceSeveral(several_input, placeholders, values, whole_words, &doubts);
  PlaceholderScan scan(placeholders, whole_words);
  const Replacement replacement{placeholders, values, scan};
  for (bool mapped : {false, true}) {
    const auto reader = MemoryReader(several_input, scan.longest() + 1 + data[2] % 64, mapped);
    Check(StreamReplace(*reader, replacement) == expected, "copy of several");
    Check(StreamReplace(*reader, replacement) == expected, "copy of several, read again");
    Check(SameDoubts(StreamRecord(*reader, replacement), doubts), "doubts of several");
    Check(StreamReplacePlanned(*reader, replacement) == expected, "copy of several from a plan");
  }
}

// The copy of one placeholder, which has a scan of its own, with whole words or without.
void CheckOne(std::string_view input, std::string_view placeholder, std::string_view value,
              bool whole_words, size_t extra_capacity) {
  using namespace seriesgen;
  using namespace seriesgen::testing;
  const std::vector<std::string> placeholders = {std::string(placeholder)};
  const std::vector<std::string_view> values = {value};
  PlainDoubts doubts;
  const std::string expected =
      PlainReplaceSeveral(input, placeholders, values, whole_words, &doubts);
  if (!whole_words) Check(PlainReplace(input, placeholder, value) == expected, "plain rules");
  PlaceholderScan scan(placeholders, whole_words);
  const Replacement replacement{placeholders, values, scan};
  for (bool mapped : {false, true}) {
    const auto reader = MemoryReader(input, placeholder.size() + 1 + extra_capacity, mapped);
    Check(StreamReplace(*reader, replacement) == expected, "copy");
    Check(StreamReplace(*reader, replacement) == expected, "copy, read again");
    Check(SameDoubts(StreamRecord(*reader, replacement), doubts), "doubts");
    Check(StreamReplacePlanned(*reader, replacement) == expected, "copy from a plan");
  }
}

}  // namespace

// The first three bytes choose the placeholder's length, the value's length (and with its high
// bit, whole words) and the buffer size; then come the placeholder, the value and the input. The
// many placeholders follow from all the bytes before the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace seriesgen::testing;
  if (size < 3) return 0;
  const size_t placeholder_size = 1 + data[0] % 8;
  const size_t value_size = data[1] % 8;
  const size_t extra_capacity = data[2] % 64;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (rest.size() < placeholder_size + value_size) return 0;
  const std::string_view placeholder = rest.substr(0, placeholder_size);
  const std::string_view value = rest.substr(placeholder_size, value_size);
  const std::string_view input = rest.substr(placeholder_size + value_size);

  CheckOne(input, placeholder, value, data[1] >= 128, extra_capacity);
  Check(StreamValueLines(input, 2 + extra_capacity) == PlainValueLines(input), "table");

  CheckMany(data, 3 + placeholder_size + value_size, input);
  Check(SplitAgreesWithReference(data + 2, size - 2), "row");
  return 0;
}
