#include "fetch/uri_reference.h"

#include <gtest/gtest.h>

namespace {

TEST(UriReference, ExamplesOfTheStandard) {
  // RFC 3986 sections 5.4.1 and 5.4.2, against its base URI.
  const char* base = "http://a/b/c/d;p?q";
  const struct {
    const char* reference;
    const char* want;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // the strict reading
  };
  for (const auto& c : cases)
    EXPECT_EQ(fetch::ResolveUriReference(base, c.reference), c.want) << c.reference;
}

TEST(UriReference, SchemeOnlyBeforeAnySlashOrQuery) {
  const struct {
    const char* reference;
    const char* scheme;  // nullptr: none
    const char* authority;
    const char* path;
  } cases[] = {
      {"/r?at=12:30", nullptr, nullptr, "/r"},    {"sub/x:1", nullptr, nullptr, "sub/x:1"},
      {"1M.bin:2", nullptr, nullptr, "1M.bin:2"},  // no scheme starts with a digit
      {"HTTPS://h:1/p", "HTTPS", "h:1", "/p"},    {"//h", nullptr, "h", ""},
      {"o:81/x", "o", nullptr, "81/x"},
  };
  for (const auto& c : cases) {
    const fetch::UriParts p = fetch::SplitUriReference(c.reference);
    EXPECT_EQ(p.scheme.value_or("(none)"), c.scheme ? c.scheme : "(none)") << c.reference;
    EXPECT_EQ(p.authority.value_or("(none)"), c.authority ? c.authority : "(none)") << c.reference;
    EXPECT_EQ(p.path, c.path) << c.reference;
    EXPECT_EQ(fetch::JoinUri(p), c.reference);
  }
}

TEST(UriReference, RemoveDotSegments) {
  // The examples of RFC 3986 section 5.2.4, and the edges.
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/..", "/"},
      {"/.", "/"},
      {"/a/..", "/"},
      {"/a/.", "/a/"},
      {"/a//../b", "/a/b"},
      {"", ""},
      {"/a/b", "/a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch::RemoveDotSegments(c.in), c.want) << c.in;
}

}  // namespace
