/*
 * Checks both directions of the command line: CommandLineOptions splits a text into options with
 * their values, and JoinCommandLine turns an argv into such a text. Most checks compare whole
 * maps, which Read builds through the public getters, so a surplus option or value fails as well
 * as a missing one. The last test ties the directions together: it joins random arguments, parses
 * the text again and compares the result with a small model kept in the test.
 */
#include "Base/Process/CommandLineOptions.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <map>
#include <random>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Options = std::map<zm::String, std::vector<zm::String>>;

// Copies the parsed result into a map through the getters. The name is entered before its values
// are read, so an option without values still appears, with an empty vector. The index just past
// the last value must give nullptr, which is checked here for each option.
Options Read(const CommandLineOptions& options) {
  Options read;
  for (const zm::String& name : options.GetOptionNames()) {
    auto& values = read[name];
    for (unsigned i = 0; i < options.GetValueCount(name); ++i) values.emplace_back(options.GetValue(name, i));
    EXPECT_EQ(options.GetValue(name, options.GetValueCount(name)), nullptr);
  }
  return read;
}

TEST(CommandLineOptionsTest, Splitting) {
  const struct {
    const wchar_t* text;
    Options expected;
  } cases[] = {
      {L"", {}},
      {L"lead -a 1 2 -b", {{L"-a", {L"1", L"2"}}, {L"-b", {}}}},
      {L"  -commit\t1.2.3   -restart ", {{L"-commit\t1.2.3", {}}, {L"-restart", {}}}},
      // A digit after "-" makes a value; a lone "-" opens an option.
      {L"-offset -5 -1x - v", {{L"-offset", {L"-5", L"-1x"}}, {L"-", {L"v"}}}},
      // Quoted tokens keep their quotes and their blanks.
      {L"-chains \"C:\\My Games\\c.xml\" x", {{L"-chains", {L"\"C:\\My Games\\c.xml\"", L"x"}}}},
      {L"-a \"-b c\" \"\"", {{L"-a", {L"\"-b c\"", L"\"\""}}}},
      {L"-a \"open to the end", {{L"-a", {L"\"open to the end"}}}},
      // A quote inside a token does not start a quoted token.
      {L"-a x\"y z\"", {{L"-a", {L"x\"y", L"z\""}}}},
      // An option given again collects further values.
      {L"-a 1 -b 2 -a 3", {{L"-a", {L"1", L"3"}}, {L"-b", {L"2"}}}},
      // Names keep their case.
      {L"-A 1 -a 2", {{L"-A", {L"1"}}, {L"-a", {L"2"}}}},
  };
  for (const auto& c : cases) {
    CommandLineOptions options;
    // Parse returns the number of distinct option names, not of occurrences: "-a 1 -b 2 -a 3"
    // gives 2.
    EXPECT_EQ(options.Parse(c.text), static_cast<int>(c.expected.size())) << zm::String(c.text).ToUtf8();
    EXPECT_EQ(Read(options), c.expected) << zm::String(c.text).ToUtf8();
  }
}

TEST(CommandLineOptionsTest, Lookups) {
  CommandLineOptions options(L"-session_id 42 -b -a 1");
  EXPECT_TRUE(options.Has(L"-session_id"));
  EXPECT_FALSE(options.Has(L"session_id"));
  EXPECT_EQ(options.GetValueCount(L"-missing"), 0u);
  EXPECT_EQ(options.GetValue(L"-missing", 0), nullptr);
  EXPECT_EQ(options.GetValue(L"-b", 0), nullptr);
  EXPECT_STREQ(options.GetValue(L"-session_id", 0), L"42");
  // Map order, not command-line order.
  EXPECT_EQ(options.GetOptionNames(), (std::set<zm::String>{L"-a", L"-b", L"-session_id"}));
  // Parsing again starts over.
  EXPECT_EQ(options.Parse(L"-x"), 1);
  EXPECT_FALSE(options.Has(L"-a"));
  EXPECT_TRUE(CommandLineOptions(nullptr).GetOptionNames().empty());
}

