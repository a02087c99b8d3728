#pragma once
// An error of the update-information action, waiting to be shown, and its
// showing: either in the status line with the retry timer, or in the error
// box at once.

#include <cstdint>
#include <utility>

#include "Base/Text/String.h"
#include "Update/Notices/PageNotices.h"

class UpdateInfoError {
 public:
  enum Kind : std::int32_t {
    // This request failed; the next service URL may still answer.
    KIND_REQUEST = 0,
    // Already shown to the user; the action only fails.
    KIND_REPORTED = 1,
  };
  static constexpr std::uint32_t kDueAfterMs = 400;

  UpdateInfoError() = default;
  UpdateInfoError(zm::String errorMessage, zm::String errorTitle, bool retryAllowed)
      : message(std::move(errorMessage)), title(std::move(errorTitle)), retry(retryAllowed) {}
  UpdateInfoError(const UpdateInfoError&) = default;
  UpdateInfoError& operator=(const UpdateInfoError&) = default;
  // A copy that became pending at the given tick.
  UpdateInfoError(const UpdateInfoError& other, std::uint32_t tick) : UpdateInfoError(other) { time = tick; }

  static UpdateInfoError Reported() {
    UpdateInfoError error;
    error.kind = KIND_REPORTED;
    return error;
  }

  // More than 400 ms have passed since its time on the wrapping 32-bit tick
  // count.
  bool IsDue() const;

  const zm::String& GetMessage() const { return message; }
  bool IsRetryAllowed() const { return retry; }
  ProgressKind GetStatusKind() const { return statusKind; }

  Kind kind = KIND_REQUEST;
  zm::String message;
  zm::String title;
  ProgressKind statusKind = PROGRESS_KIND_ERROR;
  bool retry = true;
  std::uint32_t time = 0;
};

// The error in the status line with the attention icon; when a retry is
// allowed, the retry timer starts and the retry record names target unless
// it already names something.
void ShowUpdateInfoError(const UpdateInfoError& error, const zm::String& target);
// The cancelled state in the status line and the error box.
void ShowUpdateInfoFailure(const zm::String& title, const zm::String& message);
