// Any payload of a kept-lists file: it decodes or is damage, never crashes, and what decodes
// encodes back to the same bytes. Any whole file is damage under a key that did not seal it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/kept_lists_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const settings::KeptLists lists = settings::DecodeListsPayload(bytes);
    if (settings::EncodeListsPayload(lists) != bytes) abort();
  } catch (const settings::EKeptListsDamaged&) {
  }
  static const settings::SecretKey* key = [] {
    settings::InitSodium();
    auto* k = new settings::SecretKey;
    randombytes_buf(k->bytes, sizeof k->bytes);
    return k;
  }();
  try {
    settings::OpenKeptLists(bytes, *key);
    abort();  // a forgery
  } catch (const settings::EKeptListsDamaged&) {
  }
  return 0;
}
