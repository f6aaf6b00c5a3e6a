#include "core/errors.h"

#include <cerrno>

namespace core {
namespace {

// The Windows code for the errnos that have one, else 0.
int MappedCode(int err) {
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
      return 0;
  }
}

int WindowsCodeFromErrno(int err) {
  int code = MappedCode(err);
  return code != 0 ? code : err;
}

}  // namespace

std::string InOutErrorText(int err) {
  // Switching on the mapped code only: an unmapped errno such as EIO (5) must not read as the
  // Windows code of the same number.
  switch (MappedCode(err)) {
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

bool IsLocalShortage(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

EInOutError::EInOutError(int err) : Error(InOutErrorText(err)), code_(WindowsCodeFromErrno(err)) {}

EConvertError::EConvertError(const std::string& text) : Error(text) {}

EConvertError EConvertError::NotAnInteger(const std::string& s) {
  return EConvertError("'" + s + "' is not a valid integer value");
}

}  // namespace core
