// Holds a flag up for one scope, also when an error leaves it, and gives it back the value it had
// before: a scope nested through callbacks leaves the flag up for the outer one.
#pragma once

namespace core {

class FlagUp {
 public:
  explicit FlagUp(bool& flag) : flag_(flag), outer_(flag) { flag_ = true; }
  ~FlagUp() { flag_ = outer_; }
  FlagUp(const FlagUp&) = delete;
  FlagUp& operator=(const FlagUp&) = delete;

 private:
  bool& flag_;
  const bool outer_;
};

}  // namespace core
