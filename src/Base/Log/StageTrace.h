#pragma once
// Moments of a run on the monotonic clock, for benchmarks and diagnosis.
// With VELMORA_STAGE_TRACE naming a file, every log line and every moment
// named through TraceStage appends one UTF-8 line
//
//   <CLOCK_MONOTONIC nanoseconds> <text>
//
// so that a reader on the same machine can time the stages of a run more
// finely than the log's seconds. Without the setting nothing is written.

#include <string>

#include "Base/Text/String.h"

namespace zm::utils {

constexpr const char* kStageTraceVariable = "VELMORA_STAGE_TRACE";

void TraceStage(const std::string& text);
void TraceStage(const wchar_t* text);

}  // namespace zm::utils
