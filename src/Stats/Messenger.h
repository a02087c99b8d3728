#pragma once
// A sender of statistics events: one per event kind, each with the base URL
// its events' texts are appended to.

#include <string>

namespace stats {

class IMessenger {
 public:
  IMessenger() = default;
  IMessenger(const IMessenger&) = delete;
  IMessenger& operator=(const IMessenger&) = delete;
  virtual ~IMessenger() = default;

  virtual void SetBaseUrl(const std::string& url) = 0;
  // suffix: an event's text. Never waits for the network.
  virtual void Send(const std::string& suffix) = 0;
};

}  // namespace stats
