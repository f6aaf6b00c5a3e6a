#include "intake/message_server.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "net/socket_test_access.h"
#include "tests/fixtures/failing_thread_starts.h"
#include "tests/fixtures/ipv6_loopback.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/no_spare_descriptor.h"
#include "tests/intake/wire_client.h"

namespace intake {
namespace {

using namespace std::string_literals;
using intake_test::PumpFor;
using intake_test::PumpUntil;
using intake_test::WireClient;
using std::chrono::milliseconds;

const std::string kReply = "OK" + std::string(14, ' ');

// A server holding a port below the system's ephemeral range, for a test that frees it and
// expects another server to bind it next: a port the system picked would be of that range, and
// a connection of a test running beside this one may take it as its local port meanwhile.
std::unique_ptr<MessageServer> HolderOfAFreePort() {
  std::random_device seed;
  for (int i = 0; i < 100; ++i) {
    auto holder = std::make_unique<MessageServer>();
    holder->Port = static_cast<int32_t>(20000 + seed() % 12000);
    holder->Listen();
    if (holder->BoundPort() != 0) return holder;
  }
  return nullptr;
}

class MessageServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  void Start(MessageServer::Options options) {
    server_.reset();
    server_ = std::make_unique<MessageServer>(std::move(options));
    server_->OnMessages = [this](const std::vector<Message>& batch) {
      got_.insert(got_.end(), batch.begin(), batch.end());
      batches_.push_back(batch.size());
    };
    server_->Port = 0;
    server_->Listen();
    port_ = server_->BoundPort();
    ASSERT_NE(port_, 0);
  }

  bool WaitForMessages(size_t n) {
    return PumpUntil([&] { return got_.size() >= n; });
  }

  std::unique_ptr<MessageServer> server_;
  uint16_t port_ = 0;
  std::vector<Message> got_;
  std::vector<size_t> batches_;  // size of each batch handed over
};

// The committer here is the test: nothing is answered before it says the message is stored,
// nothing at all when it says it is not, and a stored one is handed over.
TEST_F(MessageServerTest, WithCommitsTheReplyWaitsForTheStoreAndFailsClosed) {
  std::atomic<int> waiting{0};
  server_->RequireCommit([&] { ++waiting; });
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored);
    got_.clear();
    waiting = 0;
    WireClient client(port_);
    client.Send("0001a0009http://x/");
    ASSERT_TRUE(PumpUntil([&] { return waiting > 0; }));
    EXPECT_EQ(client.Read(1, milliseconds(200)), "");  // not before the commit
    EXPECT_FALSE(client.Closed());
    HandOver::Uncommitted taken = server_->TakeUncommitted();
    ASSERT_EQ(taken.messages.size(), 1u);
    EXPECT_EQ(taken.messages[0].text, "http://x/");
    server_->Committed(taken.upto, stored);
    EXPECT_EQ(client.Read(kReply.size()), stored ? kReply : "");
    EXPECT_EQ(client.Closed(), !stored);
    client.Close();
    PumpFor(milliseconds(50));
    EXPECT_EQ(got_.size(), stored ? 1u : 0u);
  }
  // Once the committer is gone nothing is answered any more.
  server_->EndCommits();
  WireClient late(port_);
  late.Send("0001a0001y");
  EXPECT_EQ(late.Read(kReply.size()), "");
  EXPECT_TRUE(late.Closed());
}

// The exit's order: what a connection is still sending may finish within the grace, is stored
// and answered and handed over before Stop returns; afterwards nothing is accepted.
TEST_F(MessageServerTest, StopLetsAMessageUnderWayFinishAndHandsItOver) {
  WireClient slow(port_);
  slow.Send("0001a0009http");
  std::thread rest([&] {
    std::this_thread::sleep_for(milliseconds(200));
    slow.Send("://x/");
  });
  PumpFor(milliseconds(50));
  server_->Stop(milliseconds(1000));
  rest.join();
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_EQ(got_[0].text, "http://x/");
  EXPECT_EQ(slow.Read(kReply.size()), kReply);
  EXPECT_THROW(WireClient(port_).Read(1), std::runtime_error);
  EXPECT_FALSE(server_->Deliver({"a", "b"}));
}

