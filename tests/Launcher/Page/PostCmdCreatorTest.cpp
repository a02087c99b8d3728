/*
 * Checks how a posted form body becomes a launcher command. Create takes the address and the body,
 * and gives a command only when the address starts with the launcher's pseudo-URL. A body without
 * a known command name still gives an object, with number -1 and whatever fields could be read.
 * The tables run through splitting, percent decoding, repeated names and values that are too long,
 * and the last tests cover the name lookup and the field access that a command offers.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Launcher/Page/LauncherPostCmdCreator.h"

namespace zm::http {
namespace {

using Fields = std::map<String, String>;

// Copied into a sorted map, so a whole result compares at once and the order of the fields in the
// body plays no part.
Fields FieldsOf(const PostCmd& command) { return Fields(command.fields.begin(), command.fields.end()); }

TEST(PostCmdCreatorTest, ParsesPostedBodies) {
  const struct {
    const char* body;
    std::int32_t command;
    Fields fields;
  } cases[] = {
      {"cmd=PCMD_ON_STARTDRAG&x=10&y=20", 7, {{L"cmd", L"PCMD_ON_STARTDRAG"}, {L"x", L"10"}, {L"y", L"20"}}},
      {"a=1&a=2", -1, {{L"a", L"1"}}},
      // The last "cmd" decides the number, the first keeps the field.
      {"cmd=PCMD_ON_PLAY&cmd=PCMD_ON_EXIT", 1, {{L"cmd", L"PCMD_ON_PLAY"}}},
      {"=5&x", -1, {{L"", L"5"}}},
      {"v=%C3%A9", -1, {{L"v", L"\u00e9"}}},
      {"v=a+b", -1, {{L"v", L"a+b"}}},
      {"%41=1", -1, {{L"%41", L"1"}}},
      {"", -1, {}},
      {nullptr, -1, {}},
      {"&&a=1&", -1, {{L"a", L"1"}}},
      {"k=a=b", -1, {{L"k", L"a=b"}}},
      {"cmd=PCMD_UNKNOWN&x=1", -1, {{L"cmd", L"PCMD_UNKNOWN"}, {L"x", L"1"}}},
      {"cmd=pcmd_on_play", -1, {{L"cmd", L"pcmd_on_play"}}},
      {"cmd=PCMD_INSTALL_ZMC", 15, {{L"cmd", L"PCMD_INSTALL_ZMC"}}},
      {"cmd=PCMD_ON_OPEN_URI&url=http%3A%2F%2Fexample.org%2F%3Fa%3D1%26b%3D2", 9,
       {{L"cmd", L"PCMD_ON_OPEN_URI"}, {L"url", L"http://example.org/?a=1&b=2"}}},
      // What is no escape stays as written; a zero byte ends the value.
      {"v=%zz%4&w=a%00b", -1, {{L"v", L"%zz%4"}, {L"w", L"a"}}},
      {"v=%FF", -1, {{L"v", L"\ufffd"}}},
  };
  const LauncherPostCmdCreator creator;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "(null)");
    const auto command = creator.Create(L"tarrow_launcher:", c.body);
    // Fatal, because the next lines dereference the command; even a null body must give one.
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->command, c.command);
    EXPECT_EQ(FieldsOf(*command), c.fields);
  }
}

TEST(PostCmdCreatorTest, AValueThatDoesNotDecodeIsDropped) {
  // The limit from both sides: 2047 characters are kept, 2048 drop the whole field instead of
  // cutting it short.
  const std::string fits(2047, 'a');
  const std::string tooLong(2048, 'a');
  std::string escapedTooLong;
  // 6144 characters as written and 2048 once decoded, so over the limit either way.
  for (int i = 0; i < 2048; ++i) escapedTooLong += "%41";
  const LauncherPostCmdCreator creator;
  const std::string body =
      "cmd=" + tooLong + "&fits=" + fits + "&long=" + tooLong + "&escaped=" + escapedTooLong + "&x=1";
  const auto command = creator.Create(L"tarrow_launcher:", body.c_str());
  ASSERT_NE(command, nullptr);
  // The dropped "cmd" leaves no number, yet reading goes on: "x", last in the body, is kept.
  EXPECT_EQ(command->command, -1);
  EXPECT_EQ(FieldsOf(*command), (Fields{{L"fits", String(fits.c_str())}, {L"x", L"1"}}));
}

TEST(PostCmdCreatorTest, OnlyTheCommandPseudoUrlIsACommand) {
  const struct {
    const wchar_t* url;
    bool command;
  } cases[] = {
      {L"tarrow_launcher:", true},
      {L"tarrow_launcher:PCMD_ON_PLAY", true},
      {L"res://launcher/tarrow_launcher:", false},
      {L"https://example.org/?next=tarrow_launcher:", false},
      {L"TARROW_LAUNCHER:", false},
      {L"about:blank", false},
      {nullptr, false},
  };
  const LauncherPostCmdCreator creator;
  for (const auto& c : cases) {
    // The body is a valid command in every row, so the address alone decides.
    const auto command = creator.Create(c.url, "cmd=PCMD_ON_EXIT");
    EXPECT_EQ(command != nullptr, c.command) << (c.url ? String(c.url).ToUtf8() : "(null)");
  }
}

TEST(PostCmdCreatorTest, LauncherCommandNamesInOrder) {
  // A name's position here is its expected number.
  const wchar_t* names[] = {
      L"PCMD_ON_PLAY",         L"PCMD_ON_EXIT",           L"PCMD_ON_EXIT_YES",       L"PCMD_ON_CANCEL",
      L"PCMD_ON_CONTINUE",     L"PCMD_ON_RETRY",          L"PCMD_ON_MINIMIZE",       L"PCMD_ON_STARTDRAG",
      L"PCMD_ON_LOAD_LAUNCHER", L"PCMD_ON_OPEN_URI",      L"PCMD_ON_OPEN_LOCAL_URI", L"PCMD_ON_MAILTO",
      L"PCMD_ON_CHANGE_OPTIONS", L"PCMD_ON_LAUNCH_INTEGRITY", L"PCMD_ON_OPEN_PORTS",  L"PCMD_INSTALL_ZMC",
  };
  const LauncherPostCmdCreator creator;
  // The bound is written out: a name added to the list needs it raised, or it goes unchecked.
  for (std::int32_t i = 0; i < 16; ++i) EXPECT_EQ(creator.GetCommandIndex(names[i]), i) << i;
  // Names match exactly; a trailing blank is not trimmed.
  EXPECT_EQ(creator.GetCommandIndex(L"PCMD_ON_PLAY "), -1);
  EXPECT_EQ(creator.GetCommandIndex(L""), -1);
  EXPECT_EQ(creator.GetCommandIndex(nullptr), -1);
  EXPECT_STREQ(creator.GetPrefix(), L"tarrow_launcher:");
  EXPECT_EQ(LauncherPostCmdCreator::PCMD_ON_STARTDRAG, 7);
  EXPECT_EQ(LauncherPostCmdCreator::PCMD_INSTALL_ZMC, 15);
}

TEST(PostCmdTest, Params) {
  PostCmd command;
  EXPECT_EQ(command.command, -1);
  command.fields[L"x"] = L"10";
  command.fields[L"empty"] = L"";
  EXPECT_STREQ(command.GetParam(L"x"), L"10");
  // An empty value is still a field: GetParam gives "" for it and null only for a missing name.
  EXPECT_STREQ(command.GetParam(L"empty"), L"");
  EXPECT_TRUE(command.HasParam(L"empty"));
  EXPECT_EQ(command.GetParam(L"y"), nullptr);
  EXPECT_FALSE(command.HasParam(L"y"));
  EXPECT_FALSE(command.HasParam(nullptr));
}

}  // namespace
}  // namespace zm::http
