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

template <typename T = void>
class Answer {
 public:
  Answer(T value) : value_(std::move(value)) {}               // NOLINT: a value is an answer
  Answer(Reason reason) : reason_(std::move(reason.text)) {}  // NOLINT: so is a reason

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  // Only when Ok().
  const T& Value() const& { return *value_; }
  T&& Value() && { return std::move(*value_); }
  // Empty when Ok().
  const std::string& Why() const { return reason_; }

 private:
  std::optional<T> value_;
  std::string reason_;
};

// A call that has nothing to give but may fail: done, or the reason it was not.
template <>
class Answer<void> {
 public:
  Answer() = default;
  Answer(Reason reason) : reason_(std::move(reason.text)), ok_(false) {}  // NOLINT

  bool Ok() const { return ok_; }
  explicit operator bool() const { return Ok(); }
  const std::string& Why() const { return reason_; }

 private:
  std::string reason_;
  bool ok_ = true;
};

}  // namespace core
