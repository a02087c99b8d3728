#pragma once
// Holds the test update service's answer to the first request a test picks
// until the test lets it go, so the asking program waits at a known point.
// The override waits on the service's thread: nothing else is answered
// meanwhile. Let go at the latest when the hold goes, so a failed assertion
// never leaves the service waiting.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "support/Servers/UpdateService.h"

namespace zm::testing {

class AnswerHold {
 public:
  AnswerHold() : released_(release_.get_future().share()) {}
  ~AnswerHold() { Release(); }
  AnswerHold(const AnswerHold&) = delete;
  AnswerHold& operator=(const AnswerHold&) = delete;

  // The override for UpdateService::SetOverride: the first request picks
  // answers true for waits, then the service answers it as its own.
  UpdateService::Override HoldFirst(std::function<bool(const ServiceRequest&)> picks) const {
    return [released = released_, held = held_, picks = std::move(picks)](
               const ServiceRequest& request) -> std::optional<ServiceReply> {
      if (!picks(request) || held->exchange(true)) return std::nullopt;
      released.wait();
      return std::nullopt;
    };
  }
  // The picked request has arrived (and waits until released).
  bool Holding() const { return held_->load(); }
  void Release() {
    if (!releasedOnce_) release_.set_value();
    releasedOnce_ = true;
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_;
  std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);
  bool releasedOnce_ = false;
};

}  // namespace zm::testing
