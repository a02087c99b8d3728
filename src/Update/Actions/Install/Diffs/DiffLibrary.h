#pragma once
// The diff library of an installation: where its objects come from (tests
// script their own) and the one object an installation decodes with. The
// worker creates, uses and releases the object; the owner's thread may
// cancel a running decode and ask for its progress meanwhile.

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "Base/Text/String.h"
#include "Engines/Keldiff/Keldiff.h"

struct DiffLibrary {
  std::function<keldiff::keldiffInterface*()> create;
  std::function<void(keldiff::keldiffInterface*)> release;
  // The extensions (without the dot) that name a diff.
  std::vector<zm::String> decodeExtensions;

  // The library of this program.
  static DiffLibrary Default();
};

class DiffDecoder {
 public:
  explicit DiffDecoder(DiffLibrary library);
  // Releases an object the worker left behind.
  ~DiffDecoder();
  DiffDecoder(const DiffDecoder&) = delete;
  DiffDecoder& operator=(const DiffDecoder&) = delete;

  const std::vector<zm::String>& DecodeExtensions() const { return library_.decodeExtensions; }

  // True when an object exists already.
  bool IsCreated();
  // Creates the object; what the library raised passes through. False
  // when it gave none.
  bool Create();
  // Releases the object, if any.
  void Release();
  // Cancels a running decode; called from the owner's thread.
  void Cancel();

  // One decode of diff against source into target; only while created.
  int Decode(const zm::String& source, const zm::String& target, const zm::String& diff);
  // The object, for reading its answers; only while created.
  keldiff::keldiffInterface& Object() { return *object_; }
  // The percent of the running decode; none when no decode runs or the
  // library does not say.
  std::optional<int> GetDecodePercent();

 private:
  void pvt_SetDecoding(bool decoding);

  DiffLibrary library_;
  std::mutex lock_;
  keldiff::keldiffInterface* object_ = nullptr;
  bool decoding_ = false;
};
