#include "core/errors.h"

#include <cerrno>

namespace core {
namespace {

int WindowsCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
      return 5;
    default:
      return err;
  }
}

}  // namespace

std::string InOutErrorText(int err) {
  switch (WindowsCodeFromErrno(err)) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    default:
      return "I/O error " + std::to_string(err);
  }
}

EInOutError::EInOutError(int err) : Error(InOutErrorText(err)), code_(WindowsCodeFromErrno(err)) {}

EConvertError::EConvertError(const std::string& text) : Error(text) {}

EConvertError EConvertError::NotAnInteger(const std::string& s) {
  return EConvertError("'" + s + "' is not a valid integer value");
}

}  // namespace core
