// How a failure travels from the call where it happens to the caller that tells it: a result
// that holds either the value asked for or the error that kept it from being had. An Error is
// always a failure; what a call finds (a file that differs, a row that does not fit) is its
// value.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace seriesgen {

// An error by the system's number for it (errno's numbers; on Windows also a negated Windows
// error code), which ErrorText puts into words, and what failed, where a caller tells that apart.
struct Error {
  enum class What {
    kCall,           // the call that returned it, which its caller knows
    kReadingInput,   // reading the input of a copy
    kWritingOutput,  // writing the output of a copy
    kInputChanged,   // the input of a copy changed while it was read; the code is 0
    kReadingOutput,  // reading the output that a copy is compared with
  };
  int code = 0;
  What what = What::kCall;
};

// The value of a call that worked, or the error of one that failed. E is Error for a failure
// of the system, the reason in words for what a parser of the command line refuses (see
// Parsed), and for what a reader of the table, a name or the tree refuses, the code of what is
// wrong, which the report words.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return value_.has_value(); }
  // The value; only when ok().
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The error; only when not ok().
  const E& error() const { return error_; }

 private:
  std::optional<T> value_;
  E error_;
};

// The outcome of a call that gives no value.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : ok_(false), error_(std::move(error)) {}

  bool ok() const { return ok_; }
  const E& error() const { return error_; }
  // For a cleanup that is tried whatever comes of it, where nothing is left to tell a failure.
  void IgnoreError() const {}

 private:
  bool ok_ = true;
  E error_;
};

// What a parser of the user's text gives: the value read, or the reason it refuses the text, in
// the words that follow the message's opening. A parser that adds to an object given to it (a
// second option adding to the first) is Parsed<void>. The value is never a string, which could
// not be told from a reason.
template <class T>
using Parsed = Result<T, std::string>;

}  // namespace seriesgen
