// Fetches one URL with the program's HTTP client and the program's waiter, outside the window: the
// transfer cost of the client alone. Usage: bench_http_fetch URL FILE (FILE in the current
// directory). Exit 0 on success.
#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <string>

#include "app/event_loop_waiter.h"
#include "fetch/http_client.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_http_fetch URL FILE\n");
    return 2;
  }
  app::EventLoopWaiter waiter;
  fetch::HttpClient http(waiter);
  http.Body = argv[2];
  std::string outcome = "no outcome";
  http.OnSuccess = [&] { outcome = "success"; };
  http.OnFailure = [&] { outcome = "failure"; };
  http.OnInvalidHost = [&](bool& handled) {
    outcome = "invalid host";
    handled = true;
  };
  try {
    http.Get(argv[1]);
  } catch (const std::exception& e) {
    outcome = e.what();
  }
  if (outcome != "success") {
    std::fprintf(stderr, "bench_http_fetch: %s\n", outcome.c_str());
    return 1;
  }
  return 0;
}