TEST_F(MessageServerTest, AcceptedMessagesAndTheirReply) {
  const std::string twelve = "abcdefghijkl";
  const struct {
    std::string wire;
    bool shut_write;  // the sender half-closes after sending
    std::string from, msg;
  } cases[] = {
      {"0008password0009http://x/", false, "password", "http://x/"},
      {"0008Password0009http://x/", false, "Password", "http://x/"},
      {"0009password 0009http://x/", false, "password ", "http://x/"},
      {"00000003abc", false, "", "abc"},
      {"-0050003abc", false, "", "abc"},
      {"  12" + twelve + "0001z", false, twelve, "z"},
      {"+012" + twelve + "0001z", false, twelve, "z"},
      {"$00C" + twelve + "0001z", false, twelve, "z"},
      {"0x0C" + twelve + "0001z", false, twelve, "z"},
      {"12\0\0"s + twelve + "0001z", false, twelve, "z"},
      {"0001a0x0C" + twelve, false, "a", twelve},
      {"0001a0000", false, "a", ""},
      {"0001a0012hello\r\nworld", false, "a", "hello\r\nworld"},
      {"0003a\0b0002\xff\0"s, false, "a\0b"s, "\xff\0"s},
      {"0001a0005", true, "a", ""},  // closed before any byte of the text: empty text
  };
  for (const auto& c : cases) {
    got_.clear();
    WireClient client(port_);
    client.Send(c.wire);
    if (c.shut_write) client.ShutWrite();
    EXPECT_EQ(client.Read(kReply.size() + 1, milliseconds(c.shut_write ? 5000 : 100)), kReply)
        << c.wire;
    ASSERT_TRUE(WaitForMessages(1)) << c.wire;
    EXPECT_EQ(got_, (std::vector<Message>{{c.from, c.msg, "127.0.0.1"}})) << c.wire;
  }
}

TEST_F(MessageServerTest, BrokenMessagesCloseWithoutReply) {
  const struct {
    std::string wire;
    bool shut_write;
  } cases[] = {
      {"12  0003abc", false},
      {"abcd0003abc", false},
      {"    0003abc", false},
      {"\0\0\0\0"s, false},
      {"0001a12  ", false},
      {"0001aabcd", false},
      {"", true},
      {"00", true},
      {"0005", true},
      {"0005ab", true},
      {"0001a0005xy", true},
      {"0001a00", true},
  };
  for (const auto& c : cases) {
    WireClient client(port_);
    client.Send(c.wire);
    if (c.shut_write) client.ShutWrite();
    EXPECT_EQ(client.Read(kReply.size()), "") << c.wire;
    EXPECT_TRUE(client.Closed()) << c.wire;
  }
  PumpFor(milliseconds(50));
  EXPECT_TRUE(got_.empty());
  // The listener goes on serving.
  WireClient client(port_);
  client.Send("0001a0001b");
  EXPECT_EQ(client.Read(kReply.size()), kReply);
  ASSERT_TRUE(WaitForMessages(1));
  EXPECT_EQ(got_, (std::vector<Message>{{"a", "b", "127.0.0.1"}}));
}

TEST_F(MessageServerTest, SenderGoneBeforeTheReplyLeavesTheListenerServing) {
  for (int i = 0; i < 3; ++i) {
    WireClient gone(port_);
    gone.Send("0001a0001b");
  }
  WireClient client(port_);
  client.Send("0001c0001d");
  EXPECT_EQ(client.Read(kReply.size()), kReply);
  ASSERT_TRUE(WaitForMessages(1));
  client.Close();
  EXPECT_TRUE(PumpUntil([&] { return server_->OpenConnectionCount() == 0; }));
}

TEST_F(MessageServerTest, LongestTextIsTakenWhole) {
  const std::string text(9999, 'u');
  WireClient client(port_);
  client.Send("0006sender9999" + text);
  EXPECT_EQ(client.Read(kReply.size()), kReply);
  ASSERT_TRUE(WaitForMessages(1));
  EXPECT_EQ(got_, (std::vector<Message>{{"sender", text, "127.0.0.1"}}));
}

TEST_F(MessageServerTest, MessageSentOneByteAtATime) {
  const std::string wire = "0006sender0010http://a/b";
  WireClient client(port_);
  for (char c : wire) {
    client.Send(std::string(1, c));
    PumpFor(milliseconds(3));
  }
  EXPECT_EQ(client.Read(kReply.size()), kReply);
  ASSERT_TRUE(WaitForMessages(1));
  EXPECT_EQ(got_, (std::vector<Message>{{"sender", "http://a/b", "127.0.0.1"}}));
}

