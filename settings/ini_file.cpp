#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/fd_io.h"
#include "core/str_to_int.h"
#include "core/unique_fd.h"
#include "settings/file_util.h"
#include "settings/ini_line.h"

namespace settings {
namespace {

// A line is parsed from its first kHeadMax bytes, so a file of any size or line length is read
// in bounded memory; the rest of a longer line is skipped or copied through.
constexpr size_t kHeadMax = 1 << 20;
constexpr size_t kChunk = 1 << 16;

// Buffered output that remembers whether the text so far ends inside a line.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  void Append(std::string_view s) {
    if (s.empty()) return;
    buf_.append(s);
    open_line_ = s.back() != '\n';
    if (buf_.size() >= kChunk) Flush();
  }
  // Ends an unterminated last line before something is added after it.
  void EndOpenLine(std::string_view eol) {
    if (open_line_) Append(eol);
  }
  bool Flush() {
    if (!failed_ && !core::WriteAll(fd_, buf_)) failed_ = true;
    buf_.clear();
    return !failed_;
  }

 private:
  int fd_;
  std::string buf_;
  bool open_line_ = false;
  bool failed_ = false;
};

class LineScanner {
 public:
  explicit LineScanner(int fd) : fd_(fd), buf_(kChunk) {}

  // Reads the start of the next line into Head(), without its LF; false at the end of the file
  // or on a read error (see Failed()).
  bool Next() {
    if (!finished_) Finish(nullptr);
    head_.clear();
    has_lf_ = false;
    int c = -1;
    while (head_.size() < kHeadMax && (c = Get()) >= 0) {
      if (c == '\n') {
        has_lf_ = true;
        break;
      }
      head_.push_back(static_cast<char>(c));
    }
    // A line that filled the head is finished by Finish(); anything else already ended.
    finished_ = has_lf_ || c < 0;
    return has_lf_ || !head_.empty();
  }

  const std::string& Head() const { return head_; }
  bool HasLf() const { return has_lf_; }
  // The whole line is in Head().
  bool Complete() const { return finished_; }
  bool Failed() const { return failed_; }

  // Consumes the rest of the current line, copying the raw line to `out` when given.
  void Finish(Output* out) {
    if (out) out->Append(head_);
    while (!finished_) {
      int c = Get();
      if (c < 0) break;
      if (c == '\n') {
        has_lf_ = true;
        break;
      }
      if (out) {
        char ch = static_cast<char>(c);
        out->Append(std::string_view(&ch, 1));
      }
    }
    finished_ = true;
    if (out && has_lf_) out->Append("\n");
  }

 private:
  int Get() {
    if (pos_ == len_ && !Fill()) return -1;
    return buf_[pos_++];
  }
  bool Fill() {
    if (eof_) return false;
    const ssize_t n = core::ReadSome(fd_, buf_.data(), buf_.size());
    if (n <= 0) {
      eof_ = true;
      failed_ = n < 0;
      return false;
    }
    pos_ = 0;
    len_ = static_cast<size_t>(n);
    return true;
  }

  int fd_;
  std::vector<unsigned char> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  std::string head_;
  bool has_lf_ = false;
  bool finished_ = true;
};

