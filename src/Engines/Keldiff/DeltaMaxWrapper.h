#pragma once
// The DeltaMAX engine: "DeltaMAX.dll", loaded at run time from the library
// folder (or by bare name), with its two option records and four functions.

#include "Engines/Keldiff/BaseWrapper.h"
#include "Engines/Keldiff/DeltaMax/DeltaMaxApi.h"
#include "Engines/Keldiff/DynamicLibrary.h"

namespace keldiff {

class DeltaMaxWrapper : public BaseWrapper {
 public:
  static const wchar_t kLibraryName[];  // "DeltaMAX.dll"

  explicit DeltaMaxWrapper(const zm::String& libraryFolder);

  zm::String GetMethodName() const override { return L"bdiff"; }
  int Decode(const zm::String& source, const zm::String& target, const zm::String& diff) override;
  int Encode(const zm::String& source, const zm::String& target, const zm::String& diff) override;
  bool IsLoaded() const override { return loaded_; }
  int GetLoadError() const override;
  int MapResult(int code) const override;

  // The library's callbacks: the progress value and one line per round 20
  // percent; one line per message. Both let the call go on.
  static bool OnProgress(double percent, void* context);
  static bool OnMessage(int code, void* context);
  // The text of a message code; empty for an unknown one.
  static const wchar_t* MessageText(int code);

 private:
  ::DeltaMaxInitDecodeOptions initDecodeOptions_ = nullptr;
  ::DeltaMaxInitEncodeOptions initEncodeOptions_ = nullptr;
  ::DeltaMaxDecode decode_ = nullptr;
  ::DeltaMaxEncode encode_ = nullptr;
  DynamicLibrary library_;
  bool loaded_ = false;
  DeltaMaxDecodeOptions decodeOptions_{};
  DeltaMaxEncodeOptions encodeOptions_{};
};

}  // namespace keldiff