TEST_F(MessageServerTest, OnlyTheFirstMessageOfAConnectionIsServed) {
  WireClient client(port_);
  client.Send("0001a0001b0001c0001d");
  EXPECT_EQ(client.Read(kReply.size()), kReply);
  EXPECT_EQ(client.Read(1, milliseconds(300)), "");
  EXPECT_FALSE(client.Closed());
  EXPECT_EQ(got_, (std::vector<Message>{{"a", "b", "127.0.0.1"}}));
}

TEST_F(MessageServerTest, SenderClosesFirstUntilTheIdleLimit) {
  ListenerLimits limits = ListenerLimits::ForThisProcess();
  limits.close_wait = milliseconds(1000);
  server_->SetLimits(limits);
  WireClient client(port_);
  client.Send("0001a0001b");
  EXPECT_EQ(client.Read(kReply.size()), kReply);
  EXPECT_EQ(client.Read(1, milliseconds(500)), "");
  EXPECT_FALSE(client.Closed()) << "closed long before the idle limit";
  EXPECT_EQ(client.Read(1, milliseconds(3000)), "");
  EXPECT_TRUE(client.Closed()) << "still open well after the idle limit";
  EXPECT_TRUE(PumpUntil([&] { return server_->OpenConnectionCount() == 0; }));
}

TEST_F(MessageServerTest, SilentSenderDelaysNoOne) {
  WireClient silent(port_);
  ASSERT_TRUE(PumpUntil([&] { return server_->OpenConnectionCount() == 1; }));
  WireClient other(port_);
  other.Send("0001a0001b");
  EXPECT_EQ(other.Read(kReply.size()), kReply);
  ASSERT_TRUE(WaitForMessages(1));
  EXPECT_EQ(server_->OpenConnectionCount(), 2);
}

TEST_F(MessageServerTest, HandOversOfOneMomentAreOneBatchInOrder) {
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(std::make_unique<WireClient>(port_));
  ASSERT_TRUE(PumpUntil([&] { return server_->OpenConnectionCount() == 5; }));
  // Without pumping, so every hand-over waits for the one drain.
  for (size_t i = 0; i < clients.size(); ++i) {
    clients[i]->Send("0001" + std::to_string(i) + "0001x");
  }
  for (auto& c : clients) EXPECT_EQ(c->Read(kReply.size()), kReply);
  usleep(100 * 1000);
  ASSERT_TRUE(WaitForMessages(5));
  PumpFor(milliseconds(50));
  EXPECT_EQ(batches_, std::vector<size_t>{5});
  EXPECT_EQ(got_.size(), 5u);
}

TEST_F(MessageServerTest, SenderOrderHoldsWhenAThreadLagsAfterItsReply) {
  // The first connection's thread stalls between its reply and the hand-over, while the
  // sender, answered already, sends its next message on a new connection.
  MessageServer::Options options;
  options.after_reply_attempt = [](const std::string& msg) {
    if (msg == "first") usleep(300 * 1000);
  };
  Start(std::move(options));
  {
    WireClient first(port_);
    first.Send("0001a0005first");
    ASSERT_EQ(first.Read(kReply.size()), kReply);
  }
  {
    WireClient second(port_);
    second.Send("0001a0006second");
    ASSERT_EQ(second.Read(kReply.size()), kReply);
  }
  ASSERT_TRUE(WaitForMessages(2));
  EXPECT_EQ(got_,
            (std::vector<Message>{{"a", "first", "127.0.0.1"}, {"a", "second", "127.0.0.1"}}));
}

// An error on a connection's thread after its message took its place in the hand-over (a
// shortage) ends that connection alone: its place is dropped, so the messages after it are
// handed over in order, its entry goes, and the pool's threads serve the connections after it.
TEST_F(MessageServerTest, AConnectionThatFailsLeavesTheListenerServing) {
  MessageServer::Options options;
  options.after_reply_attempt = [](const std::string& msg) {
    if (msg == "no memory") throw std::bad_alloc();
    if (msg == "no descriptor") throw core::ELocalShortage("10024:Too many open files");
  };
  Start(std::move(options));
  for (const std::string text : {"no memory", "first", "no descriptor", "second", "third"}) {
    WireClient client(port_);
    client.Send(fixtures::SenderMessage("a", text));
    EXPECT_EQ(client.Read(kReply.size()), kReply) << text;  // it went out before the error
  }
  ASSERT_TRUE(WaitForMessages(3));
  EXPECT_EQ(got_, (std::vector<Message>{{"a", "first", "127.0.0.1"},
                                        {"a", "second", "127.0.0.1"},
                                        {"a", "third", "127.0.0.1"}}));
  EXPECT_TRUE(PumpUntil([&] { return server_->OpenConnectionCount() == 0; }));
}

