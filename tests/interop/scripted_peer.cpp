#include "tests/interop/scripted_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/fixtures/loopback.h"

namespace interop_test {
namespace {

constexpr auto kLifetime = std::chrono::seconds(10);

// Waits up to 50 ms for fd to become readable.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 50) > 0;
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::string greeting, Answer answer, std::chrono::milliseconds delay)
    : greeting_(std::move(greeting)), answer_(std::move(answer)), delay_(delay) {
  listener_ = fixtures::ListenOnLoopback(0, 4, &port_);
  thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
  stop_ = true;
  thread_.join();
}

std::vector<std::string> ScriptedPeer::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void ScriptedPeer::Run() {
  const auto deadline = std::chrono::steady_clock::now() + kLifetime;
  while (!stop_ && std::chrono::steady_clock::now() < deadline) {
    if (!Readable(listener_.Fd())) continue;
    const int fd = fixtures::TakeConnection(listener_);
    if (fd < 0) continue;
    Serve(fd);
    close(fd);
    return;
  }
}

void ScriptedPeer::Serve(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLifetime;
  fixtures::SendAll(fd, greeting_);
  std::string pending;
  while (!stop_ && std::chrono::steady_clock::now() < deadline) {
    if (!Readable(fd)) continue;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
      }
      const PeerReply reply = answer_(line);
      if (!reply.bytes.empty()) std::this_thread::sleep_for(delay_);
      fixtures::SendAll(fd, reply.bytes);
      if (reply.close) return;
    }
  }
}

}  // namespace interop_test
