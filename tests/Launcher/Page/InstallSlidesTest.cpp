// Install-mode slides: the version check against the installed version
// file, the working folder's length limit, and the rewrite of the slides'
// references into their own folder.

#include "Launcher/Page/InstallSlides.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/GlobalConfig.h"

namespace {

using zm::String;

// The install mode lives in the shared LauncherInfoSingle settings, and a failed check replaces it
// there with "unknown". A test therefore sets the mode again before each check it wants carried
// out in full.
class InstallSlidesTest : public zm::testing::GlobalConfigTest {
 protected:
  void SetMode(const wchar_t* mode) {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->settings.SetInstallMode(mode);
  }
  String Mode() {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    return config->settings.GetInstallMode();
  }
  void WriteVersion(const std::string& content) {
    std::filesystem::create_directories(folder_ / "install" / "common");
    // Opening the stream truncates the file, so each case replaces the text of the one before. The
    // temporary stream closes at the end of the statement, so the text is on disk before the check
    // reads it.
    std::ofstream(folder_ / "install" / "common" / "version.xml") << content;
  }
};

// Spaces around the number are accepted, while "7x" counts as no integer. A null logged text means
// that the log is not examined for that case, not that it must be empty.
TEST_F(InstallSlidesTest, OnlyVersionSevenIsCompatible) {
  struct Case {
    const char* content;
    bool compatible;
    const wchar_t* logged;
  } cases[] = {
      {"<?xml version=\"1.0\"?><version>7</version>", true, nullptr},
      {"<version> 7 </version>", true, nullptr},
      {"<version>6</version>", false, nullptr},
      {"<version>x</version>", false, L"Node /version is not integer in install/common/version.xml"},
      {"<version>7x</version>", false, L"Node /version is not integer in install/common/version.xml"},
      {"<other>7</other>", false, nullptr},
      {"<version>7", false, L"Error during install mode version file install/common/version.xml parsing."},
      {"", false, L"Error during install mode version file install/common/version.xml parsing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    log_.Clear();
    // A rejected case leaves the mode at "unknown", which the check refuses without looking at the
    // file. Without this line the case after a rejected one would fail for the wrong reason.
    SetMode(L"install/common/slides.htm");
    WriteVersion(c.content);
    EXPECT_EQ(impl::checkInstallModeCompatibility(), c.compatible);
    EXPECT_EQ(Mode(), c.compatible ? String(L"install/common/slides.htm") : String(L"unknown"));
    if (c.logged) {
      EXPECT_TRUE(log_.Has(c.logged));
    }
  }
}

TEST_F(InstallSlidesTest, MissingVersionFileAndUnknownPath) {
  SetMode(L"unknown");
  EXPECT_FALSE(impl::checkInstallModeCompatibility());
  SetMode(L"");
  EXPECT_FALSE(impl::checkInstallModeCompatibility());
  // Neither is looked at further.
  EXPECT_TRUE(log_.Lines().empty());
  SetMode(L"install/common/slides.htm");
  EXPECT_FALSE(impl::checkInstallModeCompatibility());
  EXPECT_EQ(Mode(), L"unknown");
  EXPECT_TRUE(log_.Has(L"Install mode slides version file install/common/version.xml is unavailable."));
  // A folder in place of version.xml makes the path exist without being readable as a file, and
  // the check must still refuse.
  std::filesystem::create_directories(folder_ / "install" / "common" / "version.xml");
  SetMode(L"install/common/slides.htm");
  EXPECT_FALSE(impl::checkInstallModeCompatibility());
}

TEST_F(InstallSlidesTest, WorkingFolderOf198CharactersIsTheLongestAllowed) {
  WriteVersion("<version>7</version>");
  for (const std::size_t length : {198u, 199u}) {
    SCOPED_TRACE(length);
    log_.Clear();
    String dir = String(folder_.path().c_str()) + L"/";
    // Pads the folder name to exactly the wanted length: with a path of 20 characters plus the
    // slash, 177 letters give 198. The subtraction is unsigned, so the temporary path and its
    // slash must not exceed 198 characters themselves.
    dir.append(length - dir.size(), L'd');
    zm::utils::LauncherPaths::Instance().GetPaths().SetWorkingDir(dir.c_str());
    SetMode(L"install/common/slides.htm");
    EXPECT_EQ(impl::checkInstallModeCompatibility(), length == 198);
    if (length == 199) {
      EXPECT_EQ(Mode(), L"unknown");
      EXPECT_TRUE(log_.Has(L"exceeds maximum for install mode slides (198). It is: 199."));
    }
  }
}

TEST(InstallSlidesRewriteTest, ReferencesPointIntoTheSlidesFolder) {
  // The file name is dropped, backslashes become slashes and the rest is percent-encoded by UTF-8
  // byte, so é gives %C3%A9. A drive path has no leading slash, hence two slashes after "file:"
  // here and three for "/opt".
  EXPECT_EQ(zm::utils::InstallSlidesBase(L"C:\\games\\sorvo\\install\\slides.htm"), L"file://C%3A/games/sorvo/install");
  EXPECT_EQ(zm::utils::InstallSlidesBase(L"/opt/my game/install/slides.htm"), L"file:///opt/my%20game/install");
  EXPECT_EQ(zm::utils::InstallSlidesBase(L"/opt/\"q\"$#?\u00e9/s.htm"), L"file:///opt/%22q%22%24%23%3F%C3%A9");
  // Without a separator there is no folder part to cut down to, so the name itself stays.
  EXPECT_EQ(zm::utils::InstallSlidesBase(L"slides.htm"), L"file://slides.htm");
  const String base = L"file:///opt/g";
  // A reference to "#" must stay in the page, so it gets no base. The rewrite does leave a space
  // after its equals sign, which HTML permits.
  EXPECT_EQ(zm::utils::RewriteInstallSlides(L"<img src=\"a.png\"><div style=\"background:url(b.png)\"></div>"
                                            L"<a href=\"c.htm\">c</a><a href=\"#\">top</a>",
                                            base),
            L"<img src=\"file:///opt/g/a.png\"><div style=\"background:url(file:///opt/g/b.png)\"></div>"
            L"<a href=\"file:///opt/g/c.htm\">c</a><a href= \"#\">top</a>");
  // Absolute addresses get the base as well.
  EXPECT_EQ(zm::utils::RewriteInstallSlides(L"src=\"http://x/y.png\"", base), L"src=\"file:///opt/g/http://x/y.png\"");
  // "$1" and "$&" have a meaning in regular expression replacement texts. A folder name containing
  // them must come through literally.
  EXPECT_EQ(zm::utils::RewriteInstallSlides(L"src=\"a\"", L"file:///a$1$&"), L"src=\"file:///a$1$&/a\"");
}

TEST_F(InstallSlidesTest, LoadReadsAndRewritesOrGivesNothing) {
  const auto page = folder_ / "install" / "common" / "slides.htm";
  std::filesystem::create_directories(page.parent_path());
  // The two bytes C3 A9 are é in UTF-8. The loaded text holds the decoded character, and the
  // reference itself is not percent-encoded, unlike the base put in front of it.
  std::ofstream(page) << "<div class=\"b-carousel\"><img src=\"s\xC3\xA9.png\"></div>";
  const String loaded = zm::utils::LoadInstallSlides(String(page.string().c_str()));
  EXPECT_EQ(loaded, L"<div class=\"b-carousel\"><img src=\"" + zm::utils::InstallSlidesBase(String(page.string().c_str())) +
                        L"/s\u00e9.png\"></div>");
  std::ofstream(page, std::ios::trunc).close();
  EXPECT_EQ(zm::utils::LoadInstallSlides(String(page.string().c_str())), L"");
  EXPECT_EQ(zm::utils::LoadInstallSlides(String((folder_ / "missing.htm").string().c_str())), L"");
  // Two lines over all three loads: the empty file and the missing one give an empty text and
  // leave a trace in the log.
  EXPECT_EQ(log_.Lines().size(), 2u);
}

}  // namespace
