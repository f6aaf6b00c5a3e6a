#include "settings/kept_store_writer.h"

#include <chrono>
#include <iterator>
#include <utility>

namespace settings {
namespace {

// While commits fail, queued edits are tried again this often (arrivals try at once).
constexpr auto kRetry = std::chrono::seconds(1);

}  // namespace

KeptStoreWriter::KeptStoreWriter(std::unique_ptr<KeptStore> store, StateSink on_state)
    : store_(std::move(store)),
      on_state_(std::move(on_state)),
      path_(store_->Path()),
      thread_([this] { Run(); }) {}

KeptStoreWriter::~KeptStoreWriter() {
  {
    core::MutexLock lock(mutex_);
    stopping_ = true;
    ++asked_;  // one last round for what waits
  }
  changed_.notify_all();
  thread_.join();
}

void KeptStoreWriter::SetArrivalSource(ArrivalSource source) {
  core::MutexLock lock(mutex_);
  source_ = std::move(source);
}

void KeptStoreWriter::Post(KeptEdit edit) {
  {
    core::MutexLock lock(mutex_);
    edits_.push_back(std::move(edit));
    ++asked_;
  }
  changed_.notify_all();
}

void KeptStoreWriter::ArrivalsWaiting() {
  {
    core::MutexLock lock(mutex_);
    ++asked_;
  }
  changed_.notify_all();
}

void KeptStoreWriter::Flush() {
  core::MutexLock lock(mutex_);
  const uint64_t target = asked_;
  changed_.wait(mutex_, [&]() REQUIRES(mutex_) { return done_ >= target; });
}

void KeptStoreWriter::Run() {
  bool last_failed = false;
  for (;;) {
    std::vector<KeptEdit> edits;
    uint64_t asked = 0;
    {
      core::MutexLock lock(mutex_);
      auto asked_for = [&]() REQUIRES(mutex_) { return asked_ > done_; };
      auto woken = [&]() REQUIRES(mutex_) { return asked_for() || stopping_; };
      if (failing_ && !edits_.empty())
        changed_.wait_for(mutex_, kRetry, woken);
      else
        changed_.wait(mutex_, woken);
      if (stopping_ && !asked_for() && (edits_.empty() || last_failed)) return;
      asked = asked_;
      edits.assign(std::make_move_iterator(edits_.begin()), std::make_move_iterator(edits_.end()));
      edits_.clear();
    }
    last_failed = !CommitRound(edits);
    {
      core::MutexLock lock(mutex_);
      // Not committed: first again, ahead of what came meanwhile.
      edits_.insert(edits_.begin(), std::make_move_iterator(edits.begin()),
                    std::make_move_iterator(edits.end()));
      done_ = asked;
    }
    changed_.notify_all();
  }
}

bool KeptStoreWriter::CommitRound(std::vector<KeptEdit>& edits) {
  ArrivalSource source;
  {
    core::MutexLock lock(mutex_);
    source = source_;
  }
  std::optional<Arrivals> arrivals = source ? source() : std::nullopt;
  if (edits.empty() && !arrivals) return true;
  static const std::vector<std::string> kNone;
  std::string why;
  const bool ok = store_->Commit(edits, arrivals ? arrivals->entries : kNone, why);
  if (arrivals && arrivals->settled) arrivals->settled(ok);
  if (ok) edits.clear();
  Tell(ok, why);
  return ok;
}

void KeptStoreWriter::Tell(bool ok, const std::string& why) {
  if (ok == !failing_) return;
  failing_ = !ok;
  if (on_state_) on_state_(ok ? std::string() : why);
}

}  // namespace settings
