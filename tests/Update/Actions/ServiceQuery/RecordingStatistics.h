/*
 * Turns each reported event into a short text line and keeps the lines in order of arrival, so a
 * test can compare a whole sequence with one list. The constructor installs the object through
 * SetForTesting and the destructor uninstalls it, so one instance at a time should exist, living
 * longer than the code that reports to it.
 */
#pragma once
// Stands in for the statistics collector behind the update-information
// action and records what it was told.

#include <mutex>
#include <string>
#include <vector>

#include "Update/Actions/ServiceQuery/UpdateInfoStatistics.h"

namespace zm::testing {

class RecordingStatistics final : public UpdateInfoStatistics {
 public:
  RecordingStatistics() { UpdateInfoStatistics::SetForTesting(this); }
  ~RecordingStatistics() override { UpdateInfoStatistics::SetForTesting(nullptr); }
  // A copy would not be the installed object, yet its destructor would uninstall the original.
  RecordingStatistics(const RecordingStatistics&) = delete;
  RecordingStatistics& operator=(const RecordingStatistics&) = delete;

  String GetInstallationIdText() override { return installationId; }
  void SetStatisticsUrl(const std::string& url) override { Add(L"url " + String(url.c_str())); }
  void OnUpdateRequested() override { Add(L"requested"); }
  void MarkInterrupted() override { Add(L"interrupted"); }
  void SetVersionsAndLanguage(const String& language, const String& from, const String& to) override {
    Add(String::Format(L"versions %s %s %s", language, from, to));
  }
  void MarkPartInterrupted(std::int32_t code) override { Add(String::Format(L"part interrupted %d", code)); }

  // Returns a copy made under the lock, so the caller can go through it while further events
  // arrive.
  std::vector<String> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }

  // Goes into the request address; a test that needs another id sets it before the address is
  // built.
  String installationId = L"0123456789ABCDEF0123456789ABCDEF01234567";

 private:
  void Add(const String& call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(call);
  }

  std::mutex lock_;
  std::vector<String> calls_;
};

}  // namespace zm::testing
