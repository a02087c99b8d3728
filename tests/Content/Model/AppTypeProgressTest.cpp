/*
 * Checks the rules that derive a content type from part progress. Completion and installed
 * versions are separate inputs: PartProgress says which parts are done, and the environment
 * supplies versions and pending integrity checks. AppTypeProgress combines both with the selected
 * chain. The table runs through the combinations, and the second test leaves the environment out.
 */
#include "Content/Model/AppTypeProgress.h"

#include <gtest/gtest.h>

#include <set>

#include "Content/Model/ChainsDescription.h"

namespace zm::content {
namespace {

// Integrity checks wait for the listed parts; the listed parts have versions.
class FakeEnvironment : public ContentEnvironment {
 public:
  FakeEnvironment(std::set<String> checked, std::set<String> installed)
      : checked_(std::move(checked)), installed_(std::move(installed)) {}
  String GetInstallationFolder() const override { return String(); }
  bool IsIntegrityRequestedForPart(const String& part) const override { return checked_.count(part) != 0; }
  String GetPartVersion(const String& part) const override {
    // Parts that are not listed report the word unknown, which the rules treat as having no
    // version.
    return installed_.count(part) ? String(L"1.0") : String(L"unknown");
  }

 private:
  std::set<String> checked_;
  std::set<String> installed_;
};

TEST(AppTypeProgressTest, ReadinessAndTheTypeTheInstalledPartsJustify) {
  ChainsDescription description;
  description.Load(String());
  ChainSelection selection;
  ASSERT_TRUE(selection.ApplySupported(description.Declared(), {L"f0"}, L"", L"", L""));
  // The order matters, because the justified column below holds positions in this list.
  ASSERT_EQ(selection.GetPartNames(), (Names{L"launcher", L"client", L"content"}));  // content gives "full"

  const struct {
    std::set<String> completed;
    std::set<String> checked;
    std::set<String> installed;
    bool chainCompleted;
    const wchar_t* lastAppTypePart;
    // Position of the part that justifies the type full: 2 is content, and -1 means none.
    int justified;
  } cases[] = {
      {{}, {}, {}, false, L"", -1},
      {{L"launcher", L"client"}, {}, {L"launcher", L"client", L"content"}, false, L"", 2},
      {{L"launcher", L"client", L"content"}, {}, {L"launcher", L"client", L"content"}, true, L"content", 2},
      {{L"launcher", L"client", L"content"}, {L"client"}, {L"launcher", L"client", L"content"}, false, L"", -1},
      {{L"launcher", L"client", L"content"}, {}, {L"launcher", L"content"}, true, L"content", -1},
      {{L"launcher", L"content"}, {}, {L"launcher", L"client", L"content"}, false, L"", 2},
  };
  int row = 0;
  // In the second row content is not completed, yet versions for the three parts justify position
  // 2. In the fourth, a pending check on client undoes both results. In the fifth the chain is
  // complete, but client has no version, so the answer is -1. In the last, content is done but
  // client before it is not, so no type part is found.
  for (const auto& c : cases) {
    SCOPED_TRACE(++row);
    PartProgress progress;
    progress.Reset();
    for (const String& part : c.completed) progress.SetPartCompleted(part, true);
    // Declared before rules, which receives its address, so it outlives it.
    const FakeEnvironment environment(c.checked, c.installed);
    const AppTypeProgress rules(selection, progress, &environment);
    EXPECT_EQ(rules.IsChainCompleted(), c.chainCompleted);
    EXPECT_EQ(rules.GetLastAppTypePart(), c.lastAppTypePart);
    EXPECT_EQ(rules.FindJustifiedPart(L"full"), c.justified);
  }
}

TEST(AppTypeProgressTest, WithoutAnEnvironmentNoVersionIsKnown) {
  ChainsDescription description;
  description.Load(String());
  ChainSelection selection;
  selection.ApplySupported(description.Declared(), {L"f0"}, L"", L"", L"");
  PartProgress progress;
  progress.Reset();
  for (const String& part : selection.GetPartNames()) progress.SetPartCompleted(part, true);
  const AppTypeProgress rules(selection, progress, nullptr);
  EXPECT_TRUE(rules.IsChainCompleted());
  EXPECT_EQ(rules.GetAppTypeToSave(L"incomplete"), L"full");
  // Completion needs no environment, but a justified type needs versions, and none are known here.
  EXPECT_EQ(rules.FindJustifiedPart(L"full"), -1);
}

}  // namespace
}  // namespace zm::content
