/*
 * Checks the reader for a patch's service file, which lists the files to delete. A test writes
 * _service/service.xml under a temporary root, calls Load and then asks for the entries by index.
 * Entries come out as relative paths with forward slashes, and one that would leave the game
 * folder is dropped with a warning. Load returns false for a missing or broken file, but true for
 * an empty list.
 */
#include "Base/Files/ServiceXml.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Base/Files/NativePath.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::WriteBytes;

class ServiceXmlTest : public ::testing::Test {
 protected:
  void WriteService(const std::string& content) {
    fs::create_directories(temp_ / "_service");
    WriteBytes(temp_ / "_service/service.xml", content);
  }
  String Root() const { return utils::FromNativePath(temp_.path().string()); }

  testing::TempFolder temp_;
  testing::LogCapture log_;
};

TEST_F(ServiceXmlTest, Paths) {
  // Both trailing slashes go, so the joined service file path has no doubled separator.
  const ServiceXml service(L"/games/Sorvo/Updates/x//");
  EXPECT_EQ(service.GetRoot(), L"/games/Sorvo/Updates/x");
  EXPECT_EQ(service.GetServiceFilePath(), L"/games/Sorvo/Updates/x/_service/service.xml");
  EXPECT_EQ(ServiceXml::GetServiceFileRelativePath(), L"_service/service.xml");
}

TEST_F(ServiceXmlTest, EntriesInFileOrder) {
  WriteService(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
      "<patch_service_info>\n"
      "  <other><file>not/this</file></other>\n"
      "  <files_to_delete>\n"
      "    <file>\\res\\a.pkg</file>\n"
      "    <!-- a comment is no entry -->\n"
      "    <file>res\\b.pkg</file>\n"
      "    <extra>res/c.pkg</extra>\n"
      "  </files_to_delete>\n"
      "</patch_service_info>\n");
  ServiceXml service(Root());
  ASSERT_TRUE(service.Load());
  ASSERT_EQ(service.GetFilesToDeleteCount(), 3);
  EXPECT_EQ(service.GetFileToDelete(0), L"res/a.pkg");
  EXPECT_EQ(service.GetFileToDelete(1), L"res/b.pkg");
  // Every element after the first entry counts, whatever its name.
  EXPECT_EQ(service.GetFileToDelete(2), L"res/c.pkg");
  // An index outside 0 to 2 gives an empty string instead of an error.
  EXPECT_EQ(service.GetFileToDelete(-1), L"");
  EXPECT_EQ(service.GetFileToDelete(3), L"");
  // A second Load replaces the list: appending would give six entries.
  ASSERT_TRUE(service.Load());
  EXPECT_EQ(service.GetFilesToDeleteCount(), 3);
}

TEST_F(ServiceXmlTest, EntriesThatLeaveTheGameFolderAreRefused) {
  WriteService(
      "<patch_service_info><files_to_delete>"
      "<file>..\\..\\x</file><file>/etc/x</file><file>C:\\x</file><file>ok.pkg</file>"
      "</files_to_delete></patch_service_info>");
  ServiceXml service(Root());
  ASSERT_TRUE(service.Load());
  // Refused entries leave no gap, so ok.pkg, fourth in the file, has index 0.
  ASSERT_EQ(service.GetFilesToDeleteCount(), 1);
  EXPECT_EQ(service.GetFileToDelete(0), L"ok.pkg");
  EXPECT_EQ(log_.Count(L"WARNING:\tService file entry refused"), 3);
}

TEST_F(ServiceXmlTest, MissingEmptyAndBrokenFiles) {
  ServiceXml service(Root());
  // A patch without a service file is normal, so this false comes without a log line, unlike the
  // parse error below.
  EXPECT_FALSE(service.Load());
  EXPECT_TRUE(log_.Lines().empty());

  WriteService("<patch_service_info><files_to_delete/></patch_service_info>");
  EXPECT_TRUE(service.Load());
  EXPECT_EQ(service.GetFilesToDeleteCount(), 0);
  EXPECT_TRUE(log_.Has(L"\t\tService file found(" + service.GetServiceFilePath() +
                       L"), but there are no files to delete\r\n"));

  WriteService("<patch_service_info><files_to_delete>");
  EXPECT_FALSE(service.Load());
  EXPECT_TRUE(log_.Has(L"WARNING:\tCan't parse XML content at the file: _service/service.xml\r\n"));
}

}  // namespace
}  // namespace zm
