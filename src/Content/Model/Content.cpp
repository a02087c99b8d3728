/*
 * Holds the content model's operations that take more than a plain forward to one collaborator.
 * Chain changes go through the selection, and the part progress is reset when the selection
 * reports that a chain was applied. A snapshot captures selection and progress together, and the
 * guard built on it lets code change both for a while and then get them back. Construction reads
 * app_type.xml alone, so the chains description has to be loaded by a separate call.
 */
#include "Content/Model/Content.h"

#include <tuple>

#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Platform/System/SystemProfile.h"

namespace zm {

using utils::LOG_ERROR;
using utils::LOG_WARNING;
using utils::WriteLog;

namespace {

[[noreturn]] void RaiseAppTypeSaveFailure(const String& path) {
  WriteLog(LOG_ERROR, String::Format(L"Save IPC config file: path=\"%s\"", path));
  throw UsrException(L"Save IPC config file", path, 0, String());
}

}  // namespace

Content::Content(std::shared_ptr<const content::ContentEnvironment> environment)
    : environment_(std::move(environment)), is_wow64_(platform::IsOperatingSystem64Bit()) {
  try {
    ReadAppTypeFile();
  } catch (...) {
    WriteLog(LOG_WARNING, String::Format(L"Error during reading of \"%s\".", L"app_type.xml"));
  }
}

// Never the folder the program was started in: the tray reads its
// configuration before it enters its own folder.
void Content::ReadAppTypeFile() {
  app_type_file_.Read(environment_ ? environment_->GetInstallationFolder() : String());
}

// The environment is where the model lives, not what it holds.
bool Content::operator==(const Content& other) const {
  return std::tie(declared_, selection_, progress_, app_type_file_, is_wow64_) ==
         std::tie(other.declared_, other.selection_, other.progress_, other.app_type_file_, other.is_wow64_);
}

std::vector<Content::Chain> Content::GetAvailableChains() const {
  std::vector<Chain> chains;
  // Chains come in the map's key order, which need not be the order of chain_names.
  for (const auto& entry : GetAvailable().chains) chains.push_back(entry.second);
  return chains;
}

// An index out of range is not ignored but stored as -1, so the previous position is lost. With 3
// parts, 0 to 2 are stored as given, while 3 stores -1 and returns false.
bool Content::SetCurrentPartIndex(int index) {
  const bool valid = index >= 0 && index < GetPartCount();
  progress_.SetCurrentPartIndex(valid ? index : -1);
  return valid;
}

// A negative lookup result ends the call before SetCurrentPartIndex, so here the current index is
// kept instead of becoming -1.
bool Content::SetCurrentPart(const String& part) {
  const int index = GetPartIndex(part);
  return index >= 0 && SetCurrentPartIndex(index);
}

Content::ProcessingStatePtr Content::CreateProcessingState() const {
  auto state = std::make_shared<ProcessingState>();
  state->current_part_index = progress_.GetCurrentPartIndex();
  state->force_completed = progress_.IsForceCompleted();
  state->selected_chain = selection_.GetSelectedChain();
  state->pending_chain = selection_.GetPendingChain();
  state->completed_parts = progress_.GetCompletedParts();
  return state;
}

void Content::RestoreProcessingState(const ProcessingStatePtr& snapshot) {
  if (!snapshot) return;
  // This has to come first: ApplyChain can reset the progress, which would wipe the index, the
  // completed parts and the flag written below.
  if (selection_.GetSelectedChain() != snapshot->selected_chain) ApplyChain(snapshot->selected_chain);
  selection_.SetPendingChain(snapshot->pending_chain);
  progress_.SetCurrentPartIndex(snapshot->current_part_index);
  progress_.SetCompletedParts(snapshot->completed_parts);
  progress_.SetForceCompleted(snapshot->force_completed);
}

Content::ProcessingStateGuard::ProcessingStateGuard(Content& owner)
    : owner_(owner), snapshot_(owner.CreateProcessingState()) {}

// Runs when an exception leaves the scope too, so the marks SyncAppTypeFile sets are undone even
// if its save throws.
Content::ProcessingStateGuard::~ProcessingStateGuard() { owner_.RestoreProcessingState(snapshot_); }

bool Content::RestoreProgressFromActiveType() {
  const String part = FindPartByAppType(GetActiveType());
  progress_.Reset();
  if (!GetPartInfo(part).HasAppType()) return false;
  const int index = GetPartIndex(part);
  progress_.SetCurrentPartIndex(index);
  // If the part found has index 2, parts 0, 1 and 2 are marked and 2 stays the current one.
  for (int i = 0; i <= index; ++i) SetPartCompleted(GetPartName(i), true);
  progress_.SetForceCompleted(true);
  return true;
}

void Content::SaveAppTypeFile() {
  // Besides the warning, this keeps back() below from being called on an empty list.
  if (GetPartCount() == 0) {
    WriteLog(LOG_WARNING, L"Trying to save apptype in uninitialized state.");
    return;
  }
  const String appType = GetAppTypeToSave();
  // The file is written before the values in memory change, so a write that throws leaves those as
  // they were.
  content::AppTypeFile::Write(content::AppTypeFile::Path(), appType, GetTargetChain(false).target);
  app_type_file_.SetSwitchToType(GetPartInfo(GetPartNames().back()).GetEffectiveAppType());
  app_type_file_.SetActiveType(appType);
}

void Content::SaveAppTypeFileOrThrow() {
  try {
    SaveAppTypeFile();
  } catch (...) {
    RaiseAppTypeSaveFailure(content::AppTypeFile::Path());
  }
}

void Content::SyncAppTypeFile() {
  const String initial = GetInitialAppType();
  if (GetActiveType() == initial && GetSwitchToType() == GetTargetChain(false).target) return;

  const int justified = Rules().FindJustifiedPart(GetActiveType());
  // The marks set below are temporary: SaveAppTypeFile works out the type from the progress, and
  // the guard restores the real progress on return.
  ProcessingStateGuard guard(*this);
  for (int i = 0; i <= justified; ++i) SetPartCompleted(GetPartName(i), true);
  String type = GetPartInfoByIndex(justified).GetEffectiveAppType();
  if (type.empty()) type = initial;
  if (GetActiveType() == type && GetSwitchToType() == GetTargetChain(false).target) return;
  SaveAppTypeFileOrThrow();
}

void Content::ApplySupportedChains(const NameSet& supported, const String& target) {
  if (selection_.ApplySupported(Declared(), supported, target, GetSwitchToType(), GetActiveType())) {
    progress_.Reset();
  }
}

void Content::ApplyChain(const String& name) {
  if (selection_.ApplyChain(name)) progress_.Reset();
}

bool Content::SetPreferredChain(const String& name, bool checkOnly, bool defer) {
  bool applied = false;
  const bool result = selection_.SetPreferredChain(name, checkOnly, defer, applied);
  // The applied flag decides here, not the result, so a call that succeeds without applying a
  // chain keeps the progress.
  if (applied) progress_.Reset();
  return result;
}

}  // namespace zm
