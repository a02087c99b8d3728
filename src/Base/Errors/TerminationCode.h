#pragma once
// The launcher's exit code: why it ended (reason), in which mode another
// program started it (mode), and the result of that mode's operation, in one
// 32-bit word. The tray updater decodes the same word, so the layout, the
// validity rule and the texts are an interface between the two programs.

#include <cstdint>

#include "Base/Text/FixedText.h"
#include "Base/Text/String.h"

namespace zm::utils {

enum CloseReason : std::uint32_t {
  CR_UNSPECIFIED = 0,
  CR_UNKNOWN = 1,
  CR_SELF_RESTART = 2,
  CR_USER_CLOSED = 3,
  CR_USER_STARTED_GAME = 4,
  CR_IDLE_SHUTDOWN = 5,
  CR_CLOSE_AFTER_UNHANDLED_EXCEPTION = 6,
  CR_RESTART_AFTER_UNHANDLED_EXCEPTION = 7,
  CR_PROCESS_TERMINATED = 8,
  CR_FAIL_DURING_INITIALIZATION = 9,
  CR_OTHER_APP_IS_RUNNING = 16,
  CR_OPERATION_FINISHED = 17,
  CR_OPERATION_CANCELED = 18,
  CR_OPERATION_HAS_INVALID_SPECIFICATION = 19,
};

enum CallerMode : std::uint32_t {
  CM_UNSPECIFIED = 0,
  CM_UNKNOWN = 1,
  CM_CHECK_UPDATES = 2,
  CM_BACKGROUND = 3,
  CM_OPEN_PORTS = 4,
};

// Operation results of the check-updates mode.
constexpr std::uint32_t kCheckResultUpToDate = 100;
constexpr std::uint32_t kCheckResultUpdatesExist = 200;
constexpr std::uint32_t kCheckResultStarted = 300;
constexpr std::uint32_t kCheckResultFailed = 400;

class TerminationCode {
 public:
  using Text = FixedText<160>;

  TerminationCode() = default;
  explicit TerminationCode(std::uint32_t reason) { Init(CM_UNSPECIFIED, reason); }

  void Init(std::uint32_t mode, std::uint32_t reason) {
    word_ = 0;
    SetMarker(1);
    SetReason(reason);
    SetMode(mode);
  }

  void SetReason(std::uint32_t value) { word_ = (word_ & ~0x3Fu) | (value & 0x3Fu); }
  void SetMode(std::uint32_t value) { word_ = (word_ & ~0xFC0u) | ((value & 0x3Fu) << 6); }
  void SetResult(std::uint32_t value) { word_ = (word_ & ~0xFFF000u) | ((value & 0xFFFu) << 12); }
  void SetMarker(std::uint32_t value) { word_ = (word_ & 0x00FFFFFFu) | ((value & 0xFFu) << 24); }

  // 1 ("unknown") for an invalid word or a value without a meaning.
  std::uint32_t GetReason() const {
    const std::uint32_t reason = word_ & 0x3Fu;
    return IsValid() && reason < 20 ? reason : CR_UNKNOWN;
  }
  std::uint32_t GetMode() const {
    const std::uint32_t mode = (word_ >> 6) & 0x3Fu;
    return IsValid() && mode < 5 ? mode : CM_UNKNOWN;
  }
  std::uint32_t GetResult() const { return (word_ >> 12) & 0xFFFu; }
  std::uint32_t GetMarker() const { return word_ >> 24; }

  std::uint32_t Normalized() const { return word_ == 0 || GetMarker() == 1 ? word_ : 1u; }
  bool IsValid() const { return word_ == Normalized(); }

  String ToString() const { return String(ToText().c_str()); }
  // The same text without allocating, for the crash path.
  Text ToText() const;

  std::uint32_t GetCode() const { return word_; }
  void SetCode(std::uint32_t word) { word_ = word; }

 private:
  std::uint32_t word_ = 0;
};

const wchar_t* CloseReasonText(std::uint32_t reason);
const wchar_t* CallerModeText(std::uint32_t mode);
String GetCloseReasonName(std::uint32_t reason);
String GetCallerModeName(std::uint32_t mode);
// The command-line switch of a mode: empty for 0, "unknown" without a switch.
String GetCallerModeSwitch(std::uint32_t mode);

}  // namespace zm::utils
