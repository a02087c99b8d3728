// The launcher program in its check-only mode against the test update
// service on 127.0.0.1: the answer in the exit word, read through the exit
// channel, the lines of its own log, its end when a normal launcher of the
// same game starts, and what it has loaded when it asks.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Launcher/Page/LauncherViews.h"
#include "support/Processes/LauncherProcess.h"
#include "support/Processes/ProgramViews.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "support/Servers/AnswerHold.h"
#include "support/Servers/UpdateService.h"

namespace {

using zm::testing::Contains;
using zm::testing::LauncherProcess;
using zm::testing::UpdateService;
using zm::testing::UpdateServiceData;

// A port on 127.0.0.1 that refuses every connection: bound, never
// listening, held until the end.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/update"; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class CheckUpdatesModeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dataFolder_ = new zm::testing::TempFolder();
    zm::testing::UpdateServiceOptions options;
    options.game.size = 64 * 1024;
    options.fullInstalls = false;
    data_ = new UpdateServiceData(dataFolder_->path(), options);
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
    delete dataFolder_;
    dataFolder_ = nullptr;
  }

  CheckUpdatesModeTest() {
    std::filesystem::copy_file(LAUNCHER_PROGRAM, program_);
    ::chmod(program_.c_str(), 0755);
    zm::testing::LinkViewsBeside(LAUNCHER_PROGRAM, program_, kLauncherViewsModule);
  }

  // The game's parts at that version, asking the services at the addresses.
  void Configure(int version, const std::vector<std::string>& urls) const {
    const std::string text = zm::testing::DemoGame::VersionText(version);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><lang>en</lang><client_ver>" + text +
                      "</client_ver><content_ver>" + text + "</content_ver><patch_info_urls>";
    for (const std::string& url : urls) xml += "<item>" + url + "</item>";
    zm::testing::WriteBytes((folder_ / "SorvoLauncher.cfg").string(), xml + "</patch_info_urls></info>\n");
  }

  std::optional<std::uint32_t> Check(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "-check_updates");
    return LauncherProcess(program_, std::move(args)).Word();
  }
  std::wstring CheckLog() const {
    return zm::testing::ReadProgramLog(folder_ / "logs" / "SorvoLauncher_check_updates.log");
  }

  static zm::testing::TempFolder* dataFolder_;
  static UpdateServiceData* data_;
  zm::testing::TempFolder folder_;
  std::filesystem::path program_ = folder_ / "SorvoLauncher";
  UpdateService service_{*data_};
  zm::testing::ScopedEnvironment headless_{"VELMORA_PAGE_HOST", "headless"};
  // The check never needs a display.
  zm::testing::ScopedEnvironment noDisplay_{"DISPLAY", ""};
  zm::testing::ScopedEnvironment noWayland_{"WAYLAND_DISPLAY", ""};
};

zm::testing::TempFolder* CheckUpdatesModeTest::dataFolder_ = nullptr;
UpdateServiceData* CheckUpdatesModeTest::data_ = nullptr;