TEST_F(MessageServerTest, ThousandConnectionsComeAndGo) {
  ListenerLimits limits = ListenerLimits::ForThisProcess();
  ASSERT_GE(limits.connections, 1001u);
  limits.per_address = limits.connections;  // from one address, side by side
  server_->SetLimits(limits);
  // A backlog of 1 drops the connects that outrun the listener's thread, each for a second.
  server_->Disconnect();
  server_->Backlog = 1024;
  server_->Listen();
  port_ = server_->BoundPort();
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < 1000; ++i) clients.push_back(std::make_unique<WireClient>(port_));
  ASSERT_TRUE(
      PumpUntil([&] { return server_->OpenConnectionCount() == 1000; }, milliseconds(10000)));
  WireClient client(port_);
  client.Send("0001a0001b");
  EXPECT_EQ(client.Read(kReply.size()), kReply);
  ASSERT_TRUE(WaitForMessages(1));
  client.Close();
  clients.clear();
  EXPECT_TRUE(PumpUntil([&] { return server_->OpenConnectionCount() == 0; }, milliseconds(10000)));
}

TEST_F(MessageServerTest, DestructorEndsOpenConnectionsAtOnce) {
  WireClient silent(port_);
  WireClient halfway(port_);
  halfway.Send("0005ab");
  WireClient served(port_);
  served.Send("0001a0001b");
  EXPECT_EQ(served.Read(kReply.size()), kReply);
  ASSERT_TRUE(PumpUntil([&] { return server_->OpenConnectionCount() == 3; }));
  server_.reset();
  for (WireClient* c : {&silent, &halfway, &served}) {
    EXPECT_EQ(c->Read(1, milliseconds(2000)), "");
    EXPECT_TRUE(c->Closed());
  }
}

TEST_F(MessageServerTest, PendingHandOversGoWithTheServer) {
  WireClient client(port_);
  client.Send("0001a0001b");
  EXPECT_EQ(client.Read(kReply.size()), kReply);
  usleep(50 * 1000);  // the hand-over is queued, its drain not yet run
  server_.reset();
  PumpFor(milliseconds(50));
  EXPECT_TRUE(got_.empty());
}

TEST_F(MessageServerTest, AcceptingResumesAfterDescriptorsRunOut) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's runtime frees a descriptor below the lowered limit";
#endif
  // The clients' descriptors exist before the limit drops. An accept that already waits holds
  // the descriptor it will give (the system takes it before it blocks), so the first accepting
  // threads may still take one each; the rest wait in the backlog until descriptors are back.
  server_->Disconnect();
  server_->Backlog = 16;
  server_->Listen();
  port_ = server_->BoundPort();
  ASSERT_NE(port_, 0);
  PumpFor(milliseconds(50));
  constexpr int kClients = 8;
  std::vector<net::Socket> opened(kClients);
  for (net::Socket& socket : opened) ASSERT_EQ(net::test_access::Open(socket), 0);
  std::optional<fixtures::NoSpareDescriptor> tight(std::in_place);
  std::vector<std::unique_ptr<WireClient>> clients;
  for (net::Socket& socket : opened) {
    clients.push_back(std::make_unique<WireClient>(port_, std::move(socket)));
    clients.back()->Send("0001a0001b");
  }
  PumpFor(milliseconds(250));
  const int live = server_->OpenConnectionCount();
  const size_t handed_over = got_.size();
  tight.reset();
  EXPECT_LT(live + static_cast<int>(handed_over), kClients)
      << "every connection was accepted although no descriptor was free";
  for (auto& client : clients) EXPECT_EQ(client->Read(kReply.size()), kReply);
  ASSERT_TRUE(WaitForMessages(kClients));
}

// Disconnect closes the door only: a connection taken before it is served to its end.
TEST_F(MessageServerTest, ConnectionsTakenBeforeADisconnectAreServed) {
  WireClient early(port_);
  ASSERT_TRUE(PumpUntil([&] { return server_->OpenConnectionCount() == 1; }));
  server_->Disconnect();
  EXPECT_THROW(WireClient{port_}, std::runtime_error);
  early.Send("0001a0001b");
  EXPECT_EQ(early.Read(kReply.size()), kReply);
  ASSERT_TRUE(WaitForMessages(1));
  EXPECT_EQ(got_, (std::vector<Message>{{"a", "b", "127.0.0.1"}}));
}

