/*
 * Supplies the diff engine behind two replaceable functions and guards the one object made with
 * them, so that one thread can decode while another cancels it or asks for progress. Create must
 * succeed before Decode, which calls the object without checking for null. The lock covers the
 * object pointer and the decoding flag, not the decode itself.
 */
#include "Update/Actions/Install/Diffs/DiffLibrary.h"

#include <utility>

#include "Engines/Keldiff/KeldiffObject.h"

DiffLibrary DiffLibrary::Default() {
  DiffLibrary library;
  library.create = [] { return static_cast<keldiff::keldiffInterface*>(new keldiff::keldiffobj()); };
  library.release = [](keldiff::keldiffInterface* object) { delete static_cast<keldiff::keldiffobj*>(object); };
  for (int i = 0; i < keldiff::kDecodeExtensionCount; ++i) {
    library.decodeExtensions.emplace_back(keldiff::kDecodeExtensions[i]);
  }
  return library;
}

DiffDecoder::DiffDecoder(DiffLibrary library) : library_(std::move(library)) {}

DiffDecoder::~DiffDecoder() {
  if (object_) library_.release(std::exchange(object_, nullptr));
}

bool DiffDecoder::IsCreated() {
  std::lock_guard<std::mutex> guard(lock_);
  return object_ != nullptr;
}

bool DiffDecoder::Create() {
  // Made outside the lock: the owner's thread must not wait for it.
  keldiff::keldiffInterface* object = library_.create();
  std::lock_guard<std::mutex> guard(lock_);
  object_ = object;
  return object_ != nullptr;
}

void DiffDecoder::Release() {
  keldiff::keldiffInterface* object = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared under the lock first, so that Cancel and GetDecodePercent find null rather than an
    // object that is being deleted.
    object = std::exchange(object_, nullptr);
    decoding_ = false;
  }
  if (object) library_.release(object);
}

void DiffDecoder::Cancel() {
  std::lock_guard<std::mutex> guard(lock_);
  if (object_) {
    object_->Cancel();
    // From here the percent is none, even while the cancelled Decode is still returning.
    decoding_ = false;
  }
}

int DiffDecoder::Decode(const zm::String& source, const zm::String& target, const zm::String& diff) {
  pvt_SetDecoding(true);
  try {
    // Runs without the lock; holding it would make Cancel wait for the very decode it is meant to
    // stop.
    const int code = object_->DecodeQuiet(source.c_str(), target.c_str(), diff.c_str());
    pvt_SetDecoding(false);
    return code;
  } catch (...) {
    pvt_SetDecoding(false);
    throw;
  }
}

std::optional<int> DiffDecoder::GetDecodePercent() {
  std::lock_guard<std::mutex> guard(lock_);
  int percent = 0;
  if (object_ && decoding_ && object_->GetProgress(&percent)) return percent;
  return std::nullopt;
}

void DiffDecoder::pvt_SetDecoding(bool decoding) {
  std::lock_guard<std::mutex> guard(lock_);
  decoding_ = decoding;
}
