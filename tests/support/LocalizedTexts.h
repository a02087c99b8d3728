#pragma once
// Loads the built-in localisation table once per test program.

#include <gtest/gtest.h>

#include "Base/Xml/LocalizedResources.h"

namespace zm::testing {

inline void LoadBuiltInTexts() {
  static const bool loaded = utils::LocalizedResources::Instance().LoadFromUrl(
                                 L"res://SorvoLauncher/htm/global/data/localized/launcher_res.xml") == 1;
  ASSERT_TRUE(loaded);
}

}  // namespace zm::testing
