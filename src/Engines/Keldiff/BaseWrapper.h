#pragma once
// One binary-diff method: an engine lives for one encode or one decode, is
// asked for its results and is destroyed. Every result is a code of the
// library's table (ResultCodes.h).

#include <cstdint>

#include "Base/Text/String.h"

namespace keldiff {

class BaseWrapper {
 public:
  BaseWrapper() = default;
  virtual ~BaseWrapper() = default;
  BaseWrapper(const BaseWrapper&) = delete;
  BaseWrapper& operator=(const BaseWrapper&) = delete;

  virtual zm::String GetMethodName() const = 0;
  virtual int Decode(const zm::String& source, const zm::String& target, const zm::String& diff) = 0;
  virtual int Encode(const zm::String& source, const zm::String& target, const zm::String& diff) = 0;
  // The diff is larger than maxPercent of the target.
  virtual bool IsTooLarge(int maxPercent) const;
  // Removes the diff an encode made (unless kept) and a decode's output.
  virtual void DeleteTempFiles(bool keepDiff);
  // Percent of a running decode, from another thread.
  virtual int GetProgress() const;
  virtual bool IsLoaded() const { return true; }
  virtual int GetLoadError() const { return 0; }
  // From another thread; the engine stays cancelled.
  virtual void Cancel();
  virtual int MapResult(int code) const = 0;
  virtual zm::String GetDiffFile() const { return diffFile_; }
  virtual zm::String GetOutputFile() const { return outputFile_; }
  // Records the diff and its size at this moment.
  virtual void SetDiffFile(const zm::String& path);
  virtual void SetOutputFile(const zm::String& path) { outputFile_ = path; }
  virtual void SetRatio(double ratio) { ratio_ = ratio; }

  // Encodes into base + "." + the method name.
  int RunEncode(const zm::String& source, const zm::String& target, const zm::String& base);
  // Decodes stem + "." + the method name; an escaping exception is 507.
  int RunDecode(const zm::String& source, const zm::String& target, const zm::String& stem);

  double GetRatio() const { return ratio_; }
  int GetDiffSize() const { return diffSize_; }
  std::uint32_t GetElapsedMs() const { return elapsedMs_; }

  // The progress value the DeltaMAX library reports, for the whole process.
  static int GetDeltaMaxProgress();
  static void SetDeltaMaxProgress(int percent);

 protected:
  bool IsCancelled() const;
  int* CancelFlag() { return &cancel_; }
  void SetElapsedMs(std::uint32_t ms) { elapsedMs_ = ms; }
  // diff size ÷ target size, for the selection of an encode.
  void MeasureRatio(const zm::String& diff, const zm::String& target);

 private:
  double ratio_ = 0.0;
  int cancel_ = 0;
  std::uint32_t elapsedMs_ = 0;
  int diffSize_ = 0;
  zm::String diffFile_;
  zm::String outputFile_;
};

// Percent of a decode from its byte counter and total: truncated, at most 99.
int DecodePercent(std::uint32_t done, std::int64_t total);

}  // namespace keldiff
