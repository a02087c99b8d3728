#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "Update/Actions/Install/Diffs/DiffLibrary.h"

namespace zm {
namespace {

// Answers 40 percent and, during a decode, records what the decoder tells
// the owner's thread; then ends the decode as scripted.
class ProbeDiffObject final : public keldiff::keldiffInterface {
 public:
  DiffDecoder* decoder = nullptr;
  bool throwInDecode = false;
  std::optional<int> percentDuringDecode;
  int cancels = 0;

  void SetLibraryFolder(const wchar_t*) override {}
  int Encode(const wchar_t*, const wchar_t*, const wchar_t*, int, unsigned, int, int) override { return 509; }
  int EncodeDefault(const wchar_t*, const wchar_t*, const wchar_t*) override { return 509; }
  int Decode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int) override {
    return DecodeQuiet(source, target, diff);
  }
  int DecodeQuiet(const wchar_t*, const wchar_t*, const wchar_t*) override {
    percentDuringDecode = decoder->GetDecodePercent();
    if (throwInDecode) throw std::runtime_error("decode failed");
    return 0;
  }
  bool GetProgress(int* percent) override {
    *percent = 40;
    return true;
  }
  void Cancel() override { ++cancels; }
  void GetErrorText(int, wchar_t*, int* length) override { *length = 0; }
};

// The owner's thread reads a decode's percent only while one runs: a decode
// that throws must not leave the decoder looking busy, and a release comes
// once per object, never for none.
TEST(DiffDecoderTest, ThePercentIsReadOnlyDuringADecodeAndEachObjectIsReleasedOnce) {
  ProbeDiffObject object;
  std::vector<keldiff::keldiffInterface*> released;
  DiffLibrary library;
  library.create = [&object] { return &object; };
  library.release = [&released](keldiff::keldiffInterface* gone) { released.push_back(gone); };
  DiffDecoder decoder(library);
  object.decoder = &decoder;

  decoder.Cancel();
  decoder.Release();
  EXPECT_EQ(object.cancels, 0);
  EXPECT_TRUE(released.empty());

  ASSERT_TRUE(decoder.Create());
  EXPECT_EQ(decoder.GetDecodePercent(), std::nullopt);
  for (const bool throws : {false, true}) {
    object.throwInDecode = throws;
    object.percentDuringDecode.reset();
    if (throws) {
      EXPECT_THROW(decoder.Decode(L"a", L"b", L"c"), std::runtime_error);
    } else {
      EXPECT_EQ(decoder.Decode(L"a", L"b", L"c"), 0);
    }
    EXPECT_EQ(object.percentDuringDecode, 40) << throws;
    EXPECT_EQ(decoder.GetDecodePercent(), std::nullopt) << throws;
  }

  decoder.Cancel();
  EXPECT_EQ(object.cancels, 1);
  decoder.Release();
  decoder.Release();
  EXPECT_EQ(released, std::vector<keldiff::keldiffInterface*>{&object});
  EXPECT_FALSE(decoder.IsCreated());
}

}  // namespace
}  // namespace zm