TEST(CommandLineOptionsTest, ArgumentsBecomeOneText) {
  const char* argv[] = {"/opt/sorvo/SorvoLauncher", "-chains", "/home/a b/c.xml", "", "-5", "x\ty"};
  const zm::String text = zm::utils::JoinCommandLine(6, argv);
  // The count of 6 includes argv[0], which is dropped. An argument that is empty or holds a space
  // gains quotes; a tab does not call for them, so the last argument stays bare.
  EXPECT_EQ(text, L"-chains \"/home/a b/c.xml\" \"\" -5 x\ty");
  EXPECT_EQ(Read(CommandLineOptions(text.c_str())),
            (Options{{L"-chains", {L"\"/home/a b/c.xml\"", L"\"\"", L"-5", L"x\ty"}}}));
  EXPECT_EQ(zm::utils::JoinCommandLine(1, argv), L"");
}

TEST(CommandLineOptionsTest, AnArgumentWithAQuoteIsLeftOutRatherThanSplit) {
  zm::testing::LogCapture log;
  const char* argv[] = {"SorvoLauncher", "-resources", "foo\" -chains /tmp/evil.xml \"bar", "mini", "\"", "en"};
  const zm::String text = zm::utils::JoinCommandLine(6, argv);
  // Both arguments that hold a quote vanish whole, so mini and en become values of -resources and
  // no -chains option appears.
  EXPECT_EQ(text, L"-resources mini en");
  EXPECT_EQ(Read(CommandLineOptions(text.c_str())), (Options{{L"-resources", {L"mini", L"en"}}}));
  EXPECT_EQ(log.Count(L"WARNING:\tCommand-line argument refused, it holds a double quote: "), 2);
  const char* first[] = {"SorvoLauncher", "a\"b", "-x"};
  EXPECT_EQ(zm::utils::JoinCommandLine(3, first), L"-x");
}

// Random argument vectors: every argument comes back as exactly one token, in
// order, and only an argument that is an option by itself opens one.
TEST(CommandLineOptionsTest, EveryArgumentComesBackAsOneToken) {
  zm::testing::LogCapture log;  // the refusals
  // The fixed seed draws the same arguments in each run, so a failure can be repeated.
  std::mt19937 random(20260203);
  const std::string alphabet = "ab-1 \t\"\\/.:";
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> arguments{"SorvoLauncher", "-first"};
    const int count = static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      std::string argument;
      const int length = static_cast<int>(random() % 7);
      for (int j = 0; j < length; ++j) argument += alphabet[random() % alphabet.size()];
      arguments.push_back(argument);
    }
    // What the options must be: the model of one token per argument.
    Options expected{{L"-first", {}}};
    // Pointers to map elements stay valid when further keys are inserted, so current can be kept
    // across the loop.
    std::vector<zm::String>* current = &expected[L"-first"];
    for (std::size_t i = 2; i < arguments.size(); ++i) {
      const zm::String argument(arguments[i].c_str());
      if (argument.find(L'"') != zm::String::npos) continue;  // left out, never split
      const bool blank = argument.empty() || argument.find(L' ') != zm::String::npos;
      // The model's copy of the parser's rule: -1x is a value, while -a and a lone "-" open an
      // option. An argument such as "-a b" gets quotes for its space and is therefore a value.
      if (!blank && argument[0] == L'-' && !(argument.size() > 1 && iswdigit(argument[1]))) {
        current = &expected[argument];
      } else {
        current->push_back(blank ? zm::String(L"\"" + argument + L"\"") : argument);
      }
    }
    std::vector<const char*> argv;
    // argv holds pointers into the strings of arguments, so that vector must not change before the
    // join is done.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    const zm::String text = zm::utils::JoinCommandLine(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(Read(CommandLineOptions(text.c_str())), expected) << text.ToUtf8();
  }
}

}  // namespace
