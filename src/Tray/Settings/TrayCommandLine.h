#pragma once
// The one request every tray instance is started with: its command line,
// "-protocol 1 -command <word>" and optional caller, mode and time-out
// options, as the launcher and the host hand-over write it and as start-up
// reads it before sending it on to the host.

#include <cstdint>

#include "Base/Text/String.h"

struct TrayRequest {
  std::int32_t protocol = 0;
  zm::String command;
  std::uint32_t callerPid = 0;
  // zm::utils::CallerMode
  std::uint32_t callerMode = 0;
  // Seconds; never negative once parsed.
  std::int32_t forceTimeout = 0;
  bool upgraded = false;
  // Protocol 1 and the command "shutdown".
  bool shutdownRequested = false;
};

// Reads the request from the whole command line (the program's arguments
// joined by single blanks). A command line without any option stands for
// "-protocol 1 -command sync". Each refusal is logged as an error and ends
// the reading; fields stored until then stay. Also records in the tray
// settings whether the request came without a caller. Unknown options are
// only a warning.
bool ParseTrayCommandLine(const wchar_t* commandLine, TrayRequest& request);

// One of the seven command words of protocol 1 (exact, with case).
bool IsTrayCommandWord(const zm::String& word);
