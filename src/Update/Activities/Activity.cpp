#include "Update/Activities/Activity.h"

#include <poll.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "Base/Errors/Exception.h"
#include "Platform/Messages/MessageIds.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Errors/SystemError.h"
#include "Platform/Processes/Thread.h"
#include "Update/Actions/Install/Plugins/UpdaterWindowChannel.h"
#include "Update/Notices/LauncherMessages.h"
#include "Base/Log/Log.h"

namespace {

// Waits up to ms for the event; true when it is set.
bool WaitEvent(const zm::platform::LocalEvent& event, int ms) {
  pollfd fd = {event.Descriptor(), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&fd, 1, ms);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

std::shared_ptr<zm::platform::LocalEvent> MakeEvent() {
  auto event = std::make_shared<zm::platform::LocalEvent>();
  zm::platform::SystemError error;
  if (!event->Create(&error)) ZM_THROW_SYS(error);
  return event;
}

}  // namespace

Activity::Activity() = default;

Activity::~Activity() { pvt_CloseThread(); }

bool Activity::Start() {
  if (running_) return true;
  if (!OnStart()) return false;
  // A run that ended by itself and was never stopped is collected first.
  pvt_CloseThread();
  std::shared_ptr<zm::platform::LocalEvent> stop = MakeEvent();
  std::shared_ptr<zm::platform::LocalEvent> ended = MakeEvent();
  running_ = true;
  try {
    thread_ = zm::platform::StartThread(&Activity::pvt_ThreadProc, this, stop, ended);
  } catch (const std::system_error& error) {
    running_ = false;
    ZM_THROW_SYS(zm::platform::SystemError::FromErrno(error.code().value()));
  }
  stopEvent_ = std::move(stop);
  endedEvent_ = std::move(ended);
  return true;
}

void Activity::Stop() {
  if (!running_ && HasWorkerEnded()) return;
  OnStopRequested();
  pvt_CloseThread();
  OnTerminated();
}

void Activity::pvt_ThreadProc(std::shared_ptr<zm::platform::LocalEvent> stop,
                              std::shared_ptr<zm::platform::LocalEvent> ended) {
  bool interrupted = false;
  for (;;) {
    if (WaitEvent(*stop, 1)) {
      interrupted = true;
      break;
    }
    // The thread's boundary: whatever a step lets through ends the job,
    // never the process.
    if (pvt_Guarded(L"step", [this] { return Step(); }, true)) break;
  }
  pvt_Guarded(L"stop", [this, interrupted] { OnStop(interrupted); return true; }, true);
  running_ = false;
  pvt_Guarded(L"finish", [this, interrupted] { OnFinished(interrupted); return true; }, true);
  ended->Set();
}

template <typename Call>
bool Activity::pvt_Guarded(const wchar_t* what, Call&& call, bool onError) noexcept {
  try {
    return call();
  } catch (const zm::Exception& error) {
    pvt_LogEscaped(what, zm::String::Format(L"%s, %s", error.What(), error.Message()));
  } catch (const std::exception& error) {
    pvt_LogEscaped(what, zm::String(error.what()));
  } catch (...) {
    pvt_LogEscaped(what, L"unknown exception");
  }
  return onError;
}

void Activity::pvt_LogEscaped(const wchar_t* what, const zm::String& text) noexcept {
  try {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, zm::String::Format(L"Activity %s failed: %s", what, text));
  } catch (...) {
  }
}

bool Activity::HasWorkerEnded() const { return !thread_.joinable() || !endedEvent_ || WaitEvent(*endedEvent_, 0); }

void Activity::pvt_CloseThread() {
  // Local copies: a close message served during the wait may stop this
  // activity again and close the thread before this call resumes.
  const std::shared_ptr<zm::platform::LocalEvent> stop = stopEvent_;
  const std::shared_ptr<zm::platform::LocalEvent> ended = endedEvent_;
  if (stop && ended && thread_.joinable()) {
    stop->Set();
    WaitServingMessages(ended->Descriptor());
    if (thread_.joinable()) thread_.join();
  }
  stopEvent_.reset();
  endedEvent_.reset();
  running_ = false;
}

void Activity::WaitServingMessages(int endedDescriptor) {
  // A failed wait ends the serving; the join that follows still waits.
  // Updater plug-ins winding down on the worker wait for their messages to
  // the window to be handled.
  zm::platform::WaitServingMessages(endedDescriptor, {WM_USER_UPDATER_REQUEST, WM_USER_UPDATER_DESTROY_WND,
                                                      zm::platform::kCloseMessage});
}
