/*
 * Tests the helpers that read typed values out of XML nodes, the splitters for separated lists,
 * and the limits set for hostile documents. A reader returns whether it stored a value and leaves
 * the target alone when it did not, so callers can preset defaults. Text of the wrong type is also
 * logged as a warning with the node path and the source name. The last tests check that a refused
 * document leaves no nodes behind.
 */
#include "Base/Xml/XmlReaders.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "Base/Xml/HtmResource.h"
#include "Base/Xml/XmlDocument.h"
#include "support/Game/DeepXml.h"
#include "support/LogCapture.h"

namespace zm::utils {
namespace {

enum Mode : std::int32_t { kNone = 0, kOne = 1, kTwo = 2 };

class XmlReadersTest : public ::testing::Test {
 protected:
  // The content is wrapped in a root element, so paths in the tests begin with /info. A failed
  // assertion leaves only this helper, and the calling test goes on.
  void Load(const std::string& info) { ASSERT_TRUE(document_.Parse("<info>" + info + "</info>")); }
  xml::Node Root() const { return document_.AsNode(); }

  xml::Document document_;
  testing::LogCapture log_;
  const String source_ = L"SorvoLauncher.cfg";
};

TEST_F(XmlReadersTest, IntegersInRange) {
  // There are three outcomes: accepted, refused with a warning when the text is not a whole
  // number, and refused without one when the number lies outside 1 to 8. Blanks and line breaks
  // around the number do not matter.
  const struct {
    const char* text;
    bool accepted;
    bool warned;
  } cases[] = {
      {"4", true, false},  {" \n\t4 \r\n", true, false}, {"-4", false, false}, {"12", false, false},
      {"ab", false, true}, {"", false, true},            {"4x", false, true},  {"4.0", false, true},
  };
  for (const auto& c : cases) {
    // Warnings of earlier cases are dropped, so the count below belongs to this case alone.
    log_.Clear();
    Load(std::string("<max_concurrency>") + c.text + "</max_concurrency>");
    // 7 is in range but differs from the accepted 4, which shows whether the reader touched the
    // target.
    std::int32_t value = 7;
    EXPECT_EQ(ReadXmlNodeInRange<std::int32_t>(Root(), L"/info/max_concurrency", source_, &value, 1, 8), c.accepted)
        << c.text;
    EXPECT_EQ(value, c.accepted ? 4 : 7) << c.text;
    EXPECT_EQ(log_.Lines().size(), c.warned ? 1u : 0u) << c.text;
    if (c.warned) {
      EXPECT_TRUE(log_.Has(L"WARNING:\tNode #document\\info\\max_concurrency has not a correct type in "
                           L"SorvoLauncher.cfg\r\n"));
    }
  }
  std::int32_t value = 7;
  EXPECT_FALSE(ReadXmlNodeValue<std::int32_t>(Root(), L"/info/missing", source_, &value));
  EXPECT_EQ(value, 7);
}

TEST_F(XmlReadersTest, FlagsTextsAndEnumerations) {
  Load("<a>1</a><b>0</b><c>2</c><d>true</d><e> some text </e><m>2</m><n>5</n><twice>1</twice><twice>2</twice>");
  bool flag = false;
  EXPECT_TRUE(ReadXmlNodeFlag(Root(), L"/info/a", source_, &flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(ReadXmlNodeFlag(Root(), L"/info/b", source_, &flag));
  EXPECT_FALSE(flag);
  // The flag is set to true first, so a refused text that still wrote false would be noticed.
  flag = true;
  EXPECT_FALSE(ReadXmlNodeFlag(Root(), L"/info/c", source_, &flag));
  EXPECT_FALSE(ReadXmlNodeFlag(Root(), L"/info/d", source_, &flag));
  EXPECT_TRUE(flag);
  // Both 2 and true are refused with a warning: a flag is written as 0 or 1 only.
  EXPECT_EQ(log_.Count(L"has not a correct type"), 2);

  String text;
  EXPECT_TRUE(ReadXmlNodeText(Root(), L"/info/e", source_, &text));
  EXPECT_EQ(text, L"some text");

  Mode mode = kOne;
  EXPECT_TRUE(ReadXmlNodeFromSet<Mode>(Root(), L"/info/m", source_, &mode, {kNone, kOne, kTwo}));
  EXPECT_EQ(mode, kTwo);
  EXPECT_FALSE(ReadXmlNodeFromSet<Mode>(Root(), L"/info/n", source_, &mode, {kNone, kOne, kTwo}));
  EXPECT_EQ(mode, kTwo);

  std::int32_t first = 0;
  EXPECT_TRUE(ReadXmlNodeValue<std::int32_t>(Root(), L"/info/twice", source_, &first));
  // When several nodes match the path, the first one counts.
  EXPECT_EQ(first, 1);
}

TEST_F(XmlReadersTest, Lists) {
  Load("<urls><item>http://a</item><item><x/></item><item> http://b </item></urls>");
  std::list<String> items = {L"old"};
  EXPECT_TRUE(ReadXmlNodeTextList(Root(), L"/info/urls/item", source_, &items));
  // The old content is replaced, and an item holding only a child element is kept as an empty
  // text. The filter in the next call removes it.
  EXPECT_EQ(items, (std::list<String>{L"http://a", L"", L"http://b"}));
  items = {L"old"};
  EXPECT_TRUE(ReadXmlNodeTextList(Root(), L"/info/urls/item", source_, &items,
                                  [](String value) { return !value.empty(); }));
  EXPECT_EQ(items, (std::list<String>{L"http://a", L"http://b"}));
  EXPECT_FALSE(ReadXmlNodeTextList(Root(), L"/info/none/item", source_, &items));
  // A path that matches nothing leaves the list as it was.
  EXPECT_EQ(items.size(), 2u);
}

TEST_F(XmlReadersTest, Splitters) {
  EXPECT_EQ(SplitTextToList(L",a,,b,", L","), (std::list<String>{L"a", L"b"}));
  // The list keeps order and repeats; the set below sorts its codes and drops the second f4.
  EXPECT_EQ(SplitTextToList(L"en ru en", L" \\/|.:,;"), (std::list<String>{L"en", L"ru", L"en"}));
  EXPECT_EQ(SplitTextToSet(L"f4;f0,f4", L" \\/|.:,;"), (std::set<String>{L"f0", L"f4"}));
  bool error = false;
  // The piece that is no number is skipped and reported, while the numbers around it are kept.
  EXPECT_EQ(SplitToIntVector(L"7200;x;3600", L";", &error), (std::vector<int>{7200, 3600}));
  EXPECT_TRUE(error);
  EXPECT_EQ(SplitToIntVector(L"600, 1200;2400", L" \\/|.:,;", &error), (std::vector<int>{600, 1200, 2400}));
  // The error was still true from the call before, so a good text must reset it.
  EXPECT_FALSE(error);
}

TEST(HostileXmlTest, DocumentsNestedTooDeeplyAreRefusedBeforeAnyReader) {
  using testing::NestedXml;
  // The root element and 255 levels in it make the limit of 256.
  xml::Document document;
  EXPECT_TRUE(document.Parse(NestedXml("info", 255)));
  boost::property_tree::wptree tree;
  EXPECT_NO_THROW(ParseXmlText(String(NestedXml("info", 255).c_str()), tree));
  // 256 levels inside the root are one more than the limit allows.
  for (const std::size_t levels : {std::size_t{256}, testing::kHostileLevels}) {
    EXPECT_FALSE(document.Parse(NestedXml("info", levels))) << levels;
    EXPECT_EQ(document.Error(), "Document nested too deeply");
    // The document still held the accepted tree from above; a refusal has to empty it.
    EXPECT_TRUE(document.AsNode().FirstChild().IsNull());
    // The property tree reader keeps the same limit and reports it through the library's own
    // exception type.
    EXPECT_THROW(ParseXmlText(String(NestedXml("info", levels).c_str()), tree),
                 boost::property_tree::xml_parser_error)
        << levels;
  }
}

TEST(HostileXmlTest, ACharacterXmlForbidsRefusesTheWholeDocument) {
  // References are checked after decoding the number, so decimal, hex and overlong values are
  // judged alike, while "&#0;" inside CDATA or a comment is plain text. "&amp;#0;" is decoded once
  // and not read again as a reference. A literal CR LF becomes a single line feed, but "&#13;"
  // stays a carriage return.
  struct Case {
    std::string xml;
    bool accepted;
    const char* text;  // of the root element, when accepted
  } cases[] = {
      {"<a>a&#0;b</a>", false, ""},
      {"<a>a&#x0;b</a>", false, ""},
      {"<a>&#1;</a>", false, ""},
      {"<a>&#x1F;</a>", false, ""},
      {"<a b=\"&#11;\"/>", false, ""},
      {"<a>&#xD800;</a>", false, ""},
      {"<a>&#xFFFE;</a>", false, ""},
      {"<a>&#x110000;</a>", false, ""},
      {"<a>&#99999999999999999999999;</a>", false, ""},
      {std::string("<a>a") + '\0' + "b</a>", false, ""},
      {"<a>\x01</a>", false, ""},
      {"<a><![CDATA[\x0c]]></a>", false, ""},
      {"<a>\xEF\xBF\xBF</a>", false, ""},
      {"<a>\xED\xA0\x80</a>", false, ""},
      // Allowed characters, and references that are only text.
      {"<a>&#x9;&#10;&#13;&#x20;</a>", true, "\t\n\r "},
      {"<a>&#xD7FF;&#xE000;&#xFFFD;&#x10FFFF;</a>", true, "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
      {"<a><![CDATA[&#0;]]></a>", true, "&#0;"},
      {"<!-- &#0; --><a>&amp;#0;</a>", true, "&#0;"},
      {"<a>&#X0;</a>", true, "&#X0;"},
      {"<a>\t\r\n\xEF\xBB\xBF\xF0\x9F\x98\x80</a>", true, "\t\n\xEF\xBB\xBF\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    // The trace prints the document with unprintable bytes escaped, so the failing case can be
    // told from the output.
    SCOPED_TRACE(::testing::PrintToString(c.xml));
    xml::Document document;
    // The wrong verdict ends the test here, since the checks below rely on it.
    ASSERT_EQ(document.Parse(c.xml), c.accepted) << document.Error();
    if (c.accepted) {
      EXPECT_EQ(document.Root().Text().ToUtf8(), c.text);
    } else {
      EXPECT_TRUE(document.AsNode().FirstChild().IsNull());
    }
  }
}

}  // namespace
}  // namespace zm::utils
