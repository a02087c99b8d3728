#pragma once
// zm::Alert: the root of every typed event and error object. Long-running
// work posts alerts to queues; exceptions are alerts too.

#include <memory>

#include "Base/Text/String.h"

namespace zm {

class Alert;
using AlertPtr = std::shared_ptr<Alert>;

class Alert {
 public:
  static constexpr int kCategoryError = 1;
  static constexpr int kCategoryNotification = 4;

  explicit Alert(void* context = nullptr) : context_(context) {}
  Alert(const Alert&) = default;
  Alert& operator=(const Alert&) = delete;
  virtual ~Alert() = default;

  // The kind of alert or error.
  virtual const wchar_t* What() const = 0;
  // The details, formatted for the log.
  virtual String Message() const = 0;
  virtual int Category() const = 0;
  // A shared heap copy of the complete object.
  virtual AlertPtr Clone() const = 0;

  // The object the alert concerns; not owned.
  void* GetContext() const { return context_; }

 private:
  void* context_;
};

}  // namespace zm
