#pragma once
// keldiffobj: the object behind the exported interface. It picks the engine,
// runs the encode candidates and keeps the smallest diff (or a full copy),
// applies a diff by its extension, and renders result codes as texts.

#include <functional>
#include <memory>
#include <mutex>

#include "Base/Text/String.h"
#include "Engines/Keldiff/BaseWrapper.h"
#include "Engines/Keldiff/Keldiff.h"

namespace keldiff {

extern const wchar_t kFullCopyExtension[];      // "kelfc"
extern const wchar_t* const kDecodeExtensions[];  // "rdiff" … "kelfc"
constexpr int kDecodeExtensionCount = 5;
extern const double kCandidateWeights[2];

// Where the object gets its engines; tests give their own.
struct EngineSource {
  std::function<std::unique_ptr<BaseWrapper>(const zm::String& methodName, const zm::String& libraryFolder)>
      byName;
  std::function<std::unique_ptr<BaseWrapper>(const zm::String& libraryFolder, int index)> byIndex;
};
EngineSource DefaultEngineSource();

class keldiffobj final : public keldiffInterface {
 public:
  keldiffobj();
  explicit keldiffobj(EngineSource engines);
  ~keldiffobj();

  void SetLibraryFolder(const wchar_t* folder) override;
  int Encode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int mode, unsigned count,
             int verbosity, int maxPercent) override;
  int EncodeDefault(const wchar_t* source, const wchar_t* target, const wchar_t* diff) override;
  int Decode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int verbosity) override;
  int DecodeQuiet(const wchar_t* source, const wchar_t* target, const wchar_t* diff) override;
  bool GetProgress(int* percent) override;
  void Cancel() override;
  void GetErrorText(int code, wchar_t* buffer, int* length) override;

 private:
  using Candidates = std::vector<std::unique_ptr<BaseWrapper>>;

  int pvt_DecodeWith(BaseWrapper& engine);
  int pvt_FullCopy();
  void pvt_Publish(BaseWrapper* engine);

  // The engine of the running decode; guarded so that GetProgress and Cancel
  // from another thread never reach an engine being destroyed.
  std::mutex runningLock_;
  BaseWrapper* running_ = nullptr;
  zm::String libraryFolder_;
  zm::String source_;
  zm::String target_;
  zm::String diff_;
  EngineSource engines_;
};

}  // namespace keldiff
