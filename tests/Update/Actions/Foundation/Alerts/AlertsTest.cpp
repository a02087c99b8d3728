/*
 * Builds one or more samples of the update alerts and checks their texts, category and context,
 * then checks that a clone carries all of it. AllAlerts supplies the table of factories and
 * expected values, and HiddenFields turns the values that no message shows into a string that can
 * be compared. The main test reads the source first, clones it, destroys it and then repeats the
 * checks on the copy. A second test covers pairs of classes that differ by type alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Update/Actions/Foundation/Alerts/FileAlerts.h"
#include "Update/Actions/Foundation/Alerts/HttpRequestAlerts.h"
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"
#include "Update/Actions/Foundation/Alerts/PtpAlerts.h"
#include "Update/Actions/Foundation/Alerts/UnpackAlerts.h"
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"

namespace {

using zm::Alert;
using zm::String;

// Makes a recognisable pointer out of a small number. The tests compare such pointers and do not
// dereference them, so values such as 3 or -1 will do.
void* Context(std::intptr_t id) { return reinterpret_cast<void*>(id); }

// The fields a message does not show, so a clone can be compared whole.
std::wstring HiddenFields(const Alert& alert) {
  // Stays empty for a type with no branch below, so the comparison then passes trivially. A new
  // alert type with values missing from its message needs a branch here, or a clone that loses
  // them goes unnoticed. Types derived from ptp_error, such as ptp_move_error, are covered by its
  // branch.
  std::wstring fields;
  if (auto* a = dynamic_cast<const http_request_complete_alert*>(&alert)) {
    fields = String::Format(L"%I64d/%I64u/%s", a->GetTransferSeconds(), a->GetReceivedBytes(), a->GetBody());
  }
  if (auto* a = dynamic_cast<const ptp_complete_alert*>(&alert)) {
    fields = std::to_wstring(a->GetSeconds()) + L"/" + std::to_wstring(a->GetStatusValue());
  }
  if (auto* a = dynamic_cast<const ptp_error*>(&alert)) {
    // The category is included because the same number means different errors in different
    // categories. Its name is a char string, hence %S in the wide format, where wide text takes
    // %s.
    fields = String::Format(L"%d/%S", a->GetError().value(), a->GetError().category().name());
  }
  if (auto* a = dynamic_cast<const unpack_error*>(&alert)) fields = std::to_wstring(a->GetErrorKind());
  if (auto* a = dynamic_cast<const file_disk_full_error*>(&alert)) fields = std::to_wstring(a->GetErrorCode());
  return fields;
}

// One row of the table: a factory and what the alert it makes must report. The factory lets the
// test build each alert inside its own trace scope. The context is kept as a number and passed
// through Context for the comparison; rows that pass nullptr expect 0.
struct AlertCase {
  const char* name;
  std::function<std::unique_ptr<Alert>()> make;
  const wchar_t* what;
  std::wstring message;
  int category;
  std::intptr_t context;
};

// Error codes of file_create_error are printed signed: 0x80070070 is 2147942512, and subtracting
// 4294967296 gives the expected -2147024784. Null strings are expected to print as empty text, as
// in name="" or the "(first : )" of the last row.
std::vector<AlertCase> AllAlerts() {
  // This refers to the library's own category object, which lives as long as the program, so the
  // lambdas that capture it may still run after this function has returned.
  const auto& generic = boost::system::generic_category();
  return {
      {"file_create_error", [] { return std::make_unique<file_create_error>(Context(3), L"C:\\g\\a.pak", 5u); },
       L"create file error", L"name=\"C:\\g\\a.pak\" sys_error=\"5\"", 1, 3},
      {"file_create_error negative code",
       [] { return std::make_unique<file_create_error>(Context(3), nullptr, 0x80070070u); }, L"create file error",
       L"name=\"\" sys_error=\"-2147024784\"", 1, 3},
      {"file_disk_full_error", [] { return std::make_unique<file_disk_full_error>(112u); }, L"system error",
       String::Format(L"(0x%X)\"%s\"", 112u, zm::SysException(112u, String(), 0, String()).GetSystemText()), 1, 0},
      {"http_request_complete_alert",
       [] {
         // The message shows just the verb and the URL. The transfer seconds, the byte count and
         // the body take part in the clone check through HiddenFields.
         return std::make_unique<http_request_complete_alert>(Context(1), L"http://h/u", zm::http::INET_VERB_GET,
                                                              L"127.0.0.1:80", 7, 1024u);
       },
       L"http request has completed", L"verb=\"GET\" url=\"http://h/u\"", 4, 1},
      {"http_request_send_error POST",
       [] { return std::make_unique<http_request_send_error>(Context(2), L"http://h/p", zm::http::INET_VERB_POST); },
       L"http request send error", L"verb=\"POST\" url=\"http://h/p\"", 1, 2},
      {"http_request_timeout HEAD",
       [] { return std::make_unique<http_request_timeout>(Context(4), L"http://h/h", zm::http::INET_VERB_HEAD); },
       L"http request timed out", L"verb=\"HEAD\" url=\"http://h/h\"", 1, 4},
      {"http_request_error unknown verb",
       [] {
         // The value 7 is forced in with a cast, and the expected message still says GET: an
         // unknown verb is printed as that one and does not give an empty text.
         return std::make_unique<http_request_error>(Context(5), L"http://h/e", static_cast<zm::http::INET_VERB>(7),
                                                     28, L"Timeout was reached", 404);
       },
       L"http request error", L"verb=\"GET\" url=\"http://h/e\" status_code=\"404\" error=(28)\"Timeout was reached\"", 1,
       5},
      {"install_patch_bindiff_started_alert", [] { return std::make_unique<install_patch_bindiff_started_alert>(); },
       L"applying bin-diffs has started", L"name=\"\"", 4, 0},
      {"install_patch_bindiff_complete_alert", [] { return std::make_unique<install_patch_bindiff_complete_alert>(); },
       L"applying bin-diffs has completed", L"name=\"\"", 4, 0},
      {"install_patch_updaters_started_alert", [] { return std::make_unique<install_patch_updaters_started_alert>(); },
       L"applying updaters has started", L"name=\"\"", 4, 0},
      {"install_patch_bindiff_not_enough_space_error",
       [] {
         // Here the last argument becomes What() and the name goes to Message(). The apply errors
         // split their arguments the same way, while the init error keeps a fixed What() and puts
         // its text in the message.
         return std::make_unique<install_patch_bindiff_not_enough_space_error>(nullptr, L"data.pak", L"no space on C:");
       },
       L"no space on C:", L"name=\"data.pak\"", 1, 0},
      {"install_patch_bindiff_init_error",
       [] { return std::make_unique<install_patch_bindiff_init_error>(nullptr, L"library missing"); },
       L"bin-diff library initialization error", L"library missing", 1, 0},
      {"install_patch_bindiff_format_error",
       [] { return std::make_unique<install_patch_bindiff_format_error>(nullptr, L"x.bdiff"); },
       L"invalid file name format.", L"name=\"x.bdiff\"", 1, 0},
      {"install_patch_bindiff_checksum_error",
       [] { return std::make_unique<install_patch_bindiff_checksum_error>(nullptr, L"y.bdiff"); },
       L"invalid file check sum.", L"name=\"y.bdiff\"", 1, 0},
      {"install_patch_bindiff_apply_error",
       [] { return std::make_unique<install_patch_bindiff_apply_error>(nullptr, L"z.bdiff", L"IO error"); },
       L"IO error", L"name=\"z.bdiff\"", 1, 0},
      {"install_patch_bindiff_apply_error_noskip",
       [] { return std::make_unique<install_patch_bindiff_apply_error_noskip>(nullptr, L"z.bdiff", L"IO error"); },
       L"IO error", L"name=\"z.bdiff\"", 1, 0},
      {"install_patch_bindiff_mark_integrity_error",
       [] { return std::make_unique<install_patch_bindiff_mark_integrity_error>(nullptr, L"w.bdiff"); },
       L"bindiff applying failed, can not mark content for integrity", L"w.bdiff", 1, 0},
      {"ptp_complete_alert",
       [] { return std::make_unique<ptp_complete_alert>(Context(9), L"vol.001", std::int64_t{42}, 4096); },
       L"torrent has completed", L"name=\"vol.001\"", 4, 9},
      {"ptp_renamed_alert", [] { return std::make_unique<ptp_renamed_alert>(Context(9), L"vol.002"); },
       L"torrent has been renamed", L"name=\"vol.002\"", 4, 9},
      {"ptp_moved_alert", [] { return std::make_unique<ptp_moved_alert>(Context(9), L"vol.003"); },
       L"torrent has moved", L"name=\"vol.003\"", 4, 9},
      {"ptp_error session",
       [&generic] {
         // The what="session" inside the message is the second constructor argument; What() itself
         // stays "torrent error". The error number and its category are absent from the message
         // and are compared through HiddenFields.
         return std::make_unique<ptp_error>(nullptr, L"session", L"start torrent session - failed", 0, generic);
       },
       L"torrent error", L"what=\"session\" msg=\"start torrent session - failed\"", 1, 0},
      {"ptp_move_error",
       [&generic] { return std::make_unique<ptp_move_error>(Context(-1), L"a.torrent", L"m", 2, generic); },
       L"move torrent error", L"what=\"a.torrent\" msg=\"m\"", 1, -1},
      {"ptp_rename_error",
       [&generic] { return std::make_unique<ptp_rename_error>(Context(-1), L"a.torrent", L"m", 2, generic); },
       L"move torrent error", L"what=\"a.torrent\" msg=\"m\"", 1, -1},
      {"unpack_complete_alert", [] { return std::make_unique<unpack_complete_alert>(Context(0), L"p1.7z"); },
       L"install has completed", L"name=\"p1.7z\"", 4, 0},
      {"unpack_extractor_error", [] { return std::make_unique<unpack_extractor_error>(1, Context(6), L"p2.7z"); },
       L"open patch error", L"name=\"p2.7z\"", 1, 6},
      {"unpack_file_extract_error",
       [] {
         // The detail text is joined to What() after "extract file error: ", while the message
         // holds the archive, file and folder. The next row passes null for file, folder and
         // detail, and each is expected as empty text.
         return std::make_unique<unpack_file_extract_error>(3, Context(7), L"p3.7z", L"bin\\a.dll", L"C:\\g",
                                                            L"Access is denied.");
       },
       L"extract file error: Access is denied.", L"name=\"p3.7z\" file=\"bin\\a.dll\" to=\"C:\\g\"", 1, 7},
      {"unpack_file_extract_error empty detail",
       [] { return std::make_unique<unpack_file_extract_error>(2, Context(7), L"p3.7z", nullptr, nullptr, nullptr); },
       L"extract file error: ", L"name=\"p3.7z\" file=\"\" to=\"\"", 1, 7},
      {"updater_complete_alert", [] { return std::make_unique<updater_complete_alert>(Context(1), L"zm_a_b_patch.dll"); },
       L"updater has finished", L"name=\"zm_a_b_patch.dll\"", 4, 1},
      {"updater_load_error", [] { return std::make_unique<updater_load_error>(Context(2), L"zm_c_patch.dll"); },
       L"load updater error", L"name=\"zm_c_patch.dll\"", 1, 2},
      {"updater_inner_error",
       [] { return std::make_unique<updater_inner_error>(Context(3), L"zm_d_patch.dll", L"first", nullptr); },
       L"updater's inner error", L"name=\"zm_d_patch.dll\" (first : )", 1, 3},
  };
}

TEST(AlertsTest, EveryAlertHasItsTextsCategoryContextAndAFaithfulClone) {
  for (const AlertCase& entry : AllAlerts()) {
    SCOPED_TRACE(entry.name);
    std::unique_ptr<Alert> source = entry.make();
    EXPECT_STREQ(source->What(), entry.what);
    EXPECT_EQ(source->Message(), entry.message);
    EXPECT_EQ(source->Category(), entry.category);
    EXPECT_EQ(source->GetContext(), Context(entry.context));

    // Taken while the source still exists, since the comparison with the copy happens after the
    // source is destroyed.
    const std::wstring hidden = HiddenFields(*source);
    // A type_info object lives until the program ends, so this reference stays valid after the
    // alert itself is gone.
    const std::type_info& type = typeid(*source);
    zm::AlertPtr copy = source->Clone();
    // The source goes before the copy is read. A clone that merely kept pointers to the source's
    // strings or shared its state would be caught by the checks below.
    source.reset();
    ASSERT_NE(copy, nullptr);
    // The caller must be the sole owner of the clone; a count of 2 would mean that something else
    // still holds it.
    EXPECT_EQ(copy.use_count(), 1);
    // Compares the exact type. A derived alert that inherited Clone from its base could still
    // return matching texts but an object of the base type, which handlers chosen by type would
    // then miss.
    EXPECT_TRUE(typeid(*copy) == type);
    EXPECT_STREQ(copy->What(), entry.what);
    EXPECT_EQ(copy->Message(), entry.message);
    EXPECT_EQ(copy->Category(), entry.category);
    EXPECT_EQ(copy->GetContext(), Context(entry.context));
    EXPECT_EQ(HiddenFields(*copy), hidden);
  }
}

// The table expects the same What() from ptp_move_error and ptp_rename_error, and the same texts
// from the two apply errors, so code that tells them apart has to go by type. If one twin derived
// from the other, a handler of the base would also take the derived one.
TEST(AlertsTest, TwinClassesDifferOnlyInType) {
  const auto& generic = boost::system::generic_category();
  ptp_move_error move(nullptr, L"k", L"m", 1, generic);
  ptp_rename_error rename(nullptr, L"k", L"m", 1, generic);
  // The cast goes through the common base, which is how a handler would hold the alert. A null
  // result shows that the rename error is no kind of move error.
  EXPECT_EQ(dynamic_cast<const ptp_move_error*>(static_cast<const ptp_error*>(&rename)), nullptr);
  EXPECT_NE(dynamic_cast<const ptp_error*>(&move), nullptr);

  install_patch_bindiff_apply_error_noskip noskip(nullptr, L"f", L"t");
  EXPECT_EQ(dynamic_cast<const install_patch_bindiff_apply_error*>(static_cast<const install_patch_alert*>(&noskip)),
            nullptr);
}

}  // namespace