// Shortages met by the retries, while the port is held and as it frees, never fell the listener:
// a socket or a thread that cannot be had is one more retry, told with its reason (without
// IPv6, the one socket held takes the port, and accepts once descriptors are back). The thread that
// called Listen keeps its signals.
TEST(MessageServerPortTest, ShortagesAtTheRetriesAreRetries) {
  struct Shortage {
    virtual ~Shortage() = default;
  };
  struct NoDescriptor : Shortage {
    fixtures::NoSpareDescriptor tight;
  };
  struct NoThread : Shortage {
    fixtures::FailingThreadStarts failing;
  };
  const struct {
    const char* name;
    std::function<std::unique_ptr<Shortage>()> make;
    int error;  // the retry's reason; 0: it listens meanwhile
  } cases[] = {
      // ::1 beside 127.0.0.1 needs a socket more.
      {"descriptors", [] { return std::make_unique<NoDescriptor>(); }, net::HasIpv6() ? EMFILE : 0},
      {"threads", [] { return std::make_unique<NoThread>(); }, EAGAIN},
  };
  for (const auto& c : cases) {
    auto holder = HolderOfAFreePort();
    ASSERT_TRUE(holder);
    const uint16_t port = holder->BoundPort();
    MessageServer server;
    std::vector<std::string> told;
    server.OnState = [&](const ListenerState& s) {
      const char* kinds[] = {"listening", "retrying", "stopped"};
      told.push_back(std::string(kinds[static_cast<int>(s.kind)]) +
                     (s.reason.empty() ? "" : " " + s.reason));
    };
    std::vector<Message> got;
    server.OnMessages = [&](const std::vector<Message>& batch) {
      got.insert(got.end(), batch.begin(), batch.end());
    };
    server.Port = port;
    server.LoopbackOnly = true;
    server.Listen();
    std::unique_ptr<Shortage> shortage = c.make();
    PumpFor(milliseconds(2200));  // a retry while the port is held
    holder.reset();
    // What the holder gave back is short again.
    std::unique_ptr<Shortage> still = c.make();
    PumpFor(milliseconds(2200));  // and one as it frees
    const bool listened = server.BoundPort() != 0;
    still.reset();
    shortage.reset();
    EXPECT_EQ(listened, c.error == 0) << c.name;
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGTERM), 0) << c.name;
    ASSERT_TRUE(PumpUntil([&] { return server.BoundPort() == port; }, milliseconds(5000)))
        << c.name << ", told: " << ::testing::PrintToString(told);
    const std::string in_use = std::error_code(EADDRINUSE, std::generic_category()).message();
    std::vector<std::string> expected{"retrying " + in_use, "listening"};
    if (c.error != 0)
      expected.insert(expected.begin() + 1,
                      "retrying " + std::error_code(c.error, std::generic_category()).message());
    EXPECT_EQ(told, expected) << c.name;
    WireClient client(port);
    client.Send("0001a0001b");
    EXPECT_EQ(client.Read(kReply.size()), kReply) << c.name;
    EXPECT_TRUE(PumpUntil([&] { return got.size() == 1; })) << c.name;
  }
}

// Threads that cannot be started at Listen: nothing listens, and the retries take the port
// once threads can be had again.
TEST(MessageServerPortTest, NoThreadAtListenIsARetry) {
  MessageServer server;
  std::vector<ListenerState::Kind> told;
  server.OnState = [&](const ListenerState& s) { told.push_back(s.kind); };
  server.Port = fixtures::ClosedLoopbackPort();
  {
    const fixtures::FailingThreadStarts failing;
    server.Listen();
    EXPECT_EQ(server.BoundPort(), 0);
    EXPECT_FALSE(fixtures::LoopbackAccepts(static_cast<uint16_t>(server.Port)));
  }
  EXPECT_TRUE(PumpUntil([&] { return server.BoundPort() != 0; }, milliseconds(5000)));
  EXPECT_EQ(told, (std::vector<ListenerState::Kind>{ListenerState::Kind::kRetrying,
                                                    ListenerState::Kind::kListening}));
}

