/*
 * Declares the engine that runs rsync methods through a library held for the object's lifetime.
 * The block and strong lengths matter to encoding only; decoding takes just the paths, a progress
 * word and the cancel flag.
 */
#pragma once
// The rsync-style engine: "librsync.dll", loaded at run time from the
// library folder (or by bare name), with its functions "applyPatch" and
// "makePatch".

#include <atomic>
#include <cstdint>

#include "Engines/Keldiff/BaseWrapper.h"
#include "Engines/Keldiff/DynamicLibrary.h"
#include "Engines/Keldiff/Rsync/RsyncExports.h"

namespace keldiff {

class rSyncWrapper : public BaseWrapper {
 public:
  static const wchar_t kLibraryName[];         // "librsync.dll"
  static const wchar_t kSignatureExtension[];  // ".sig"

  rSyncWrapper(const zm::String& libraryFolder, zm::String methodName, int blockLength = 2048,
               int strongLength = 8);

  zm::String GetMethodName() const override { return methodName_; }
  int Decode(const zm::String& source, const zm::String& target, const zm::String& diff) override;
  int Encode(const zm::String& source, const zm::String& target, const zm::String& diff) override;
  void DeleteTempFiles(bool keepDiff) override;
  int GetProgress() const override;
  bool IsLoaded() const override { return loaded_; }
  int GetLoadError() const override;
  // The library already answers in the diff library's own codes, so nothing is translated.
  int MapResult(int code) const override { return code; }

 private:
  // Both pointers lead into library_ and are valid only while it stays loaded.
  RsyncMakePatch makePatch_ = nullptr;
  RsyncApplyPatch applyPatch_ = nullptr;
  DynamicLibrary library_;
  bool loaded_ = false;
  // Plain ints because the library takes int pointers; access them through the shared-word
  // helpers.
  int decodeProgress_ = 0;
  int encodeProgress_ = 0;
  // Atomic, as the decoding thread sets it while another may ask for progress.
  std::atomic<std::int64_t> decodeTotal_{2147483647};
  // Empty until the first Encode, in which case there is nothing to unlink.
  zm::String signatureFile_;
  int blockLength_;
  int strongLength_;
  zm::String methodName_;
};

}  // namespace keldiff
