#include "fetch/relative_path.h"

#include <gtest/gtest.h>

namespace {

TEST(RelativePath, StartsWithDotSegment) {
  const struct {
    const char* location;
    bool want;
  } cases[] = {
      {"./x", true},
      {"../x", true},
      {"../../a/b", true},
      {"./", true},
      {".", false},
      {"..", false},
      {"x", false},
      {"sub/x", false},
      {"/a/../b", false},
      {".../x", false},
      {".x/y", false},
      {"host:81/x", false},
      {"http://h/../x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fetch::StartsWithDotSegment(c.location), c.want) << c.location;
}

TEST(RelativePath, ResolvedAgainstTheRequestPath) {
  const struct {
    const char* base;
    const char* reference;
    const char* want;
  } cases[] = {
      {"/a/b/dot.bin", "../sub/x.bin", "/a/sub/x.bin"},
      {"/a/b/dot.bin", "./x.bin", "/a/b/x.bin"},
      {"/a/b/", "./x", "/a/b/x"},
      {"/a/b/c", "../../../../x", "/x"},  // never above the root
      {"/f", "../x", "/x"},
      {"/", "./", "/"},
      {"/a/b/c", "../", "/a/"},
      {"/a/b/c", "./p/./q/../r", "/a/b/p/r"},
      {"/a/b/c", "../x?up=../y#../z", "/a/x?up=../y#../z"},  // query and fragment untouched
      {"/a/get.cgi?next=/b/c", "./x", "/a/x"},               // the base's query is not a folder
      {"/a/b", "./x y%20", "/a/x y%20"},                     // nothing encoded or decoded
  };
  for (const auto& c : cases)
    EXPECT_EQ(fetch::ResolveRelativePath(c.base, c.reference), c.want)
        << c.base << " + " << c.reference;
}

TEST(RelativePath, RemoveDotSegments) {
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
