/*
 * Checks how launch types are read from XML, narrowed to a supported set and turned into game
 * client options. Types come in through Load, which takes a file path, or through the fixture's
 * Parse, which hands over a ready document. SetSupported then picks from them, and the getters
 * report the names and the option string. The captured log tells a quiet success from a fallback
 * with a warning.
 */
#include "Content/Config/LaunchTypes.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include "Base/Xml/HtmResource.h"
#include "support/Game/DeepXml.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

// The leading colons matter: inside zm, plain testing means zm::testing, the home of the helpers
// used below.
class LaunchTypesTest : public ::testing::Test {
 protected:
  void Parse(const std::string& types) {
    boost::property_tree::wptree document;
    ParseXmlText(String(("<protocol name=\"launch\" version=\"1.0\"><types>" + types + "</types></protocol>").c_str()),
                 document);
    types_.Parse(document);
  }

  LaunchTypes types_;
  testing::LogCapture log_;
};

TEST_F(LaunchTypesTest, TheBuiltInTypes) {
  types_.Load(String());
  EXPECT_EQ(types_.Find(L"default").isDefault, true);
  EXPECT_EQ(types_.Find(L"default").selectable, false);
  EXPECT_EQ(types_.Find(L"safe").command, L"safe");
  EXPECT_TRUE(types_.Find(L"safe").selectable);
  EXPECT_EQ(types_.Find(L"reset_graphics").command, L"rg");
  // An unknown name yields a default-constructed type instead of failing.
  EXPECT_EQ(types_.Find(L"turbo"), LaunchType());

  types_.SetSupported({L"safe", L"reset_graphics"});
  // The default type is put first although the caller did not pass it.
  EXPECT_EQ(types_.GetSupportedText(), L"default;safe;reset_graphics");
  EXPECT_EQ(types_.GetClientOptions({}), L"");
  EXPECT_EQ(types_.GetClientOptions({L"safe"}), L"-safe");
  // The supported set's order, not the document's: reset_graphics sorts first.
  EXPECT_EQ(types_.GetClientOptions({L"safe", L"reset_graphics"}), L"-rg -safe");
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(LaunchTypesTest, SupportedNames) {
  types_.Load(String());
  types_.SetSupported({L"turbo", L"safe"});
  EXPECT_EQ(types_.GetSupported(), (LaunchTypes::Names{L"default", L"safe"}));
  EXPECT_TRUE(log_.Has(L"WARNING:\tValue(s) 'turbo' in tag /info/supported_launch_types unknown\r\n"));
  // A type that is declared but not supported adds nothing.
  EXPECT_EQ(types_.GetClientOptions({L"reset_graphics"}), L"");
  types_.SetSupported({});
  EXPECT_EQ(types_.GetSupportedText(), L"default");
}

TEST_F(LaunchTypesTest, DescriptionsOfOurOwn) {
  Parse("<type name=\"a\" command=\"x\" default=\" 1 \"/><type name=\"a\" command=\"y\"/><!-- note -->"
        "<type name=\"b\" selectable=\"maybe\"/>");
  EXPECT_EQ(types_.Find(L"a").command, L"x");  // the first definition counts
  EXPECT_TRUE(types_.Find(L"b").selectable);
  types_.SetSupported({L"a"});
  EXPECT_EQ(types_.GetSupportedText(), L"a;a");
  // With nothing requested, the default type's command still counts, so a gives -x.
  EXPECT_EQ(types_.GetClientOptions({}), L"-x");

  Parse("<type name=\"a\"/>");
  EXPECT_TRUE(log_.Has(L"ERROR:\tInvalid launch configuration: default type not specified.\r\n"));
  // Without a default type there is nothing to add, so the set stays empty.
  types_.SetSupported({});
  EXPECT_TRUE(types_.GetSupported().empty());

  EXPECT_THROW(Parse("<type command=\"x\"/>"), std::exception);
}

TEST_F(LaunchTypesTest, AnUnreadableCustomFileFallsBack) {
  testing::TempFolder folder;
  const String path((folder / "launch.xml").c_str());
  // Well-formed XML without a types element still counts as unreadable, and the built-in types
  // take over.
  testing::WriteBytes(folder / "launch.xml", "<protocol><nothing/></protocol>");
  types_.Load(path);
  EXPECT_TRUE(log_.Has(L"\t\tUsing custom launch.xml configuration path: " + path + L"\r\n"));
  EXPECT_EQ(log_.Count(L"WARNING:\tError while reading " + path + L" : "), 1);
  EXPECT_EQ(types_.Find(L"reset_graphics").command, L"rg");

  testing::WriteBytes(folder / "launch.xml", testing::NestedXml("protocol", testing::kHostileLevels));
  types_.Load(path);
  // The log is not cleared between loads, so the second failure brings the count to 2.
  EXPECT_EQ(log_.Count(L"WARNING:\tError while reading " + path + L" : "), 2);
  EXPECT_EQ(types_.Find(L"reset_graphics").command, L"rg");

  testing::WriteBytes(folder / "launch.xml",
                      "<protocol><types><type name=\"own\" default=\"1\" command=\"o\"/></types></protocol>");
  types_.Load(path);
  // A valid custom file replaces the built-in types instead of adding to them.
  EXPECT_EQ(types_.GetOrder(), std::vector<String>{L"own"});
}

}  // namespace
}  // namespace zm::utils
