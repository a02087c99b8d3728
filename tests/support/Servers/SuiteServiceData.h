#pragma once
// The test update service's data for a whole test suite: built once by
// SetUpTestSuite in a temporary folder of the suite's own, and removed with
// it by TearDownTestSuite.

#include <filesystem>
#include <memory>
#include <utility>

#include "support/TempFolder.h"
#include "support/Servers/UpdateServiceData.h"

namespace zm::testing {

class SuiteServiceData {
 public:
  // The suite's folder, made on first use: room for files the options name.
  std::filesystem::path Folder() {
    if (!folder_) folder_ = std::make_unique<TempFolder>();
    return folder_->path();
  }
  // Builds the data in the folder's "service".
  void Build(UpdateServiceOptions options) {
    data_ = std::make_unique<UpdateServiceData>(Folder() / "service", std::move(options));
  }
  void Drop() {
    data_.reset();
    folder_.reset();
  }

  const UpdateServiceData& operator*() const { return *data_; }
  const UpdateServiceData* operator->() const { return data_.get(); }

 private:
  std::unique_ptr<TempFolder> folder_;
  std::unique_ptr<UpdateServiceData> data_;
};

}  // namespace zm::testing
