/*
 * Puts the engine's fixed prefix before a message and logs it as a warning; the caller still has
 * to handle the failure itself.
 */
#include "Engines/Archive/ExtractionLog.h"

#include "Base/Log/Log.h"

namespace zm::archive {

void LogInternalError(const String& text) {
  utils::WriteLog(utils::LOG_WARNING, String::Format(L"Internal extraction error: %s", text));
}

}  // namespace zm::archive
