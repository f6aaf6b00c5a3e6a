// Shared set-up of the HTTP client tests: each test runs inside its own temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fetch/http_client.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_pki.h"

namespace http_test {

class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
  }
  void TearDown() override { std::filesystem::current_path(old_dir_); }

  fixtures::TempDir dir_;

 private:
  std::filesystem::path old_dir_;
};

// InTempDir with one test CA for the whole suite, which TLS clients trust through SSL_CERT_FILE.
class InTempDirWithPki : public InTempDir {
 protected:
  static void SetUpTestSuite() {
    pki_ = new fixtures::TestPki;
    ::setenv("SSL_CERT_FILE", pki_->CaFile().c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("SSL_CERT_FILE");
    delete pki_;
    pki_ = nullptr;
  }

  inline static fixtures::TestPki* pki_ = nullptr;
};

// Runs one Get and tells what ended it: the events called, in order, then "error:" and the text
// of an error that left Get. Completion steps call Disconnect from inside the events, so the
// events here do so too.
inline std::string RunGet(fetch::HttpClient& c, const std::string& url, const std::string& body,
                          bool handle_invalid_host = true) {
  std::string log;
  auto note = [&](const char* what) {
    if (!c.Busy()) log += "(not busy)";
    log += log.empty() ? what : std::string(",") + what;
    c.Disconnect();
  };
  c.OnSuccess = [&] { note("success"); };
  c.OnFailure = [&] { note("failure"); };
  c.OnInvalidHost = [&, handle_invalid_host](bool& handled) {
    note("invalid-host");
    handled = handle_invalid_host;
  };
  c.Body = body;
  try {
    c.Get(url);
  } catch (const std::exception& e) {
    log += log.empty() ? "" : ",";
    log += std::string("error:") + e.what();
  }
  if (c.Busy()) log += "(still busy)";
  return log;
}

}  // namespace http_test
