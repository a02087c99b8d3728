#pragma once
// The job of the open-ports mode: the firewall rules of the launcher and
// the game, reported in the result word (mode 4, reason 17, the failing
// step and error class as the operation result).

#include "Base/Errors/TerminationCode.h"

// Writes its progress lines to the standard output (UTF-8).
zm::utils::TerminationCode RunOpenPortsJob();
