// The reason a parser gives, as the tests compare it: empty where the parser took the text.
#pragma once

#include <string>

#include "base/result.h"

namespace seriesgen::testing {

template <class T>
std::string ReasonOf(const Parsed<T>& parsed) {
  return parsed.ok() ? std::string() : parsed.error();
}

}  // namespace seriesgen::testing
