#include "settings/kept_lists_writer.h"

#include <exception>

#include "settings/kept_lists_file.h"

namespace settings {

KeptListsWriter::KeptListsWriter(FailureSink on_failure)
    : on_failure_(std::move(on_failure)), thread_([this] { Run(); }) {}

KeptListsWriter::~KeptListsWriter() {
  {
    core::MutexLock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void KeptListsWriter::Submit(Lists lists) {
  {
    core::MutexLock lock(mutex_);
    pending_ = std::move(lists);
  }
  changed_.notify_all();
}

void KeptListsWriter::Flush() {
  core::MutexLock lock(mutex_);
  changed_.wait(mutex_, [&]() REQUIRES(mutex_) { return !pending_ && !writing_; });
}

void KeptListsWriter::Run() {
  for (;;) {
    Lists lists;
    {
      core::MutexLock lock(mutex_);
      changed_.wait(mutex_, [&]() REQUIRES(mutex_) { return pending_ || stopping_; });
      if (!pending_) return;  // stopping, and everything is written
      lists = std::move(pending_);
      pending_ = nullptr;
      writing_ = true;
    }
    try {
      WriteKeptLists(lists());
      failing_ = false;
    } catch (const std::exception& e) {
      if (!failing_ && on_failure_) on_failure_(e.what());
      failing_ = true;
    }
    {
      core::MutexLock lock(mutex_);
      writing_ = false;
    }
    changed_.notify_all();
  }
}

}  // namespace settings
