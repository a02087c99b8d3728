/*
 * Lets a test run an install action against real files in a scratch game folder while the outcome
 * of each decode is scripted. A test writes patch files, hands the action the library from the
 * fixture, steps it to its end and then looks at the game files, recorded decodes, leftover alerts
 * and page lines. The fake's state is guarded by one mutex, because a decode may be waiting on one
 * thread while another asks for progress or cancels. The fake belongs to the fixture, so an action
 * using it must not outlive the test.
 */
#pragma once
// What the install action's tests share: a diff library whose answers the
// test scripts, a recorder in place of the statistics collector, and a game
// folder with unpacked patch folders and the localised texts loaded.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/Files/Checksum.h"
#include "Engines/Keldiff/Keldiff.h"
#include "Update/Actions/Install/ActionInstall.h"
#include "Update/Actions/Install/Plugins/InstallStatistics.h"
#include "Update/Actions/Install/Plugins/TestPlugins.h"
#include "support/LocalizedTexts.h"
#include "support/Desktop/PageRecord.h"

namespace zm::testing {

// Decodes by copying the diff's bytes to the output (a ".kelfc" is renamed,
// as the real library does), unless the script says otherwise.
class FakeDiffLibrary final : public keldiff::keldiffInterface {
 public:
  FakeDiffLibrary() = default;
  // Library() hands out this object's address, so a copy would be scripted and read apart from the
  // one in use.
  FakeDiffLibrary(const FakeDiffLibrary&) = delete;
  FakeDiffLibrary& operator=(const FakeDiffLibrary&) = delete;
  ~FakeDiffLibrary() = default;

  // Codes the next decodes return, in turn; then every decode succeeds.
  void Script(std::deque<int> codes) {
    std::lock_guard<std::mutex> guard(lock_);
    // Replaces any codes still waiting. A 0 holds a place for a success: {0, 202} lets the first
    // decode write its output and fails the second with 202.
    codes_ = std::move(codes);
  }
  // The next decode throws this text.
  void ThrowNext(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    throwText_ = text;
  }
  // Decodes wait for a cancel, then answer 1; percent is their progress.
  void BlockUntilCancelled(int percent) {
    std::lock_guard<std::mutex> guard(lock_);
    // Stays on for the life of the object, so after one cancel the later decodes return 1 without
    // waiting.
    block_ = true;
    percent_ = percent;
  }
  bool WaitForBlockedDecode() {
    std::unique_lock<std::mutex> guard(lock_);
    // The time limit turns a decode that never starts into a false result instead of a hang. The
    // flag is not cleared, so a call after the decode has ended still returns true.
    return changed_.wait_for(guard, std::chrono::seconds(30), [this] { return blocked_; });
  }

  // "<source>|<target>|<diff>" per decode.
  std::vector<std::wstring> Decodes() {
    std::lock_guard<std::mutex> guard(lock_);
    return decodes_;
  }
  bool WasCancelled() {
    std::lock_guard<std::mutex> guard(lock_);
    return cancelled_;
  }

  void SetLibraryFolder(const wchar_t*) override {}
  int Encode(const wchar_t*, const wchar_t*, const wchar_t*, int, unsigned, int, int) override { return 509; }
  int EncodeDefault(const wchar_t*, const wchar_t*, const wchar_t*) override { return 509; }
  int Decode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int) override {
    return DecodeQuiet(source, target, diff);
  }
  int DecodeQuiet(const wchar_t* source, const wchar_t* target, const wchar_t* diff) override {
    std::unique_lock<std::mutex> guard(lock_);
    // Recorded before the script is consulted, so decodes that throw, block or fail are listed
    // too.
    decodes_.push_back(std::wstring(source) + L"|" + target + L"|" + diff);
    if (throwText_) {
      // Copied first because the reset destroys the stored text; clearing it makes the throw
      // happen once. A throw comes before blocking and codes, and uses up no code.
      const std::string text = *throwText_;
      throwText_.reset();
      throw std::runtime_error(text);
    }
    if (block_) {
      running_ = true;
      blocked_ = true;
      changed_.notify_all();
      // Waiting gives up the lock, which lets GetProgress and Cancel in from another thread. The
      // condition also covers a cancel that came before the decode.
      changed_.wait(guard, [this] { return cancelled_; });
      running_ = false;
      return 1;
    }
    if (!codes_.empty()) {
      const int code = codes_.front();
      codes_.pop_front();
      if (code != 0) return code;
    }
    const String from(diff);
    const std::filesystem::path output(String(target).ToUtf8());
    // The length test keeps the subtraction from wrapping on short names. "a.kelfc" has 7
    // characters and is renamed, so the diff is gone afterwards; other diffs are copied and stay.
    if (from.size() > 6 && from.substr(from.size() - 6) == L".kelfc") {
      std::filesystem::rename(from.ToUtf8(), output);
    } else {
      std::filesystem::copy_file(from.ToUtf8(), output, std::filesystem::copy_options::overwrite_existing);
    }
    return 0;
  }
  bool GetProgress(int* percent) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Progress exists only while a decode is blocked; otherwise the caller's value is left
    // untouched.
    if (!running_) return false;
    *percent = percent_;
    return true;
  }
  void Cancel() override {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
    changed_.notify_all();
  }
  void GetErrorText(int code, wchar_t* buffer, int* length) override {
    const std::wstring text = L"fake error " + std::to_wstring(code);
    // A null buffer asks for the size, terminator included. For code 202 the text "fake error 202"
    // has 14 characters, so 15 is reported, and a second call with 15 puts the terminator at index
    // 14.
    if (!buffer) {
      *length = static_cast<int>(text.size()) + 1;
      return;
    }
    // A shorter buffer truncates: length 5 gives "fake" and a terminator. The length must be at
    // least 1.
    text.copy(buffer, static_cast<std::size_t>(*length - 1));
    buffer[std::min<std::size_t>(text.size(), static_cast<std::size_t>(*length - 1))] = L'\0';
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<int> codes_;
  std::optional<std::string> throwText_;
  std::vector<std::wstring> decodes_;
  bool block_ = false;
  bool blocked_ = false;
  bool running_ = false;
  bool cancelled_ = false;
  int percent_ = 0;
};

