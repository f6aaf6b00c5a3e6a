// Fetches one file with the program's FTP client and the program's waiter, logging in as the
// program does for a URL without a user part. Usage: bench_ftp_fetch HOST PORT REMOTE FILE (FILE in
// the current directory). Exit 0 on success.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/event_loop_waiter.h"
#include "fetch/ftp_client.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_ftp_fetch HOST PORT REMOTE FILE\n");
    return 2;
  }
  app::EventLoopWaiter waiter;
  fetch::FtpClient ftp(waiter);
  ftp.Host = argv[1];
  ftp.Port = static_cast<uint16_t>(std::atoi(argv[2]));
  std::string outcome = "no outcome";
  bool ended = false;
  auto end = [&](const std::string& text) {
    if (ended) return;
    ended = true;
    outcome = text;
    ftp.Disconnect();
  };
  ftp.OnSuccess = [&] { end("success"); };
  ftp.OnFailure = [&](bool& handled) {
    end("failure");
    handled = true;
  };
  ftp.OnInvalidHost = [&](bool& handled) {
    end("invalid host");
    handled = true;
  };
  ftp.OnConnectionFailed = [&] { end("connection failed"); };
  ftp.OnError = [&](uint16_t code, const std::string& text) {
    end("error " + std::to_string(code) + " " + text);
  };
  ftp.OnAuthenticationNeeded = [&](bool& handled) {
    ftp.UserID = "anonymous";
    handled = true;
  };
  try {
    ftp.Connect();
    if (!ended) ftp.Download(argv[3], argv[4]);
  } catch (const std::exception& e) {
    if (!ended) outcome = e.what();
  }
  ftp.Disconnect();
  if (outcome != "success") {
    std::fprintf(stderr, "bench_ftp_fetch: %s\n", outcome.c_str());
    return 1;
  }
  return 0;
}
