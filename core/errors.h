// Error types that carry the program's own message texts. They are thrown by the logic and
// caught by the handler guard in ui/, which shows their text in the standard error box; the few
// other places that catch them are named in docs/errors.md.
#pragma once

#include <stdexcept>
#include <string>

namespace core {

// Base of every error the program reports in its error box.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
};

// A file-system operation failed; the text follows the Windows I/O error codes the program
// has always shown ("File not found", "Invalid filename", ...).
class EInOutError : public Error {
 public:
  explicit EInOutError(int err);           // err: the errno of the failed call
  int ErrorCode() const { return code_; }  // the Windows-style code (2, 3, 4, 5 or errno)

 private:
  int code_;
};

// A text is not a number: "'%s' is not a valid integer value".
class EConvertError : public Error {
 public:
  explicit EConvertError(const std::string& text);
  static EConvertError NotAnInteger(const std::string& s);
};

// A number outside its range: "Range check error".
class ERangeError : public Error {
 public:
  ERangeError() : Error("Range check error") {}
};

// This machine lacks descriptors, threads or memory for the moment: no fault of a URL or its
// server, so a transfer that meets it before its outcome is tried again later.
class ELocalShortage : public Error {
 public:
  explicit ELocalShortage(const std::string& text) : Error(text) {}
};

// Whether an errno tells of such a shortage (EMFILE, ENFILE, ENOBUFS, ENOMEM).
bool IsLocalShortage(int err);

// The text shown for an errno by EInOutError.
std::string InOutErrorText(int err);

}  // namespace core
