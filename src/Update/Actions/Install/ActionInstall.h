#pragma once
// Installs the unpacked patches of one game part. For every patch folder,
// in the order they were added, a worker thread moves the new and whole
// files into the game folder, applies the binary diffs onto the game's
// files through the diff library (every decoded file must match the
// checksum its diff's name gives before it replaces anything), runs the
// updater plug-ins that came with the patch and deletes what the patch's
// service file lists. In the updaters-only mode it runs the plug-ins that
// lie in the game folder and nothing else.
//
// The worker reports through the action's alert queue; each step on the
// owner's thread turns the queued alerts into page updates and the
// outcome. Deleting the action stops the worker (a running decode is
// cancelled) and waits for it without a time limit.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "Base/Errors/SysFOException.h"
#include "Base/Files/ServiceXml.h"
#include "Base/Text/String.h"
#include "Base/Threads/AtomicInt.h"
#include "Engines/Keldiff/Keldiff.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Foundation/ActionWorker.h"
#include "Update/Actions/Install/Progress/InstallStepProgress.h"

class ActionInstall;

namespace install {

struct WorkerContext;

std::int32_t PrepareInstall(WorkerContext& context);
std::int32_t InitDiffLibrary(WorkerContext& context);
bool ApplyBinDiffs(WorkerContext& context);
bool RunPostUpdateProcesses(WorkerContext& context);
bool MakeCleaning(WorkerContext& context);
void RemoveServiceFile(WorkerContext& context);
bool OnChecksumProgress(void* context, float fraction);

}  // namespace install

class ActionInstall : public Action {
 public:
  // What the progress figure is counting at the moment.
  enum ProgressSource : std::int32_t {
    PROGRESS_SOURCE_NONE = 0,
    PROGRESS_SOURCE_INSTALL = 1,
    PROGRESS_SOURCE_UPDATERS = 2,
    PROGRESS_SOURCE_CLEAR = 3,
  };

  // Work units of the progress figure.
  static constexpr std::int32_t kDiffUnits = 200;
  static constexpr std::int32_t kFileUnits = 1;
  static constexpr std::int32_t kUpdaterUnits = 200;

  // One scanned path of a patch folder.
  struct PatchFile {
    zm::String root;  // the patch folder, with its trailing separator
    bool isDiff = false;
    std::int32_t weight = kFileUnits;
  };

  // One unpacked patch folder.
  struct PatchEntry {
    // Full paths in plain UTF-16 code-unit order: a folder comes before
    // everything below it.
    std::map<zm::String, PatchFile> files;
    zm::ServiceXml serviceFile;
    std::int32_t updaterUnits = 0;
    std::int32_t diffUnits = 0;
    zm::String folder;  // with its trailing separator

    bool LoadServiceFile(const zm::String& patchFolder);
    const zm::String& GetFolder() const { return folder; }
  };

  // Where the action gets its diff library objects; tests script their own.
  struct DiffLibrary {
    std::function<keldiff::keldiffInterface*()> create;
    std::function<void(keldiff::keldiffInterface*)> release;
    // The extensions (without the dot) that name a diff.
    std::vector<zm::String> decodeExtensions;

    // The library of this program.
    static DiffLibrary Default();
  };

  // name: the part name.
  explicit ActionInstall(zm::String name);
  ActionInstall(zm::String name, DiffLibrary library);
  ~ActionInstall() override;

  // Called right after construction, before the first step.
  void SetUpdatersOnly(bool updatersOnly);
  // One unpacked patch folder; a patch without a service file simply has
  // nothing to delete.
  void AddPatch(const zm::String& folder);
  // Read by the owner once the action has ended.
  bool IsLauncherRestartRequired() const { return launcherRestartRequired_.Read() != 0; }

  // The share of the installation done, in [0, 1].
  double GetProgress() override;
  bool Start() override;
  void OnRun() override;

