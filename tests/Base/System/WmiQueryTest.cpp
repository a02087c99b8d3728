/*
 * Checks WMI-style queries for physical disks, answered from a fake sys tree. A connection is
 * opened for one namespace, a query on it gives a result, and each property read on the result
 * moves on to the next object. Failures don't throw: they come back as null or empty values, with
 * the cause in a reason text.
 */
#include "Base/System/WmiQuery.h"

#include <gtest/gtest.h>

#include "Platform/System/BlockDevices.h"
#include "support/FakeSysTree.h"
#include "support/TempFolder.h"

namespace zm {
namespace {

const wchar_t kStorage[] = L"ROOT\\MICROSOFT\\WINDOWS\\STORAGE";

class WmiQueryTest : public ::testing::Test {
 protected:
  WmiQueryTest() : tree_(temp_.path()) {
    // The disks differ in their third argument, which makes their MediaType differ: the reads
    // below expect 4 and then 3, the WMI values for SSD and HDD.
    tree_.AddDisk("fake1", "240:0", 0, 0);
    tree_.AddDisk("fake2", "240:16", 1, 0);
  }
  testing::TempFolder temp_;
  testing::FakeSysTree tree_;
};

TEST_F(WmiQueryTest, AQueryNeedsAConnection) {
  WmiConnection never;
  WmiConnection failed;
  EXPECT_EQ(failed.Connect(L"ROOT\\CIMV2"), platform::wmi::WBEM_E_INVALID_NAMESPACE);
  // A connection that was never opened and one that failed to open must behave alike.
  for (WmiConnection* connection : {&never, &failed}) {
    String reason;
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_EQ(connection->ExecQuery("SELECT * FROM MSFT_PhysicalDisk", reason), nullptr);
    EXPECT_EQ(reason, L"WMI connection is not initialized");
  }
}

TEST_F(WmiQueryTest, EachReadTakesTheNextObject) {
  WmiConnection connection;
  ASSERT_EQ(connection.Connect(kStorage), win32::S_OK);
  EXPECT_TRUE(connection.IsConnected());
  String reason;
  const auto result = connection.ExecQuery("SELECT * FROM MSFT_PhysicalDisk", reason);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetIntProperty(L"MediaType", 2000, reason), 4);
  // The second read answers for the second disk, not again for the first, and the property name
  // matches in any letter case. With two disks, the third read has nothing left.
  EXPECT_EQ(result->GetIntProperty(L"mediatype", 2000, reason), 3);
  EXPECT_FALSE(result->GetProperty(L"MediaType", 2000, reason));
  // rfind with position 0 only tests the start of the text, so the rest of the message is left
  // open.
  EXPECT_EQ(reason.rfind(L"Unablet to get WMI Object. Error(0x", 0), 0u);
}

TEST_F(WmiQueryTest, FailuresComeBackAsReasons) {
  WmiConnection connection;
  ASSERT_EQ(connection.Connect(kStorage), win32::S_OK);
  String reason;
  EXPECT_EQ(connection.ExecQuery("SELECT * FROM Win32_DiskDrive", reason), nullptr);
  // 0x80041010 is the WMI code for an invalid class.
  EXPECT_EQ(reason.rfind(L"Unable to execute WMI query. Error(0x80041010)", 0), 0u);

  const auto none = connection.ExecQuery("SELECT * FROM MSFT_PhysicalDisk where DeviceId=1", reason);
  // A query that matches no disk still succeeds. The lack of an object shows only when a property
  // is read.
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->GetIntProperty(L"MediaType", 2000, reason));
  EXPECT_EQ(reason.rfind(L"Unablet to get WMI Object. Error(0x", 0), 0u);

  const auto disk = connection.ExecQuery(
      "SELECT * FROM MSFT_PhysicalDisk where DeviceId=" + std::to_string(platform::DeviceNumber{240, 16}.Packed()),
      reason);
  ASSERT_NE(disk, nullptr);
  EXPECT_FALSE(disk->GetProperty(L"SpindleSpeed", 2000, reason));
  // The disk was found but lacks the property: 0x80041002 is the WMI code for not found, and the
  // reason names the property instead of the object.
  EXPECT_EQ(reason.rfind(L"Unablet to get property from WMI object. Error(0x80041002)", 0), 0u);
}

}  // namespace
}  // namespace zm
