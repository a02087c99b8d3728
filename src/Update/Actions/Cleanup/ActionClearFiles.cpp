/*
 * Runs a body function on a worker and turns what a folder scan reports into paths relative to a
 * root. OnRun starts the worker on its first call and polls it afterwards. The body calls Scan for
 * a folder, and OnScanStep passes the entries on to the body's visitor. Action and worker share
 * one ClearFilesWork, whose folders must be complete before the first OnRun.
 */
#include "Update/Actions/Cleanup/ActionClearFiles.h"

#include <utility>

#include "Base/Files/NativePath.h"

namespace {

constexpr std::uint32_t kStopBoundMs = 1000;

struct ScanState {
  const zm::String* root;
  const WorkerStop* stop;
  ClearFilesWork* work;
  void (*visitor)(void* user, const ClearFilesPath& path);
  void* user;
};

bool OnScanStep(void* user, zm::utils::SYS_FILE_OPERATION operation, const wchar_t* path, const wchar_t*, bool,
                std::int64_t, std::int64_t) {
  auto& state = *static_cast<ScanState*>(user);
  if (state.stop->Wait(1)) return false;
  if (operation == zm::utils::SFO_DELETE_FOLDER || operation == zm::utils::SFO_DELETE_FILE) {
    state.work->AddDone();
  } else if (operation == zm::utils::SFO_SCAN_FOLDER) {
    const zm::String full(path);
    const zm::String& root = *state.root;
    // Everything the scan reports lies below root.
    const std::size_t start = root == L"/" ? 1 : root.size() + 1;
    // Passes over root itself and paths that merely begin with the same letters. With root /a,
    // start is 3: /a/b/c gives the relative path b/c, while /ab/c is dropped because its character
    // at index 2 is b and not a slash.
    if (full.size() > start && full.compare(0, root.size(), root) == 0 && full[start - 1] == L'/') {
      state.visitor(state.user, {root, full.substr(start), full});
    }
  }
  return true;
}

}  // namespace

ActionClearFiles::ActionClearFiles(zm::String name, Body body)
    : Action(std::move(name)), body_(body), work_(std::make_shared<ClearFilesWork>()) {}

ActionClearFiles::~ActionClearFiles() { worker_.Stop(kStopBoundMs); }

void ActionClearFiles::AddFolder(const wchar_t* path) { work_->folders.emplace_back(path); }

double ActionClearFiles::GetProgress() {
  const std::int32_t queued = work_->queuedTotal.Read();
  // Keeps the division below from dividing by zero; 3 done of 4 queued gives 0.75.
  if (queued <= 0) return 0.0;
  return static_cast<float>(static_cast<double>(work_->doneCount.Read()) / queued);
}

void ActionClearFiles::OnRun() {
  if (IsDone()) return;
  if (!worker_.IsStarted()) {
    // The lambda holds its own share of the work and a copy of the body instead of this, because
    // the worker may outlive the action.
    std::shared_ptr<ClearFilesWork> work = work_;
    const Body body = body_;
    worker_.Start([work, body](const WorkerStop& stop) { body(*work, stop); });
  }
  if (worker_.WaitEnded(1)) SetDone();
}

bool ActionClearFiles::Scan(const zm::String& path, const WorkerStop& stop, ClearFilesWork& work,
                            ScanVisitor visitor, void* user) {
  const std::string native = zm::utils::ToNativePath(path);
  std::string parent = zm::utils::FolderPart(native);
  if (parent.empty()) parent = native.rfind('/', 0) == 0 ? "/" : ".";
  const zm::String root = zm::utils::FromNativePath(parent);
  // Points at locals and arguments of this call, so a visitor must not keep hold of it after the
  // scan.
  ScanState state{&root, &stop, &work, visitor, user};
  return zm::utils::SysScanFolder(zm::utils::FromNativePath(native).c_str(), OnScanStep, &state);
}
