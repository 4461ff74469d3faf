// Matches arbitrary globs of --copy and --link against arbitrary paths, and checks each answer
// against a plain matcher: the rules tried one glob byte at a time, every way a "*" may end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/template_tree.h"
#include "fuzz_check.h"

namespace {

constexpr std::string_view kAlphabet = "ab*?[]!-/.a*b]\xe9";

// A "[...]" at the start of glob: its length up to its "]", and whether c is in it; 0 when it is
// not closed. The first byte of the set (after a "!") is a member, "]" too; "x-y" is the bytes
// from x to y.
size_t PlainSet(std::string_view glob, unsigned char c, bool& in) {
  size_t i = 1;
  const bool negated = i < glob.size() && glob[i] == '!';
  if (negated) ++i;
  bool found = false;
  for (size_t member = 0; i < glob.size(); ++member) {
    if (member > 0 && glob[i] == ']') {
      in = found != negated && c != '/';
      return i + 1;
    }
    const auto low = static_cast<unsigned char>(glob[i]);
    if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
      found = found || (low <= c && c <= static_cast<unsigned char>(glob[i + 2]));
      i += 3;
    } else {
      found = found || low == c;
      ++i;
    }
  }
  return 0;
}

// Whether glob matches text from glob's byte g and text's byte t on, each answer kept.
bool PlainMatch(std::string_view glob, std::string_view text, size_t g, size_t t,
                std::vector<signed char>& known) {
  signed char& answer = known[g * (text.size() + 1) + t];
  if (answer >= 0) return answer == 1;
  bool matches = false;
  if (g == glob.size()) {
    matches = t == text.size();
  } else if (glob[g] == '*') {
    // "*" takes none, or one more byte that is no "/".
    matches = PlainMatch(glob, text, g + 1, t, known) ||
              (t < text.size() && text[t] != '/' && PlainMatch(glob, text, g, t + 1, known));
  } else if (t < text.size()) {
    bool in = false;
    const size_t set = glob[g] == '[' ? PlainSet(glob.substr(g), text[t], in) : 0;
    if (set > 0) {
      matches = in && PlainMatch(glob, text, g + set, t + 1, known);
    } else if (glob[g] == '?') {
      matches = text[t] != '/' && PlainMatch(glob, text, g + 1, t + 1, known);
    } else {
      matches = glob[g] == text[t] && PlainMatch(glob, text, g + 1, t + 1, known);
    }
  }
  answer = matches ? 1 : 0;
  return matches;
}

}  // namespace

// The first byte says whether the input is cut down to the bytes a glob reads; then come the
// glob, a zero byte, and the text, which holds no zero byte, as a path does not.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view input = seriesgen::fuzzing::Rest(data, size, 1);
  const size_t zero = input.find('\0');
  if (zero == std::string_view::npos) return 0;
  std::string glob(input.substr(0, zero));
  std::string text(input.substr(zero + 1));
  if (text.find('\0') != std::string::npos) return 0;
  if ((data[0] & 1) != 0) {
    glob = seriesgen::fuzzing::InAlphabet(glob, kAlphabet);
    text = seriesgen::fuzzing::InAlphabet(text, kAlphabet);
  }
  std::vector<signed char> known((glob.size() + 1) * (text.size() + 1), -1);
  seriesgen::fuzzing::Require(
      seriesgen::GlobMatches(glob, text) == PlainMatch(glob, text, 0, 0, known),
      "a glob matches where the plain matcher does");
  return 0;
}
