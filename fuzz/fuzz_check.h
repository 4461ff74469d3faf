// What the fuzz targets of the parsers share: the stop at the first result that breaks a rule,
// and the bytes of an input cut down to the bytes a parser reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace seriesgen::fuzzing {

inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// The input after its first `header` bytes, or empty when it is shorter.
inline std::string_view Rest(const uint8_t* data, size_t size, size_t header) {
  if (size < header) return {};
  return std::string_view(reinterpret_cast<const char*>(data) + header, size - header);
}

// Each byte of text replaced by the byte of the alphabet it chooses, so that the bytes a parser
// gives a meaning to occur often.
inline std::string InAlphabet(std::string_view text, std::string_view alphabet) {
  std::string cut;
  for (const char c : text) cut += alphabet[static_cast<unsigned char>(c) % alphabet.size()];
  return cut;
}

}  // namespace seriesgen::fuzzing
