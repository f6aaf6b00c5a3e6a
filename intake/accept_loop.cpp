#include "intake/accept_loop.h"

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "core/errors.h"
#include "intake/connection.h"
#include "intake/wake_fd.h"
#include "net/socket_error.h"

namespace intake {
namespace {

constexpr auto kAcceptPause = std::chrono::milliseconds(100);  // descriptors or memory ran out
constexpr auto kRoomRecheck = std::chrono::milliseconds(10);   // at the cap, none could go yet

// Signals go to the user-interface thread, as with the connection threads.
std::thread WithSignalsBlocked(std::function<void()> run) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::thread thread(std::move(run));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}

// Removes a listed connection when it goes out of scope, also when an error leaves the scope,
// unless Keep() handed it on: an entry left behind would count against the caps for ever.
class ListedConnection {
 public:
  ListedConnection(LiveConnections& live, LiveConnections::Entry* entry)
      : live_(live), entry_(entry) {}
  ~ListedConnection() {
    if (entry_) live_.Remove(entry_->socket);
  }
  ListedConnection(const ListedConnection&) = delete;
  ListedConnection& operator=(const ListedConnection&) = delete;
  void Keep() { entry_ = nullptr; }

 private:
  LiveConnections& live_;
  LiveConnections::Entry* entry_;
};

void Serve(ServingState& state, LiveConnections::Entry* entry,
           ConnectionStage::Clock::time_point accepted) {
  const ListedConnection listed(state.live, entry);
  ServeOptions options;
  options.accepted = accepted;
  options.message_time = net::Millis(state.message_ms.load());
  options.close_wait = net::Millis(state.close_wait_ms.load());
  options.stage = &entry->stage;
  options.peer = entry->address;
  options.after_reply_attempt = state.after_reply_attempt;
  ServeConnection(entry->socket, state.hand_over, options);
}

}  // namespace

AcceptLoop::AcceptLoop(net::Socket& listener, std::shared_ptr<ServingState> state, ThreadPool& pool,
                       int room_fd)
    : listener_(listener), state_(std::move(state)), pool_(pool), room_fd_(room_fd) {
  stop_fd_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!stop_fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
  thread_ = WithSignalsBlocked([this] { Run(); });
}

AcceptLoop::~AcceptLoop() {
  stopping_ = true;
  SignalWake(stop_fd_.get());
  thread_.join();
}

// A shortage of this machine, met by accept or by starting a connection, pauses the accepting
// as for descriptors: the pending connections wait, and the listener goes on.
void AcceptLoop::Run() {
  while (WaitForWork()) {
    try {
      AcceptAll();
    } catch (const core::ELocalShortage&) {
      PauseForRoom();
    } catch (const std::bad_alloc&) {
      PauseForRoom();
    } catch (const net::ESockError&) {
      // Any other failure of accept ends this round; the next one tries again.
    }
  }
}

// The pending connection stays pending: give the system a moment instead of spinning.
void AcceptLoop::PauseForRoom() {
  paused_until_ = Clock::now() + kAcceptPause;
  state_->live.WakeWhenRoom();
}

// Sleeps until a connection is pending and may be taken; false once stopping. While paused it
// waits for the pause's end or for a connection to end, whichever comes first.
bool AcceptLoop::WaitForWork() {
  for (;;) {
    const bool paused = Clock::now() < paused_until_;
    pollfd fds[3] = {
        {stop_fd_.get(), POLLIN, 0}, {room_fd_, POLLIN, 0}, {listener_.Fd(), POLLIN, 0}};
    const int timeout = paused ? static_cast<int>(net::MillisUntil(paused_until_).count()) + 1 : -1;
    const int n = poll(fds, paused ? 2 : 3, timeout);
    if (stopping_) return false;
    if (n < 0) continue;  // EINTR
    if (fds[1].revents & POLLIN) {
      ClearWake(room_fd_);
      paused_until_ = {};
    }
    if (paused && Clock::now() >= paused_until_) paused_until_ = {};
    if (!paused && (fds[2].revents & POLLIN)) return true;
    if (paused && paused_until_ == Clock::time_point{}) return true;
  }
}

// Takes every pending connection, until the backlog is empty, room is lacking or a stop.
void AcceptLoop::AcceptAll() {
  while (!stopping_.load(std::memory_order_relaxed)) {
    if (!MakeRoom()) return;
    sockaddr_in peer{};
    std::optional<net::Socket> connection = listener_.AcceptWaiting(&peer);
    if (!connection) return;  // all taken
    StartConnection(std::move(*connection), ntohl(peer.sin_addr.s_addr));
  }
}

bool AcceptLoop::Pending() const {
  pollfd pending{listener_.Fd(), POLLIN, 0};
  return poll(&pending, 1, 0) == 1;
}

// True when a connection may be accepted now. At the cap, gives one up (only for a connection
// that is there: a listener at its cap never gives one up for nothing) and pauses until a
// connection has ended, so that live connections never exceed the cap.
bool AcceptLoop::MakeRoom() {
  LiveConnections& live = state_->live;
  if (live.Count() < static_cast<int>(state_->connections.load())) return true;
  if (!Pending()) return false;
  // One given up already makes the room; giving up another would close two for one.
  if (!live.AnyClosing()) live.GiveUpOne(std::nullopt);
  live.WakeWhenRoom();
  // Only connections that deliver or close may be left: look again in a moment.
  paused_until_ = Clock::now() + kRoomRecheck;
  return false;
}

// A source address at its cap gives up one of its own first; when none of them may go, the
// new connection is closed at once.
void AcceptLoop::StartConnection(net::Socket connection, uint32_t address) {
  LiveConnections& live = state_->live;
  const auto accepted = ConnectionStage::Clock::now();
  LiveConnections::Entry* entry =
      live.Admit(std::move(connection), address, accepted, state_->per_address.load());
  if (!entry) return;
  ListedConnection listed(live, entry);
  if (pool_.Start([state = state_, entry, accepted] { Serve(*state, entry, accepted); }))
    listed.Keep();  // its thread removes it
}

}  // namespace intake
