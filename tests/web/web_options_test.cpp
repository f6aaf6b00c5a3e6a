// The web view's keys as the start reads them: where it listens, or why it stays off.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "web/web_options.h"

namespace {

TEST(WebOptions, SayWhereTheViewListensOrWhyNot) {
  struct Case {
    const char* keys;
    bool listens;
    const char* why;  // empty: off without a word, as when not asked for
    bool loopback = true;
  } cases[] = {
      {"", false, ""},
      {"WebPort=0\n", false, ""},
      {"WebPort=8080\n", true, ""},
      {"WebPort=0x1F90\n", true, ""},
      {"WebPort=abc\n", false, "WebPort abc is not a port"},
      {"WebPort=80 80\n", false, "WebPort 80 80 is not a port"},
      {"WebPort=70000\n", false, "WebPort 70000 is not a port"},
      {"WebPort=-1\n", false, "WebPort -1 is not a port"},
      {"WebPort=8080\nWebAddress=::1\n", true, ""},
      {"WebPort=8080\nWebAddress=0.0.0.0\n", true, "", false},
      {"WebPort=8080\nWebAddress=box.example\n", false,
       "WebAddress box.example is not an IP address"},
  };
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.filePath("Skelmer.ini").toStdString();
  for (const Case& c : cases) {
    std::ofstream(path) << "[Main]\nPort=1\n" << c.keys;
    const web::WebOptions options = web::ReadWebOptions(settings::IniFile(path));
    web::BindAddress address;
    std::string why = "stale";
    EXPECT_EQ(web::ResolveBindAddress(options, address, why), c.listens) << c.keys;
    EXPECT_EQ(why, c.why) << c.keys;
    if (c.listens) {
      EXPECT_EQ(address.loopback, c.loopback) << c.keys;
    }
  }
}

}  // namespace
