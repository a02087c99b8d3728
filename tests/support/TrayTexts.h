#pragma once
// Loads the tray updater's built-in texts once per test program (the table
// refuses a second load of the same languages).

#include <gtest/gtest.h>

#include "Tray/Settings/TrayTexts.h"

namespace zm::testing {

inline void LoadTrayTextsOnce() {
  static const bool loaded = utils::LoadTrayTexts(L"VelmoraGameUpdater.exe");
  ASSERT_TRUE(loaded);
}

}  // namespace zm::testing
