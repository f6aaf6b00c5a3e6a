// What a call that does not throw answers: its value, or the reason it has none, in words the
// program can show. The one shape for the Try calls.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace core {

// Why a call has no value.
struct Reason {
  std::string text;
};

// `C` tells reasons apart where the caller acts on which one it is: an errno, or the callee's
// own kinds (an enum). A reason given without one has C{}.
template <typename T = void, typename C = int>
class Answer {
 public:
  Answer(T value) : value_(std::move(value)) {}  // NOLINT: a value is an answer
  Answer(Reason reason, C code = C{})            // NOLINT: so is a reason
      : reason_(std::move(reason.text)), code_(code) {}

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  // Only when Ok().
  const T& Value() const& { return *value_; }
  T&& Value() && { return std::move(*value_); }
  // Empty when Ok().
  const std::string& Why() const { return reason_; }
  // C{} when Ok().
  C Code() const { return code_; }

 private:
  std::optional<T> value_;
  std::string reason_;
  C code_{};
};

// A call that has nothing to give but may fail: done, or the reason it was not.
template <typename C>
class Answer<void, C> {
 public:
  Answer() = default;
  Answer(Reason reason, C code = C{})  // NOLINT: a reason is an answer
      : reason_(std::move(reason.text)), code_(code), ok_(false) {}

  bool Ok() const { return ok_; }
  explicit operator bool() const { return Ok(); }
  const std::string& Why() const { return reason_; }
  C Code() const { return code_; }

 private:
  std::string reason_;
  C code_{};
  bool ok_ = true;
};

}  // namespace core
