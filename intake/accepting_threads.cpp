#include "intake/accepting_threads.h"

#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "core/errors.h"
#include "core/record_hook.h"
#include "core/thread_annotations.h"
#include "intake/connection.h"
#include "intake/thread_start.h"
#include "net/socket_error.h"

namespace intake {

namespace {

constexpr int kFirstThreads = 2;  // at each door when it opens, and kept while it is quiet
constexpr int kMostWaiting = 64;  // at one door; a thread back from serving beyond these ends
constexpr auto kShortagePause = std::chrono::milliseconds(100);

}  // namespace

struct Door {
  explicit Door(net::Socket* s) : socket(s) {}
  net::Socket* const socket;
  std::atomic<int> waiting{0};  // threads in its accept
};

struct AcceptSession {
  explicit AcceptSession(std::shared_ptr<ServingState> s) : state(std::move(s)) {}

  // A thread may touch the doors between a true Enter and its Leave; Close waits for every such
  // thread to leave, so a door's descriptor is never used after its socket closed.
  bool Enter() {
    inside.fetch_add(1);
    if (!closing.load()) return true;
    Leave();
    return false;
  }
  void Leave() {
    if (inside.fetch_sub(1) == 1 && closing.load()) inside.notify_all();
  }

  const std::shared_ptr<ServingState> state;
  std::deque<Door> doors;  // set before the first thread starts
  std::atomic<bool> closing{false};
  std::atomic<int> inside{0};
  std::atomic<int> threads{0};  // alive, at every door
  core::Mutex pause_mutex;
  std::condition_variable_any pause_wake;           // ends pauses at Close
  bool pauses_end GUARDED_BY(pause_mutex) = false;  // set by Close
};

namespace {

using Session = std::shared_ptr<AcceptSession>;

void AcceptAt(const Session& s, Door& door);

// A thread more at `door`, within the connections' cap and the waiting ones: beyond those a
// connection waits in the system's queue for a thread back from serving.
int StartAt(const Session& s, Door& door) {
  const int most = static_cast<int>(s->state->connections.load()) + kMostWaiting;
  if (s->threads.fetch_add(1) >= most) {
    s->threads.fetch_sub(1);
    return EAGAIN;
  }
  const int failed = StartThread([s, &door] {
    AcceptAt(s, door);
    s->threads.fetch_sub(1);
  });
  if (failed != 0) s->threads.fetch_sub(1);
  return failed;
}

// Removes a listed connection when it goes out of scope, also when an error leaves the scope:
// an entry left behind would count against the caps for ever.
class ListedConnection {
 public:
  ListedConnection(LiveConnections& live, LiveConnections::Entry& entry)
      : live_(live), entry_(entry) {}
  ~ListedConnection() { live_.Remove(entry_.socket); }
  ListedConnection(const ListedConnection&) = delete;
  ListedConnection& operator=(const ListedConnection&) = delete;

 private:
  LiveConnections& live_;
  LiveConnections::Entry& entry_;
};

// Serves an admitted connection; an error that leaves it is one line of the record, which takes
// it whole beside other threads' lines (or loses it when memory lacks even for that).
void Serve(ServingState& state, LiveConnections::Entry& entry) {
  try {
    const ListedConnection listed(state.live, entry);
    ServeOptions options;
    options.accepted = entry.stage.Since();
    options.message_time = net::Millis(state.message_ms.load());
    options.close_wait = net::Millis(state.close_wait_ms.load());
    options.stage = &entry.stage;
    options.peer = &entry.address;
    options.after_reply_attempt = state.after_reply_attempt;
    ServeConnection(entry.socket, state.hand_over, options);
  } catch (const std::exception& e) {
    core::RecordLine(core::RecordLevel::kWarning, "a connection ended: ", e.what());
  }
}

enum class Took { kConnection, kShortage, kQuiet, kNothing, kClosed };

// One accept at `door`, blocking until a connection comes or the door is shut down.
Took TakeOne(AcceptSession& s, Door& door, std::optional<net::Socket>& taken, net::Address& peer) {
  if (!s.Enter()) return Took::kClosed;
  door.waiting.fetch_add(1);
  Took took = Took::kNothing;
  try {
    taken = door.socket->AcceptWaiting(&peer);
    took = taken ? Took::kConnection : Took::kQuiet;
  } catch (const core::ELocalShortage&) {
    took = Took::kShortage;
  } catch (const net::ESockError&) {
    // A door shut down by Close; any other failure passes with this connection.
  }
  door.waiting.fetch_sub(1);
  s.Leave();
  return took;
}

void Pause(AcceptSession& s) {
  core::MutexLock lock(s.pause_mutex);
  s.pause_wake.wait_for(s.pause_mutex, kShortagePause,
                        [&]() REQUIRES(s.pause_mutex) { return s.pauses_end; });
}

void AcceptAt(const Session& s, Door& door) {
  ServingState& state = *s->state;
  for (;;) {
    std::optional<net::Socket> taken;
    net::Address peer;
    const Took took = TakeOne(*s, door, taken, peer);
    if (took == Took::kClosed) return;
    // A quiet while: threads beyond the first few end, so that a burst leaves none behind.
    if (took == Took::kQuiet && door.waiting.load() >= kFirstThreads) return;
    if (took == Took::kShortage) Pause(*s);
    if (took != Took::kConnection) continue;
    // None left to take the next one: a thread more, if the system gives one; else the next
    // connection waits until a thread is back from serving.
    if (door.waiting.load() == 0) StartAt(s, door);
    LiveConnections::Entry* entry = nullptr;
    try {
      entry = state.live.Admit(std::move(*taken), peer.Text(), ConnectionStage::Clock::now(),
                               state.connections.load(), state.per_address.load());
    } catch (const std::bad_alloc&) {
      Pause(*s);  // the connection is closed as `taken` goes
    }
    if (entry) Serve(state, *entry);
    if (door.waiting.load() >= kMostWaiting) return;
  }
}

}  // namespace

AcceptingThreads::AcceptingThreads(std::shared_ptr<ServingState> state)
    : state_(std::move(state)) {}

AcceptingThreads::~AcceptingThreads() {
  Close();
}

core::Answer<> AcceptingThreads::Start(const std::vector<net::Socket*>& doors) {
  Close();
  session_ = std::make_shared<AcceptSession>(state_);
  for (net::Socket* socket : doors) session_->doors.emplace_back(socket);
  for (Door& door : session_->doors) {
    int failed = 0, started = 0;
    for (int i = 0; i < kFirstThreads; ++i) {
      failed = StartAt(session_, door);
      if (failed == 0) ++started;
    }
    if (started == 0) {
      Close();
      return core::Reason{std::error_code(failed, std::generic_category()).message()};
    }
  }
  return {};
}

void AcceptingThreads::Close() {
  if (!session_) return;
  AcceptSession& s = *session_;
  {
    core::MutexLock lock(s.pause_mutex);
    s.closing.store(true);
    s.pauses_end = true;
    s.pause_wake.notify_all();
  }
  for (Door& door : s.doors) door.socket->Shutdown();  // wakes every accept
  for (int n; (n = s.inside.load()) != 0;) s.inside.wait(n);
  session_.reset();
}

int AcceptingThreads::Waiting() const {
  if (!session_) return 0;
  int waiting = 0;
  for (const Door& door : session_->doors) waiting += door.waiting.load();
  return waiting;
}

}  // namespace intake