TEST_F(CheckUpdatesModeTest, TheAnswerBecomesTheExitWord) {
  ClosedPort closed;
  const int latest = data_->Options().game.versions;
  struct Case {
    const char* what;
    int version;
    std::vector<std::string> urls;
    std::uint32_t word;
    std::wstring line;
    std::wstring status;
  };
  const std::vector<Case> cases = {
      {"updates exist", 1, {service_.UpdateUrl()}, 0x010C8091u, L"Request complete. Updates exist.", L"updates exist"},
      {"up to date", latest, {service_.UpdateUrl()}, 0x01064091u, L"Request complete. Target is up to date.",
       L"up to date"},
      // The next address is asked when one does not answer.
      {"second address", latest, {closed.Url(), service_.UpdateUrl()}, 0x01064091u,
       L"Request complete. Target is up to date.", L"up to date"},
      {"no address answers", 1, {closed.Url(), closed.Url()}, 0x01190091u, L"http request failed.", L"check failed"},
      {"no address at all", 1, {}, 0x01190091u, L"Finish background checking updates", L"check failed"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::filesystem::remove_all(folder_ / "logs");
    Configure(test.version, test.urls);
    EXPECT_EQ(Check({"-protocol", "1"}), test.word);
    const std::wstring log = CheckLog();
    EXPECT_TRUE(Contains(log, L"Start \"SorvoLauncher\" params=\"-check_updates -protocol 1\"")) << log;
    EXPECT_TRUE(Contains(log, L"Start background checking updates...")) << log;
    EXPECT_TRUE(Contains(log, test.line)) << log;
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08x", test.word);
    EXPECT_TRUE(Contains(log, L"Finish background checking updates: Exit status: " + test.status + L". Code: " + code))
        << log;
    EXPECT_TRUE(Contains(log, L"Stop. Mode: check updates; Reason: operation finished; Code: 0x")) << log;
  }
  EXPECT_EQ(service_.CountRequests("/update?"), 3u);
  // The check takes no mutex and writes neither the launcher's log nor its
  // configuration.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "SorvoLauncher.log"));
  EXPECT_NE(zm::testing::ReadBytes((folder_ / "SorvoLauncher.cfg").string()).find("<client_ver>1.0</client_ver>"),
            std::string::npos);
}

TEST_F(CheckUpdatesModeTest, ANormalStartEndsRunningChecks) {
  // The service takes the question and never answers.
  service_.SetOverride([](const zm::testing::ServiceRequest& request) -> std::optional<zm::testing::ServiceReply> {
    if (request.Path() != "/update") return std::nullopt;
    zm::testing::ServiceReply reply;
    reply.stallAfter = 0;
    return reply;
  });
  Configure(1, {service_.UpdateUrl()});
  // Checks take no mutex: two run side by side.
  LauncherProcess check(program_, {"-check_updates", "-protocol", "1"});
  LauncherProcess other(program_, {"-check_updates", "-protocol", "1"});
  ASSERT_TRUE(zm::testing::WaitUntil([this] { return service_.CountRequests("/update?") == 2; }));

  LauncherProcess normal(program_, {});
  EXPECT_EQ(check.Word(), 0x0112C092u) << CheckLog();
  EXPECT_EQ(other.Word(), 0x0112C092u);
  ASSERT_TRUE(zm::testing::WaitForLauncherWindow(normal));
  // While a normal launcher runs, a check ends as soon as it has started.
  EXPECT_EQ(Check(), 0x0112C092u);
  normal.Terminate();
  EXPECT_EQ(normal.Word(), 0x01000008u);
  EXPECT_TRUE(Contains(CheckLog(), L"Stop. Mode: check updates; Reason: operation canceled; Code: 0x0112C092"));
}

TEST_F(CheckUpdatesModeTest, TheCheckAsksWithoutTheWindowOrBusLibraries) {
  // The service holds the question until the test has read what the
  // asking process has mapped.
  zm::testing::AnswerHold hold;
  service_.SetOverride(hold.HoldFirst([](const zm::testing::ServiceRequest& request) {
    return request.Path() == "/update";
  }));
  Configure(1, {service_.UpdateUrl()});
  // With a display and the page host of the desktop: nothing but the mode
  // keeps the views away.
  zm::testing::ScopedEnvironment desktop("VELMORA_PAGE_HOST", "desktop");
  zm::testing::ScopedEnvironment display("DISPLAY", ":99");
  LauncherProcess check(program_, {"-check_updates", "-protocol", "1"});
  ASSERT_TRUE(zm::testing::WaitUntil([&hold] { return hold.Holding(); }));

  const std::string maps = zm::testing::ReadBytes("/proc/" + std::to_string(check.pid()) + "/maps");
  EXPECT_NE(maps.find("libcurl"), std::string::npos) << maps;
  for (const char* library : zm::testing::kWindowLibraries) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " in\n" << maps;
  }
  // Nor GIO: the check reaches no bus.
  EXPECT_EQ(maps.find("libgio-2.0"), std::string::npos) << maps;
  EXPECT_TRUE(std::filesystem::exists(program_.parent_path() / kLauncherViewsModule));
  hold.Release();
  EXPECT_EQ(check.Word(), 0x010C8091u) << CheckLog();
}

TEST_F(CheckUpdatesModeTest, AStartThatCannotCheckEndsBeforeAsking) {
  Configure(1, {service_.UpdateUrl()});
  // Another protocol than 1: after the start information.
  EXPECT_EQ(Check({"-protocol", "2"}), 0x01000093u);
  EXPECT_TRUE(Contains(CheckLog(), L"Start \"SorvoLauncher\" params=\"-check_updates -protocol 2\""));
  EXPECT_TRUE(Contains(CheckLog(), L"Stop. Mode: check updates; Reason: operation has invalid specification"));

  // A configuration that cannot be read.
  std::filesystem::remove(folder_ / "SorvoLauncher.cfg");
  std::filesystem::create_symlink(folder_ / "gone.cfg", folder_ / "SorvoLauncher.cfg");
  EXPECT_EQ(Check(), 0x01000089u);
  EXPECT_TRUE(Contains(CheckLog(), L"Configuration file loading failed."));
  EXPECT_TRUE(Contains(CheckLog(), L"Stop. Mode: check updates; Reason: fail during initialization; Code: 0x01000089"));
  EXPECT_EQ(service_.CountRequests("/update"), 0u);
}

}  // namespace