// Adler-32 of bytes as the diff names write it.
inline std::string AdlerHex(const std::string& bytes) {
  char text[16];
  // Padded to eight upper-case digits, so the bytes "a" give 00620062.
  std::snprintf(text, sizeof text, "%08X", utils::Adler32(utils::kAdler32Initial, bytes.data(), bytes.size()));
  return text;
}

class InstallTest : public PluginTest {
 protected:
  void SetUp() override {
    // The base goes first, as the game folder used below has to be set by then.
    PluginTest::SetUp();
    LoadBuiltInTexts();
    std::filesystem::create_directories(folder_ / "UpdatesData" / "temp");
  }

  // An unpacked patch folder of the part "client".
  std::filesystem::path Patch(const std::string& name = "patch1") const {
    // Only builds the path; Write creates the folders.
    return folder_ / "UpdatesData" / "client" / name;
  }
  String PatchFolder(const std::string& name = "patch1") const { return String((Patch(name).string() + "/").c_str()); }
  static void Write(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    WriteBytes(file.string(), bytes);
  }
  std::string GameBytes(const std::string& name) const { return ReadBytes(Game(name).string()); }
  // A service file listing the names.
  void ServiceFile(const std::string& patch, const std::vector<std::string>& names) const {
    std::string xml = "<?xml version=\"1.0\"?><patch_service_info><files_to_delete>";
    // Names go in unescaped, so they must not contain XML's special characters.
    for (const std::string& name : names) xml += "<file>" + name + "</file>";
    Write(Patch(patch) / "_service" / "service.xml", xml + "</files_to_delete></patch_service_info>");
  }

  // The action over the fake library; release is recorded.
  ActionInstall::DiffLibrary Library() {
    // Starts from the defaults so that only creation and release are replaced. Each creation
    // returns the same fixture member, and release just counts, deleting nothing.
    ActionInstall::DiffLibrary library = ActionInstall::DiffLibrary::Default();
    library.create = [this] { return static_cast<keldiff::keldiffInterface*>(&diffs_); };
    library.release = [this](keldiff::keldiffInterface* object) {
      EXPECT_EQ(object, &diffs_);
      ++released_;
    };
    return library;
  }

  // Steps until done; false when it never ended.
  static bool RunToEnd(ActionInstall& action) {
    // The step limit makes an action that never finishes fail the test rather than hang it.
    for (int step = 0; step < 200000 && !action.IsDone(); ++step) action.Step();
    return action.IsDone();
  }
  // The kinds of the alerts still queued.
  static std::vector<std::wstring> Remaining(Action& action) {
    // Empties the queue as it reads, so a second call lists only alerts posted since.
    std::vector<std::wstring> kinds;
    while (AlertPtr alert = action.PopAlert()) kinds.emplace_back(alert->What());
    return kinds;
  }
  static std::wstring Button(int type) {
    return L"#" + std::to_wstring(ZM_ON_SET_PROGRESSBUTTON_EVT) + L" " + std::to_wstring(type) + L" 0";
  }
  static std::wstring LaunchEnabled(bool enabled) {
    return L"#" + std::to_wstring(ZM_ON_SET_LAUNCHBUTTON_ENABLED_EVT) + L" " + (enabled ? L"1" : L"0") + L" 0";
  }
  static bool Has(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static bool HasPrefix(const std::vector<std::wstring>& lines, const std::wstring& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&prefix](const std::wstring& line) { return line.compare(0, prefix.size(), prefix) == 0; });
  }
  // Tests only that the option is present, whatever its value.
  bool IntegrityMarked() { return Config()->settings.GetOptions().Contains(L"integrity_client"); }

  FakeDiffLibrary diffs_;
  int released_ = 0;
  PageRecord page_;
};

}  // namespace zm::testing
