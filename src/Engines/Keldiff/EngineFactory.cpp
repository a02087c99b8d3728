/*
 * Turns a method name or an encode candidate's index into a new engine that the caller owns. The
 * rsync names differ only in block length and the xdelta3 names only in source window, while the
 * index reaches one default variant of each.
 */
#include "Engines/Keldiff/EngineFactory.h"

#include "Engines/Keldiff/DeltaMaxWrapper.h"
#include "Engines/Keldiff/RSyncWrapper.h"
#include "Engines/Keldiff/XDeltaWrapper.h"

namespace keldiff {

namespace {

constexpr int kStrongLength = 8;
// 64 MiB (64 * 1048576 bytes); the larger one is 512 MiB.
constexpr char kSourceWindow[] = "-B67108864";
constexpr char kLargeSourceWindow[] = "-B536870912";

}  // namespace

std::unique_ptr<BaseWrapper> CreateEngine(const zm::String& methodName, const zm::String& libraryFolder) {
  if (methodName == L"bdiff") return std::make_unique<DeltaMaxWrapper>(libraryFolder);
  if (methodName == L"rdiff") return std::make_unique<rSyncWrapper>(libraryFolder, methodName, 2048, kStrongLength);
  if (methodName == L"rdiff512") return std::make_unique<rSyncWrapper>(libraryFolder, methodName, 512, kStrongLength);
  if (methodName == L"rdiff8192") {
    return std::make_unique<rSyncWrapper>(libraryFolder, methodName, 8192, kStrongLength);
  }
  if (methodName == L"xdiff") return std::make_unique<xDeltaWrapper>(kSourceWindow, methodName);
  if (methodName == L"xdiff512") return std::make_unique<xDeltaWrapper>(kLargeSourceWindow, methodName);
  return nullptr;
}

// The index order is tied to kCandidateWeights, which Encode reads by candidate position: a new or
// moved index needs its weight changed too.
std::unique_ptr<BaseWrapper> CreateEngineByIndex(const zm::String& libraryFolder, int index) {
  if (index == 0) return std::make_unique<rSyncWrapper>(libraryFolder, L"rdiff", 2048, kStrongLength);
  if (index == 1) return std::make_unique<xDeltaWrapper>(kSourceWindow, L"xdiff");
  return nullptr;
}

}  // namespace keldiff
