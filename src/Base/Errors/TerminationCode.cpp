/*
 * Puts the fields of a process exit word into words for logs and command lines. CloseReasonText
 * and CallerModeText hold the wording; the String getters and ToText both draw on them, so a new
 * reason or mode needs its text in one place, and a mode also its switch in GetCallerModeSwitch.
 */
#include "Base/Errors/TerminationCode.h"

namespace zm::utils {

// Returns string literals, so the caller has nothing to free and the pointer stays valid.
const wchar_t* CloseReasonText(std::uint32_t reason) {
  switch (reason) {
    case CR_UNSPECIFIED: return L"unspecified";
    case CR_SELF_RESTART: return L"self restart";
    case CR_USER_CLOSED: return L"user closed";
    case CR_USER_STARTED_GAME: return L"user started game";
    case CR_IDLE_SHUTDOWN: return L"idle shutdown";
    case CR_CLOSE_AFTER_UNHANDLED_EXCEPTION: return L"close after unhandled exception occurred";
    case CR_RESTART_AFTER_UNHANDLED_EXCEPTION: return L"restart after unhandled exception occurred";
    case CR_PROCESS_TERMINATED: return L"process terminated";
    case CR_FAIL_DURING_INITIALIZATION: return L"fail during initialization";
    case CR_OTHER_APP_IS_RUNNING: return L"other app is running";
    case CR_OPERATION_FINISHED: return L"operation finished";
    case CR_OPERATION_CANCELED: return L"operation canceled";
    case CR_OPERATION_HAS_INVALID_SPECIFICATION: return L"operation has invalid specification";
    default: return L"unknown";
  }
}

const wchar_t* CallerModeText(std::uint32_t mode) {
  switch (mode) {
    case CM_UNSPECIFIED: return L"unspecified";
    case CM_CHECK_UPDATES: return L"check updates";
    case CM_BACKGROUND: return L"background";
    case CM_OPEN_PORTS: return L"open ports";
    default: return L"unknown";
  }
}

String GetCloseReasonName(std::uint32_t reason) { return CloseReasonText(reason); }

String GetCallerModeName(std::uint32_t mode) { return CallerModeText(mode); }

// An unspecified mode needs no switch and gives the empty text; a mode outside the list gives
// "unknown", without a dash.
String GetCallerModeSwitch(std::uint32_t mode) {
  switch (mode) {
    case CM_UNSPECIFIED: return String();
    case CM_CHECK_UPDATES: return L"-check_updates";
    case CM_BACKGROUND: return L"-background";
    case CM_OPEN_PORTS: return L"-openports";
    default: return L"unknown";
  }
}

TerminationCode::Text TerminationCode::ToText() const {
  Text text;
  // The fields of an invalid word are not interpreted; only its eight hex digits are shown.
  if (!IsValid()) {
    text.Append(L"Unexpected code: 0x").AppendHex(word_, 8);
    return text;
  }
  // A mode or reason of zero is left out. With both set, the text reads like "Mode: background;
  // Reason: idle shutdown; Code: 0x" and eight digits.
  if (const std::uint32_t mode = GetMode(); mode != 0) {
    text.Append(L"Mode: ").Append(CallerModeText(mode)).Append(L"; ");
  }
  if (const std::uint32_t reason = GetReason(); reason != 0) {
    text.Append(L"Reason: ").Append(CloseReasonText(reason)).Append(L"; ");
  }
  // The whole word closes the text, since its result field is not spelled out above.
  text.Append(L"Code: 0x").AppendHex(word_, 8);
  return text;
}

}  // namespace zm::utils
