// Feeds arbitrary bytes through the streaming copy (of one placeholder and of two), the table
// reader and the row splitter, with buffers and mapped windows of arbitrary small sizes, and stops
// at the first result that differs from the plain rule.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "row_splitter_reference.h"
#include "stream_check.h"

namespace {

void Check(bool same, const char* what) {
  if (same) return;
  std::fprintf(stderr, "streamed %s differs from the plain rule\n", what);
  std::abort();
}

}  // namespace

// The first three bytes choose the placeholder's length, the value's length and the buffer
// size; then come the placeholder, the value and the input.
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

  const std::string expected = PlainReplace(input, placeholder, value);
  for (bool mapped : {false, true}) {
    const auto reader = MemoryReader(input, placeholder_size + 1 + extra_capacity, mapped);
    Check(StreamReplace(*reader, placeholder, value) == expected, "copy");
    Check(StreamReplace(*reader, placeholder, value) == expected, "copy, read again");
    Check(StreamReplacePlanned(*reader, placeholder, value) == expected, "copy from a plan");
  }
  Check(StreamValueLines(input, 2 + extra_capacity) == PlainValueLines(input), "table");

  // Two placeholders cut from the one, so that they overlap and start alike as often as not.
  if (placeholder_size >= 2) {
    const size_t cut = 1 + data[1] % (placeholder_size - 1);
    const std::vector<std::string> placeholders = {std::string(placeholder),
                                                   std::string(placeholder.substr(0, cut))};
    const std::vector<std::string_view> values = {value, "<2>"};
    const std::string several = PlainReplaceSeveral(input, placeholders, values);
    for (bool mapped : {false, true}) {
      const auto reader = MemoryReader(input, placeholder_size + 1 + extra_capacity, mapped);
      Check(StreamReplace(*reader, placeholders, values) == several, "copy of two");
      Check(StreamReplacePlanned(*reader, placeholders, values) == several,
            "copy of two from a plan");
    }
  }
  Check(SplitAgreesWithReference(data + 2, size - 2), "row");
  return 0;
}
