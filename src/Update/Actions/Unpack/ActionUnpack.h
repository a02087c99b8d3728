#pragma once
// The stage of an update that unpacks the downloaded patch archives of one
// game part into their staging folders. The owner registers every archive
// with AddPackage and then steps the action until it is done. Packages are
// unpacked one after another, in the order they were registered, each by
// the patch extractor on an extractor thread of its own; a step only starts
// a package, copies its progress and notices its end.
//
// Alerts (context: the package id): unpack_complete_alert per unpacked
// package; unpack_extractor_error when a package cannot be opened or its
// folder made; file_disk_full_error or unpack_file_extract_error when an
// extraction fails. The action ends at the first package that does not
// succeed and never sets itself failed: its owner judges the alerts.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Base/Text/String.h"
#include "Base/Threads/AtomicInt.h"
#include "Content/PatchInfo.h"
#include "Engines/Archive/PatchExtractor.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Foundation/ActionWorker.h"

class ActionUnpack : public Action {
 public:
  // States of a package.
  enum : std::int32_t {
    PKG_NEW = 0,
    PKG_EXTRACTING = 1,
    PKG_FINISHED = 2,  // successfully or not
  };

  struct PKG_INFO {
    std::int32_t id = 0;
    // The archive's volume sizes together.
    std::uint64_t packedSize = 0;
    std::vector<zm::String> volumePaths;
    // The archive's base name: the package's name in alerts.
    zm::String name;
    // The file name of the first volume; empty without volumes.
    zm::String firstVolume;
    // Ends with a separator.
    zm::String targetFolder;
    zm::utils::AtomicInt state{PKG_NEW};
    // Unpacked size, and how much of it is in place; the owner's thread
    // alone writes them.
    std::uint64_t totalBytes = 0;
    std::uint64_t extractedBytes = 0;
  };

  explicit ActionUnpack(zm::String name);
  // With replaced parts of the extractor, for tests.
  ActionUnpack(zm::String name, zm::archive::PatchExtractorSeams seams);
  // Stops a running extraction and waits for its thread.
  ~ActionUnpack() override;

  // checkOnly: the archive's content is unpacked already; it is measured,
  // not extracted. The package id (1, 2, ...), or -1 when a package to
  // extract cannot be opened (it stays registered and is tried again when
  // its turn comes).
  std::int32_t AddPackage(const std::shared_ptr<zm::PatchInfo::PatchArchive>& archive, const zm::String& targetFolder,
                          bool checkOnly);
  // The package's unpacked size; 0 for an unknown id.
  std::uint64_t GetPackageSize(std::int32_t id) const;

  // Bytes in place over bytes in all, of every package.
  double GetProgress() override;
  void OnRun() override;

 private:
  bool pvt_StartExtractor(PKG_INFO& package);
  // Stops the extractor (at once when it is not running) and waits for the
  // extractor thread without bound.
  void pvt_StopExtractor();
  // A package that could not be measured gets a size from the others'
  // ratio of unpacked to packed size.
  void pvt_EstimateSizes();
  // The extractor thread.
  void pvt_RunExtractor(const PKG_INFO& package);

  zm::archive::PatchExtractor extractor_;
  ActionWorker extractorThread_;
  std::map<std::int32_t, std::unique_ptr<PKG_INFO>> packages_;
  std::int32_t nextPackageId_ = 1;
  bool sizesEstimated_ = false;
  // Written by the extractor thread, read after it has ended.
  std::atomic<bool> unpackFailed_{false};
};
