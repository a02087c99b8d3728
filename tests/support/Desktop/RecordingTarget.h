#pragma once
// A message target that records what was posted to it. The record outlives
// the target, so a test can drop the target (the window is gone) and still
// look at what arrived.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Messages/MessageTarget.h"

namespace zm::testing {

struct PostedMessage {
  std::uint32_t message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
  bool operator==(const PostedMessage& other) const {
    return message == other.message && wparam == other.wparam && lparam == other.lparam;
  }
};

class MessageRecord {
 public:
  void Add(const PostedMessage& posted) {
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(posted);
    arrived_.notify_all();
  }
  // Waits (bounded, so a broken wake-up fails instead of hanging) until
  // count messages arrived; returns what arrived.
  std::vector<PostedMessage> WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    arrived_.wait_for(guard, std::chrono::seconds(20), [&] { return messages_.size() >= count; });
    return messages_;
  }
  std::vector<PostedMessage> Messages() {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<PostedMessage> messages_;
};

class RecordingTarget final : public platform::MessageTarget {
 public:
  explicit RecordingTarget(std::shared_ptr<MessageRecord> record) : record_(std::move(record)) {}
  bool Post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
    record_->Add({message, wparam, lparam});
    return true;
  }

 private:
  std::shared_ptr<MessageRecord> record_;
};

}  // namespace zm::testing
