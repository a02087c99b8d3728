/*
 * Checks the small WMI replacement that describes disks: connecting to a namespace, running WQL
 * queries and walking through the results. The disks come from a fake system tree, so the answers
 * do not depend on the machine.
 */
#include "Platform/System/Wmi.h"

#include <gtest/gtest.h>

#include <iterator>

#include "support/FakeSysTree.h"
#include "support/TempFolder.h"

namespace zm::platform::wmi {
namespace {

TEST(WmiTest, OnlyTheStorageNamespaceIsServed) {
  std::unique_ptr<Services> services;
  EXPECT_EQ(ConnectServer(L"root\\cimv2", services), WBEM_E_INVALID_NAMESPACE);
  EXPECT_EQ(services, nullptr);
  EXPECT_EQ(ConnectServer(L"root\\Microsoft\\Windows\\Storage", services), win32::S_OK);
  EXPECT_NE(services, nullptr);
}

TEST(WmiTest, PhysicalDisksAnswerWqlQueries) {
  testing::TempFolder temp;
  testing::FakeSysTree tree(temp.path());
  // The device number becomes the DeviceId, with the major number above 20 bits of minor: 240 *
  // 1048576 + 0 = 251658240, and 240:16 gives 251658256. The third argument decides the media
  // type: 0 is SSD, 1 is HDD, and a missing value is unspecified.
  tree.AddDisk("fake1", "240:0", 0, 0);
  tree.AddDisk("fake2", "240:16", 1, 0);
  tree.AddDisk("fake3", "240:32", std::nullopt, 0);
  std::unique_ptr<Services> services;
  ASSERT_EQ(ConnectServer(L"ROOT\\MICROSOFT\\WINDOWS\\STORAGE", services), win32::S_OK);

  const struct {
    const wchar_t* query;
    HRESULT result;
    std::vector<std::int32_t> mediaTypes;
  } cases[] = {
      {L"SELECT * FROM MSFT_PhysicalDisk", win32::S_OK, {kMediaTypeSsd, kMediaTypeHdd, kMediaTypeUnspecified}},
      {L"select MediaType from msft_physicaldisk where DeviceId=251658256", win32::S_OK, {kMediaTypeHdd}},
      {L"SELECT DeviceId, MediaType FROM MSFT_PhysicalDisk WHERE DeviceId = '251658240'", win32::S_OK, {kMediaTypeSsd}},
      {L"SELECT * FROM MSFT_PhysicalDisk WHERE MediaType=\"3\"", win32::S_OK, {kMediaTypeHdd}},
      {L"SELECT * FROM MSFT_PhysicalDisk where DeviceId=7", win32::S_OK, {}},
      {L"SELECT * FROM Win32_DiskDrive", WBEM_E_INVALID_CLASS, {}},
      {L"SELECT Size FROM MSFT_PhysicalDisk", WBEM_E_INVALID_QUERY, {}},
      {L"SELECT * FROM MSFT_PhysicalDisk WHERE", WBEM_E_INVALID_QUERY, {}},
      {L"SELECT * FROM MSFT_PhysicalDisk WHERE MediaType > 3", WBEM_E_INVALID_QUERY, {}},
      {L"SELECT * FROM MSFT_PhysicalDisk WHERE DeviceId = '251658240", WBEM_E_INVALID_QUERY, {}},
      {L"SELECT FROM MSFT_PhysicalDisk", WBEM_E_INVALID_QUERY, {}},
      {L"DELETE FROM MSFT_PhysicalDisk", WBEM_E_INVALID_QUERY, {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::unique_ptr<Enumerator> result;
    ASSERT_EQ(services->ExecQuery(L"WQL", cases[i].query, result), cases[i].result) << "case " << i;
    // A refused query has no rows to read. The pointer is new for each case, so it cannot hold the
    // result of the one before.
    if (!result) continue;
    std::vector<std::int32_t> mediaTypes;
    ClassObject object;
    while (result->Next(2000, object) == win32::S_OK) {
      Variant value;
      EXPECT_EQ(object.Get(L"MediaType", value), win32::S_OK);
      mediaTypes.push_back(value.lVal());
    }
    EXPECT_EQ(mediaTypes, cases[i].mediaTypes) << "case " << i;
    // The loop has already met the end once; asking again must give the same answer.
    EXPECT_EQ(result->Next(2000, object), WBEM_S_FALSE);
  }
  std::unique_ptr<Enumerator> result;
  // The query text is valid, so the refusal is due to the language name alone.
  EXPECT_EQ(services->ExecQuery(L"SQL", L"SELECT * FROM MSFT_PhysicalDisk", result), WBEM_E_INVALID_QUERY_TYPE);
}

}  // namespace
}  // namespace zm::platform::wmi