// Opens an existing regular file with `access` (O_RDONLY or O_RDWR); -1 with errno set
// otherwise. O_NONBLOCK keeps a FIFO at the path from blocking the open.
int OpenExisting(const std::string& path, int access) {
  int fd = open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

bool NameWritable(std::string_view name, std::string_view forbidden) {
  return !name.empty() && ValueReadsBack(name) && name.find_first_of(forbidden) == name.npos &&
         name.front() != '[';
}

// The writes go to the file a symbolic link points at, so that the link stays.
std::string WriteTarget(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : path;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies `in` (null for a new file) to `out` with the key set: its line replaced in place (the
// key keeps its spelling), else added at
// the end of the first section of that name (before its trailing blank lines), else appended in
// a new section at the end.
void Rewrite(LineScanner* in, const std::string& section, const std::string& key,
             const std::string& value, Output& out) {
  std::string eol = "\n";
  bool eol_known = false;
  bool in_target = false;
  bool done = false;
  std::string blanks;  // blank lines held back at the end of the target section
  auto flush_blanks = [&] {
    out.Append(blanks);
    blanks.clear();
  };
  auto add_key = [&] {
    out.EndOpenLine(eol);
    out.Append(key + "=" + value + eol);
    done = true;
  };
  while (in && in->Next()) {
    const std::string& head = in->Head();
    if (!eol_known && in->HasLf()) {
      eol = !head.empty() && head.back() == '\r' ? "\r\n" : "\n";
      eol_known = true;
    }
    IniLine line = ParseIniLine(head);
    if (line.kind == IniLine::Kind::kSection) {
      if (in_target && !done) add_key();
      flush_blanks();
      in_target = !done && NamesEqual(line.name, section);
    } else if (in_target && !done) {
      if (line.kind == IniLine::Kind::kKey && NamesEqual(line.name, key)) {
        flush_blanks();
        bool crlf = !head.empty() && head.back() == '\r';
        out.Append(std::string(line.name) + "=" + value + (crlf ? "\r\n" : "\n"));
        in->Finish(nullptr);
        done = true;
        continue;
      }
      if (in->Complete() && in->HasLf() && IsBlankLine(head) && blanks.size() < kHeadMax) {
        blanks += head + "\n";
        continue;
      }
      flush_blanks();
    }
    in->Finish(&out);
  }
  if (!done) {
    if (!in_target) {
      out.EndOpenLine(eol);
      out.Append("[" + section + "]" + eol);
    }
    add_key();
  }
  flush_blanks();
}

}  // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  core::UniqueFd fd(OpenExisting(path_, O_RDONLY));
  if (fd.Get() < 0) return def;
  LineScanner in(fd.Get());
  bool in_target = false;
  while (in.Next()) {
    IniLine line = ParseIniLine(in.Head());
    if (line.kind == IniLine::Kind::kSection) {
      in_target = NamesEqual(line.name, section);
    } else if (in_target && line.kind == IniLine::Kind::kKey && NamesEqual(line.name, key)) {
      return UnquoteValue(line.value);
    }
  }
  return def;
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t def) const {
  std::string s = ReadString(section, key, "");
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  return core::ParseInt32(s).value_or(def);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  const core::Error refused("Unable to write to " + path_);
  // A value or name that would read back differently is refused rather than stored changed.
  if (!ValueReadsBack(value) || !NameWritable(section, "]") || !NameWritable(key, "=")) {
    throw refused;
  }
  std::string target = WriteTarget(path_);
  std::string dir = ParentFolder(target);
  if (!MakeFolders(dir, 0700)) throw refused;

  // Opened for writing too, though only read: the rename below would replace a file that this
  // user may not write, so the open asks the system first.
  core::UniqueFd old(OpenExisting(target, O_RDWR));
  if (old.Get() < 0 && errno != ENOENT) throw refused;
  mode_t mode = 0600;
  struct stat st;
  if (old.Get() >= 0 && fstat(old.Get(), &st) == 0) mode = st.st_mode & 07777;

  TempFile tmp(dir, BaseName(target));
  if (tmp.Fd() < 0) throw refused;
  Output out(tmp.Fd());
  std::unique_ptr<LineScanner> in;
  if (old.Get() >= 0) in = std::make_unique<LineScanner>(old.Get());
  Rewrite(in.get(), section, key, value, out);
  // A read error on the old file would lose its rest: keep the old file instead.
  if ((in && in->Failed()) || !out.Flush() || fchmod(tmp.Fd(), mode) != 0 || !tmp.SyncAndClose()) {
    throw refused;
  }
  if (!tmp.ReplaceTarget(target)) throw refused;
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

std::string ComputeSettingsFilePath() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/Skelmer.ini";
  return HomeFolder() + "/.config/Skelmer.ini";
}

const std::string& SettingsFilePath() {
  static const std::string path = ComputeSettingsFilePath();
  return path;
}

}  // namespace settings