 private:
  friend struct install::WorkerContext;
  friend std::int32_t install::PrepareInstall(install::WorkerContext&);
  friend std::int32_t install::InitDiffLibrary(install::WorkerContext&);
  friend bool install::ApplyBinDiffs(install::WorkerContext&);
  friend bool install::RunPostUpdateProcesses(install::WorkerContext&);
  friend bool install::MakeCleaning(install::WorkerContext&);
  friend void install::RemoveServiceFile(install::WorkerContext&);
  friend bool install::OnChecksumProgress(void*, float);

  void pvt_ThreadProc();
  bool pvt_IsStopRequested() const { return stopFlag_.Read() == 1; }
  bool pvt_ReportResult(zm::String& failureText);
  void pvt_PostProgressStatus();
  void pvt_Teardown();

  // Marks the part for an integrity check and posts the alert; false when
  // the mark could not be stored.
  bool pvt_MarkIntegrity(const zm::Alert& alert);
  // Logs an alert of the bin-diff step and posts it.
  void pvt_PostAlertLogged(const zm::Alert& alert);
  // Logs an alert of the updater runner at error level and posts it.
  void pvt_ForwardUpdaterAlert(const zm::Alert& alert);
  void pvt_SetLauncherRestartRequired() { launcherRestartRequired_.Store(1); }

  // The progress marks; all under the lock.
  void pvt_SetTotal(std::int32_t units);
  void pvt_SetProgressSource(std::int32_t source);
  std::int32_t pvt_GetProgressSource();
  void pvt_AddDone(std::int32_t units);
  void pvt_SetStepProgress(std::initializer_list<std::int32_t> weights, std::int32_t multiplier);
  void pvt_SetStepFraction(std::size_t slot, float fraction);
  void pvt_CompleteDecodeStep() { pvt_SetStepFraction(0, 1.0f); }
  void pvt_AddStepDone();
  void pvt_OnBinDiffsDone();
  void pvt_OnUpdatersDone();
  void pvt_OnPatchDone();
  void pvt_SetDecoding(bool decoding);
  void pvt_SetCurrentEntry(std::list<PatchEntry>::iterator entry);

  std::unique_ptr<install::WorkerContext> context_;
  DiffLibrary library_;
  ActionWorker worker_;
  bool workerStarted_ = false;
  zm::utils::AtomicInt stopFlag_;
  std::mutex lock_;
  std::uint64_t lastStatusSeconds_ = 0;
  zm::utils::AtomicInt launcherRestartRequired_;
  InstallStepProgress stepProgress_;
  float doneInCurrentEntry_ = 0.0f;
  float doneInEarlierEntries_ = 0.0f;
  std::int32_t totalUnits_ = 0;
  std::int32_t progressSource_ = PROGRESS_SOURCE_NONE;
  bool decoding_ = false;
};

namespace install {

// Everything the worker thread works on.
struct WorkerContext {
  ActionInstall& action;
  // Created and released by the worker; read under the action's lock.
  keldiff::keldiffInterface* diffLibrary = nullptr;
  std::list<ActionInstall::PatchEntry> installList;
  std::list<ActionInstall::PatchEntry>::iterator currentEntry;
  zm::String partName;
  zm::String partDisplayText;
  bool updatersOnly = false;

  WorkerContext(ActionInstall& owner, const zm::String& part);

  bool IsStopRequested() const { return action.pvt_IsStopRequested(); }
  const ActionInstall::DiffLibrary& Library() const { return action.library_; }
};

// The scan callback: records one path of the current entry's folder.
bool OnScanEntry(void* context, zm::utils::SYS_FILE_OPERATION operation, const wchar_t* path,
                 const wchar_t* secondPath, bool progress, std::int64_t total, std::int64_t done);
// Updater plug-in files of the part at the top of the folder.
std::int32_t CountUpdaterDlls(const zm::String& folder, const zm::String& partName);
// OnChecksumProgress: the checksum slot of the step progress; false when a
// stop is requested.

}  // namespace install
