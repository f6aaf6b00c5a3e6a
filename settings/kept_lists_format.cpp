#include "settings/kept_lists_format.h"

#include <cstdint>
#include <utility>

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

// Reads from the front of `in`, never past its end. The first damage is kept, and once there is
// one nothing more is read: numbers read as 0, bytes as empty, lists as empty.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(in_[i])} << (8 * i);
    in_.remove_prefix(4);
    return v;
  }

  std::string Bytes(size_t n) {
    if (!Need(n)) return "";
    std::string s(in_.substr(0, n));
    in_.remove_prefix(n);
    return s;
  }

  std::vector<std::string> List() {
    const uint32_t count = U32();
    // Each entry takes at least its length field: a count the rest cannot hold is damage, and
    // checking it first keeps a forged count from reserving gigabytes.
    if (count > in_.size() / 4) {
      Fail("a list holds more entries than the file");
      return {};
    }
    std::vector<std::string> list;
    list.reserve(count);
    for (uint32_t i = 0; i < count && damage_.empty(); ++i) list.push_back(Bytes(U32()));
    return list;
  }

  bool AtEnd() const { return in_.empty(); }

  void Fail(const char* why) {
    if (damage_.empty()) damage_ = why;
  }

  // Empty while nothing is damaged.
  const std::string& Damage() const { return damage_; }

 private:
  bool Need(size_t n) {
    if (in_.size() < n) Fail("it ends in the middle of a list");
    return damage_.empty();
  }

  std::string_view in_;
  std::string damage_;
};

// A payload in the clear, wiped when it goes.
struct ClearText {
  std::string bytes;
  ~ClearText() { sodium_memzero(bytes.data(), bytes.size()); }
};

// The lists `payload` holds, or the first damage.
core::Answer<KeptLists> TryDecodeListsPayload(std::string_view payload) {
  Reader reader(payload);
  KeptLists lists;
  for (auto* list : {&lists.current, &lists.done, &lists.errors}) *list = reader.List();
  if (!reader.AtEnd()) reader.Fail("bytes follow the last list");
  if (!reader.Damage().empty()) return core::Reason{reader.Damage()};
  return lists;
}

// Why the mark, the version or the length of `file` keeps it from being opened; empty when none
// does.
std::string HeaderDamage(std::string_view file) {
  if (file.size() < kHeaderBytes || !file.starts_with(kKeptListsMark))
    return "it is not a file of kept lists";
  const auto version = static_cast<unsigned char>(file[kKeptListsMark.size()]);
  if (version != kKeptListsVersion)
    return "it is in format " + std::to_string(version) + ", which this version does not read";
  if (file.size() - kHeaderBytes < kSealedOverhead) return "it is cut short";
  return "";
}

}  // namespace

std::string EncodeListsPayload(const KeptLists& lists) {
  std::string out;
  for (const auto* list : {&lists.current, &lists.done, &lists.errors}) PutList(out, *list);
  return out;
}

KeptLists DecodeListsPayload(std::string_view payload) {
  core::Answer<KeptLists> lists = TryDecodeListsPayload(payload);
  if (!lists) throw EKeptListsDamaged(lists.Why());
  return std::move(lists).Value();
}

std::string SealKeptLists(const KeptLists& lists, const SecretKey& key) {
  const ClearText clear{EncodeListsPayload(lists)};
  std::string file(kKeptListsMark);
  file += static_cast<char>(kKeptListsVersion);
  return file + SealWithKey(clear.bytes, key);
}

core::Answer<KeptLists> TryOpenKeptLists(std::string_view file, const SecretKey& key) {
  if (std::string damage = HeaderDamage(file); !damage.empty()) return core::Reason{damage};
  ClearText clear;
  if (!OpenWithKey(file.substr(kHeaderBytes), key, clear.bytes))
    return core::Reason{"the password key does not open it (another key, or changed bytes)"};
  return TryDecodeListsPayload(clear.bytes);
}

KeptLists OpenKeptLists(std::string_view file, const SecretKey& key) {
  core::Answer<KeptLists> lists = TryOpenKeptLists(file, key);
  if (!lists) throw EKeptListsDamaged(lists.Why());
  return std::move(lists).Value();
}

}  // namespace settings