// Senders over IPv6 are served too, with the loopback binding and with all addresses, and their
// address is told as the system writes it.
TEST(MessageServerIpv6Test, SendersOverIpv6AreServed) {
  SKIP_WITHOUT_IPV6_LOOPBACK();
  for (const bool loopback_only : {true, false}) {
    MessageServer server;
    std::vector<Message> got;
    server.OnMessages = [&](const std::vector<Message>& batch) {
      got.insert(got.end(), batch.begin(), batch.end());
    };
    server.Port = 0;
    server.LoopbackOnly = loopback_only;
    server.Listen();
    const uint16_t port = server.BoundPort();
    ASSERT_NE(port, 0);
    std::string reply(16, '\0');
    net::Socket sender;
    ASSERT_EQ(sender.Connect(net::Address::Loopback(AF_INET6, port), milliseconds(2000)),
              net::Socket::ConnectResult::kConnected);
    sender.SendAll("0001a0001b", milliseconds(2000));
    reply.resize(sender.Read(reply.data(), reply.size(), milliseconds(5000)));
    EXPECT_EQ(reply, kReply) << loopback_only;
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; })) << loopback_only;
    EXPECT_EQ(got[0], (Message{"a", "b", "::1"})) << loopback_only;
  }
}

TEST(MessageServerCreateTest, NoSocketIsAnError) {
  std::make_unique<MessageServer>().reset();  // the open-files limit is raised once, here
  std::string text;
  {
    const fixtures::NoSpareDescriptor tight;
    try {
      MessageServer server;
    } catch (const core::Error& e) {
      text = e.what();
    }
  }
  EXPECT_EQ(text, "Initializaton of windows sockets failed");
}

TEST(MessageServerPortTest, PortOutsideRangeIsARangeError) {
  for (int32_t port : {65536, -1, 100000}) {
    MessageServer server;
    server.Port = port;
    try {
      server.Listen();
      ADD_FAILURE() << port << " was accepted";
    } catch (const core::ERangeError& e) {
      EXPECT_STREQ(e.what(), "Range check error");
    }
    EXPECT_EQ(server.BoundPort(), 0);
  }
}

TEST(MessageServerPortTest, PortHeldElsewhereIsIgnored) {
  MessageServer holder;
  holder.Port = 0;
  holder.Listen();
  ASSERT_NE(holder.BoundPort(), 0);
  MessageServer server;
  server.Port = holder.BoundPort();
  EXPECT_NO_THROW(server.Listen());
  EXPECT_EQ(server.BoundPort(), 0);
}

// The state is told once per change: the first failure, not every retry; the listening once
// the port is free; the stop.
TEST(MessageServerPortTest, StateIsToldOncePerChange) {
  auto holder = HolderOfAFreePort();
  ASSERT_TRUE(holder);
  const uint16_t port = holder->BoundPort();
  MessageServer server;
  std::vector<std::string> told;
  server.OnState = [&](const ListenerState& s) {
    const char* kinds[] = {"listening", "retrying", "stopped"};
    told.push_back(std::string(kinds[static_cast<int>(s.kind)]) + " " + s.address + ":" +
                   std::to_string(s.port) + (s.reason.empty() ? "" : " " + s.reason));
  };
  server.Port = port;
  server.LoopbackOnly = true;
  server.Listen();
  server.Listen();  // a second call while it retries tells nothing new
  const std::string where = "127.0.0.1:" + std::to_string(port);
  const std::string in_use = std::error_code(EADDRINUSE, std::generic_category()).message();
  EXPECT_EQ(told, std::vector<std::string>{"retrying " + where + " " + in_use});
  PumpFor(milliseconds(2200));  // one retry while the port is still held
  EXPECT_EQ(told.size(), 1u);
  holder.reset();
  EXPECT_TRUE(PumpUntil([&] { return told.size() == 2; }, milliseconds(5000)));
  server.Disconnect();
  server.Disconnect();  // stopped already
  EXPECT_EQ(told, (std::vector<std::string>{"retrying " + where + " " + in_use,
                                            "listening " + where, "stopped " + where}));
}

TEST(MessageServerPortTest, DisconnectStopsListeningAndListenStartsAgain) {
  MessageServer server;
  std::vector<Message> got;
  server.OnMessages = [&](const std::vector<Message>& batch) {
    got.insert(got.end(), batch.begin(), batch.end());
  };
  server.Port = 0;
  server.Listen();
  uint16_t first = server.BoundPort();
  ASSERT_NE(first, 0);
  server.Disconnect();
  EXPECT_EQ(server.BoundPort(), 0);
  EXPECT_THROW(WireClient{first}, std::runtime_error);
  server.Port = first;
  server.Listen();
  ASSERT_EQ(server.BoundPort(), first);
  WireClient client(first);
  client.Send("0001a0001b");
  EXPECT_EQ(client.Read(kReply.size()), kReply);
  EXPECT_TRUE(PumpUntil([&] { return got.size() == 1; }));
}

}  // namespace
}  // namespace intake
