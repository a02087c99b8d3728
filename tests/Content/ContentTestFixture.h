#pragma once
// A content model built in an empty temporary working folder, with the
// built-in chains description loaded and the log captured.

#include <gtest/gtest.h>

#include <memory>

#include "Content/Model/Content.h"
#include "support/Processes/CurrentFolder.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace zm::testing {

class ContentTest : public ::testing::Test {
 protected:
  // The model reads app_type.xml when it is made, so tests may write one
  // first; what that reading logs is dropped unless keepLog.
  Content& Make(bool loadBuiltIn = true, bool keepLog = false) {
    content_ = std::make_unique<Content>();
    if (!keepLog) log_.Clear();
    if (loadBuiltIn) content_->LoadChains(String());
    return *content_;
  }
  void WriteAppTypeFile(const std::string& xml) { WriteBytes(folder_ / "app_type.xml", xml); }

  TempFolder folder_;
  CurrentFolder current_{folder_.path()};
  LogCapture log_;
  std::unique_ptr<Content> content_;
};

}  // namespace zm::testing
