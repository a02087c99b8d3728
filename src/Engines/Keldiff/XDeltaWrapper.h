#pragma once
// The xdelta3 engine: the linked front end, driven by a prepared argument
// vector. Its encodes and decodes read and write VCDIFF.

#include <atomic>
#include <cstdint>
#include <string>

#include "Engines/Keldiff/BaseWrapper.h"

namespace keldiff {

class xDeltaWrapper : public BaseWrapper {
 public:
  // sourceWindowOption: "-B67108864" or "-B536870912".
  xDeltaWrapper(std::string sourceWindowOption, zm::String methodName);

  zm::String GetMethodName() const override { return methodName_; }
  int Decode(const zm::String& source, const zm::String& target, const zm::String& diff) override;
  int Encode(const zm::String& source, const zm::String& target, const zm::String& diff) override;
  int GetProgress() const override;
  int MapResult(int code) const override;

 private:
  std::uint32_t decodeProgress_ = 0;
  std::uint32_t encodeProgress_ = 0;
  std::atomic<std::int64_t> decodeTotal_{0};
  std::string sourceWindowOption_;
  zm::String methodName_;
};

}  // namespace keldiff
