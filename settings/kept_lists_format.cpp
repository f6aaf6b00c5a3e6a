#include "settings/kept_lists_format.h"

#include <cstdint>

namespace settings {
namespace {

constexpr size_t kHeaderBytes = kKeptListsMark.size() + 1;

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void PutList(std::string& out, const std::vector<std::string>& list) {
  PutU32(out, static_cast<uint32_t>(list.size()));
  for (const std::string& entry : list) {
    PutU32(out, static_cast<uint32_t>(entry.size()));
    out += entry;
  }
}

// Reads from the front of `in`, never past its end.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  uint32_t U32() {
    Need(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(in_[i])} << (8 * i);
    in_.remove_prefix(4);
    return v;
  }

  std::string Bytes(size_t n) {
    Need(n);
    std::string s(in_.substr(0, n));
    in_.remove_prefix(n);
    return s;
  }

  std::vector<std::string> List() {
    const uint32_t count = U32();
    // Each entry takes at least its length field: a count the rest cannot hold is damage, and
    // checking it first keeps a forged count from reserving gigabytes.
    if (count > in_.size() / 4) throw EKeptListsDamaged("a list holds more entries than the file");
    std::vector<std::string> list;
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) list.push_back(Bytes(U32()));
    return list;
  }

  bool AtEnd() const { return in_.empty(); }

 private:
  void Need(size_t n) const {
    if (in_.size() < n) throw EKeptListsDamaged("it ends in the middle of a list");
  }

  std::string_view in_;
};

// A payload in the clear, wiped when it goes.
struct ClearText {
  std::string bytes;
  ~ClearText() { sodium_memzero(bytes.data(), bytes.size()); }
};

}  // namespace

std::string EncodeListsPayload(const KeptLists& lists) {
  std::string out;
  for (const auto* list : {&lists.current, &lists.done, &lists.errors}) PutList(out, *list);
  return out;
}

KeptLists DecodeListsPayload(std::string_view payload) {
  Reader reader(payload);
  KeptLists lists;
  for (auto* list : {&lists.current, &lists.done, &lists.errors}) *list = reader.List();
  if (!reader.AtEnd()) throw EKeptListsDamaged("bytes follow the last list");
  return lists;
}

std::string SealKeptLists(const KeptLists& lists, const SecretKey& key) {
  const ClearText clear{EncodeListsPayload(lists)};
  std::string file(kKeptListsMark);
  file += static_cast<char>(kKeptListsVersion);
  return file + SealWithKey(clear.bytes, key);
}

KeptLists OpenKeptLists(std::string_view file, const SecretKey& key) {
  if (file.size() < kHeaderBytes || !file.starts_with(kKeptListsMark))
    throw EKeptListsDamaged("it is not a file of kept lists");
  const auto version = static_cast<unsigned char>(file[kKeptListsMark.size()]);
  if (version != kKeptListsVersion) {
    throw EKeptListsDamaged("it is in format " + std::to_string(version) +
                            ", which this version does not read");
  }
  const std::string_view sealed = file.substr(kHeaderBytes);
  if (sealed.size() < kSealedOverhead) throw EKeptListsDamaged("it is cut short");
  ClearText clear;
  if (!OpenWithKey(sealed, key, clear.bytes))
    throw EKeptListsDamaged("the password key does not open it (another key, or changed bytes)");
  return DecodeListsPayload(clear.bytes);
}

}  // namespace settings
