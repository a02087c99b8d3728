#pragma once
// Stands in for the launcher's main window in tests of update work: records
// what the page notices posted, as readable lines, and frees each text
// block as the window's handlers would.
//
//   "icon 133", "progress 0 |", "status 4 <text>", "box <title>|<text>",
//   "dyncont <url>", "retry timer", "shutdown timer 2", "#<id> <w> <l>".

#include <memory>
#include <string>
#include <vector>

#include "Platform/Messages/MessageText.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"
#include "support/Desktop/RecordingTarget.h"

namespace zm::testing {

class PageRecord {
 public:
  PageRecord() { SetApplicationMainWindow(window_); }
  ~PageRecord() {
    SetApplicationMainWindow({});
    Take();
  }
  PageRecord(const PageRecord&) = delete;
  PageRecord& operator=(const PageRecord&) = delete;

  // What arrived since the last call.
  std::vector<std::wstring> Take() {
    const std::vector<PostedMessage> messages = record_->Messages();
    std::vector<std::wstring> lines;
    for (std::size_t i = taken_; i < messages.size(); ++i) lines.push_back(Describe(messages[i]));
    taken_ = messages.size();
    return lines;
  }

 private:
  static std::wstring Describe(const PostedMessage& posted) {
    const auto* block = reinterpret_cast<const wchar_t*>(posted.wparam);
    std::wstring line;
    if (posted.message == ZM_ON_SET_STATUS_MSG_EVT) {
      line = L"status " + std::to_wstring(posted.lparam) + L" " + block;
    } else if (posted.message == ZM_ON_SET_PROGRESSBAR_EVT) {
      line = L"progress " + std::to_wstring(posted.lparam) + L" " + platform::PackedMessageText(block, 0) + L"|" +
             platform::PackedMessageText(block, 1);
    } else if (posted.message == ZM_ON_SHOW_MESSAGEBOX) {
      line = std::wstring(L"box ") + platform::PackedMessageText(block, 0) + L"|" + platform::PackedMessageText(block, 1);
    } else if (posted.message == ZM_ON_SET_DYNCONT_EVT) {
      line = std::wstring(L"dyncont ") + block;
    } else {
      block = nullptr;
      if (posted.message == ZM_ON_SET_APPLICATION_ICON) {
        line = L"icon " + std::to_wstring(posted.wparam);
      } else if (posted.message == ZM_ON_RESTART_RETRY_TIMER) {
        line = L"retry timer";
      } else if (posted.message == ZM_ON_MODIFY_SHUTDOWN_TIMER) {
        line = L"shutdown timer " + std::to_wstring(posted.wparam);
      } else {
        line = L"#" + std::to_wstring(posted.message) + L" " + std::to_wstring(posted.wparam) + L" " +
               std::to_wstring(posted.lparam);
      }
    }
    platform::FreeMessageText(block);
    return line;
  }

  std::shared_ptr<MessageRecord> record_ = std::make_shared<MessageRecord>();
  std::shared_ptr<platform::MessageTarget> window_ = std::make_shared<RecordingTarget>(record_);
  std::size_t taken_ = 0;
};

}  // namespace zm::testing
