/*
 * Decides what runs when a tray process crashes. The host first builds its message box caption as
 * plain bytes and then registers a filter that logs one line, shows the box and terminates. That
 * order matters, because the filter only reads the finished bytes.
 */
#include "Tray/Diagnostics/TrayCrashHandler.h"

#include "Base/Process/CrashHandling.h"
#include "Base/Log/Log.h"
#include "Base/Process/StartupRegistry.h"
#include "Base/Text/FixedText.h"
#include "Platform/Processes/MessageBox.h"

namespace {

// Made before any crash, so the filter needs no allocation.
char g_caption[128];

void PrepareCaption() {
  const std::string caption = zm::String::Format(L"%s - %s", zm::utils::kGameTitle, L"Critical Error").ToUtf8();
  // Leaves room for the closing zero: a caption of 200 bytes is cut to 127.
  const std::size_t length = std::min(caption.size(), sizeof g_caption - 1);
  caption.copy(g_caption, length);
  g_caption[length] = '\0';
}

}  // namespace

void InstallTrayCrashFilter() { zm::platform::InstallCrashFilter(zm::utils::OnUnhandledExceptionClose); }

void InstallHostCrashFilter() {
  PrepareCaption();
  zm::platform::InstallCrashFilter(TopLevelExceptionFilter);
}

void TopLevelExceptionFilter(const zm::platform::CrashInfo& info) {
  using zm::utils::FixedText;
  // Built in a local buffer, since a signal handler must not allocate.
  FixedText<256> line;
  line.Append(L"Unexpected exception: code=").Append(zm::utils::ExceptionCodeName(info.code));
  line.Append(L" flags=").AppendDecimal(info.flags).Append(L" addr=").AppendDecimal(info.address);
  zm::utils::WriteLogSignalSafe(zm::utils::LOG_ERROR, line.c_str());
  namespace mb = zm::platform::mb;
  zm::platform::ShowMessageBoxSignalSafe("An unhandled exception is occured.", g_caption, mb::MB_OK | mb::MB_ICONERROR);
  zm::utils::Terminate(zm::utils::TerminationCode(zm::utils::CR_CLOSE_AFTER_UNHANDLED_EXCEPTION));
}
