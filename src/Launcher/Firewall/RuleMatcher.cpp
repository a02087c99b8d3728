/*
 * Tests one firewall entry against a wanted rule, looking only at the properties whose bits are
 * set in a mask. Both call operators pass their entry with rule_, mask_ and matched_ to the Match
 * template, which builds a list of tests, sorts it and stops at the first that differs or cannot
 * be read. A difference is no error: it gives S_OK with matched false, so a caller needs both the
 * HRESULT and the flag.
 */
#include <algorithm>
#include <type_traits>

#include "Launcher/Firewall/FirewallKernel.h"

namespace zm::impl {
namespace {

// The outcome of one property test.
enum class Outcome { Matches, Differs, Failed };

// Reads the property, then compares: same runs only after a read that worked.
Outcome Judge(const wchar_t* failure, HRESULT read, const std::function<bool()>& same, HRESULT& result) {
  if (win32::Failed(read)) {
    ReportFirewallError(failure, read);
    // The code travels through this reference because the return value only says that the read
    // failed; Match then returns it as its own result.
    result = read;
    return Outcome::Failed;
  }
  return same() ? Outcome::Matches : Outcome::Differs;
}

struct PropertyTest {
  FirewallRuleMask bit;
  std::function<Outcome()> test;
};

// Compares lower-case copies, so "C:\App\A.exe" equals "c:\app\a.EXE". Nothing but case is evened
// out.
bool SamePath(const std::wstring& entry, const String& wanted) {
  return String(entry).ToLower() == String(wanted).ToLower();
}

// The two entry types name their path getter differently; these overloads let Match use one test
// for both.
HRESULT ReadPath(const platform::firewall::Rule& entry, std::wstring& path) { return entry.GetApplicationName(path); }
HRESULT ReadPath(const platform::firewall::Application& entry, std::wstring& path) {
  return entry.GetProcessImageFileName(path);
}

// The tests of the mask's bits in bit order, until one fails or differs. The
// list of authorised applications knows no protocol, action, direction or
// group: with it those tests always match.
template <class Entry>
HRESULT Match(const Entry& entry, const FirewallRule& rule, FirewallRuleMask mask, bool& matched) {
  matched = false;
  HRESULT result = win32::S_OK;
  // The tests share these buffers by reference. That works because each test reads and compares
  // before the next one runs.
  std::wstring text;
  std::int32_t number = 0;
  bool flag = false;
  std::vector<PropertyTest> tests = {
      {MatchName,
       [&] {
         return Judge(
             L"testName failed", entry.GetName(text), [&] { return text == rule.name; }, result);
       }},
      {MatchPath,
       [&] {
         return Judge(
             L"testPath failed", ReadPath(entry, text), [&] { return SamePath(text, rule.applicationPath); }, result);
       }},
      {MatchEnabled,
       [&] {
         return Judge(
             L"testEnabled failed", entry.GetEnabled(flag), [&] { return flag == rule.enabled; }, result);
       }},
  };
  // Decided at compile time: for an Application entry this block is not instantiated, so that type
  // needs none of the getters used in it.
  if constexpr (std::is_same_v<Entry, platform::firewall::Rule>) {
    tests.insert(
        tests.end(),
        {
            {MatchProtocol,
             [&] {
               return Judge(
                   L"testProtocol failed", entry.GetProtocol(number), [&] { return number == rule.protocol; }, result);
             }},
            {MatchAction,
             [&] {
               return Judge(
                   L"testAction failed", entry.GetAction(number), [&] { return number == rule.action; }, result);
             }},
            {MatchDirection,
             [&] {
               return Judge(
                   L"testDirection failed", entry.GetDirection(number), [&] { return number == rule.direction; },
                   result);
             }},
            {MatchGrouping,
             [&] {
               return Judge(
                   L"testGrouping failed", entry.GetGrouping(text), [&] { return text == rule.grouping; }, result);
             }},
        });
  }
  // The order decides which result wins: a difference at a lower bit ends the search before a
  // property at a higher bit is read, so a read failure there is not reported.
  std::sort(tests.begin(), tests.end(), [](const PropertyTest& a, const PropertyTest& b) { return a.bit < b.bit; });
  for (const PropertyTest& test : tests) {
    if ((mask & test.bit) == 0) continue;
    const Outcome outcome = test.test();
    if (outcome != Outcome::Matches) return outcome == Outcome::Failed ? result : win32::S_OK;
  }
  // Also reached when the mask selects no test, so a zero mask matches every entry.
  matched = true;
  return win32::S_OK;
}

}  // namespace

HRESULT RuleMatcher::operator()(const platform::firewall::Rule& entry) { return Match(entry, rule_, mask_, matched); }

HRESULT RuleMatcher::operator()(const platform::firewall::Application& entry) {
  return Match(entry, rule_, mask_, matched);
}

}  // namespace zm::impl
