/*
 * Runs the VCDIFF coder wholly in memory and checks when a decode announces its windows, how it is
 * stopped and which matcher a level picks. The fixture first encodes an edited copy against the
 * old data; the decode tests feed that delta back through a channel of their own. The channel
 * collects the output and the window starts, and its two stop settings decide at which call the
 * coder is told to end.
 */
#include "Engines/Keldiff/Coder/VcdiffCoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Engines/Keldiff/DiffTestFiles.h"

namespace {

using keldiff::detail::RunVcdiff;
using keldiff::detail::VcdiffChannel;
using keldiff::detail::VcdiffEnd;
using keldiff::detail::VcdiffSettings;

// The old data is three such windows and the new data 1000 bytes longer, so a decode goes through
// four windows, the last of them 1000 bytes long.
constexpr std::uint32_t kWindow = 16384;

// Input, source and output in memory; the decode is stopped by the rules a
// test gives.
class MemoryChannel : public VcdiffChannel {
 public:
  MemoryChannel(const std::string& input, const std::string& source) : input_(input), source_(source) {}

  bool Input(std::size_t max, const std::uint8_t** data, std::size_t* size, bool* end) override {
    const std::size_t piece = std::min(max, input_.size() - position_);
    *data = reinterpret_cast<const std::uint8_t*>(input_.data() + position_);
    *size = piece;
    position_ += piece;
    *end = position_ == input_.size();
    return true;
  }
  bool Output(const std::uint8_t* data, std::size_t size) override {
    output.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  bool Source(const std::uint8_t** data, std::uint64_t* size, bool* present) override {
    *data = reinterpret_cast<const std::uint8_t*>(source_.data());
    *size = source_.size();
    *present = true;
    return true;
  }
  bool WindowStart(std::uint64_t done) override {
    windowStarts.push_back(done);
    // The start was counted just above, so with stopAtWindow 1 the first window passes (1 <= 1)
    // and the second is refused (2 <= 1 fails). A negative value lets every window begin.
    return stopAtWindow < 0 || static_cast<int>(windowStarts.size()) <= stopAtWindow;
  }
  // Stays false until a window has begun, so the stop falls inside the first window and not before
  // the decode got going.
  bool StopRequested() override { return stopOnWait && !windowStarts.empty(); }

  std::string output;
  std::vector<std::uint64_t> windowStarts;
  int stopAtWindow = -1;  // the window (counted from 1) whose start stops
  bool stopOnWait = false;

 private:
  // Held by reference: both strings must outlive the channel, since Input and Source hand out
  // pointers into them.
  const std::string& input_;
  const std::string& source_;
  std::size_t position_ = 0;
};

class VcdiffCoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = zm::testing::RandomBytes(3 * kWindow, 3);
    // Rewriting runs and moving a block keep the length; only the 1000 appended bytes add to it,
    // giving 49152 + 1000 = 50152 bytes.
    new_ = zm::testing::EditedCopy(old_, 10, 1000, 4);
    VcdiffSettings settings;
    settings.windowSize = kWindow;
    settings.flags = keldiff::detail::kFlagChecksum | keldiff::detail::kFlagNoCompress;
    settings.matcher = keldiff::detail::MatcherForLevel(0);
    MemoryChannel encoder(new_, old_);
    ASSERT_EQ(RunVcdiff(settings, encoder).end, VcdiffEnd::kDone);
    delta_ = encoder.output;
  }

  VcdiffSettings DecodeSettings() const {
    VcdiffSettings settings;
    settings.encode = false;
    return settings;
  }

  std::string old_;
  std::string new_;
  std::string delta_;
};

TEST_F(VcdiffCoderTest, WindowStartsCarryTheOutputOfTheWindowsBefore) {
  MemoryChannel decoder(delta_, old_);
  const auto result = RunVcdiff(DecodeSettings(), decoder);
  ASSERT_EQ(result.end, VcdiffEnd::kDone) << result.message;
  EXPECT_EQ(decoder.output, new_);
  const std::vector<std::uint64_t> expected{0, kWindow, 2 * kWindow, 3 * kWindow};
  EXPECT_EQ(decoder.windowStarts, expected);
  EXPECT_EQ(result.totalOut, new_.size());
}

TEST_F(VcdiffCoderTest, AStopAtAWindowStartKeepsTheWindowsAlreadyWritten) {
  MemoryChannel decoder(delta_, old_);
  decoder.stopAtWindow = 1;  // the second window does not begin
  const auto result = RunVcdiff(DecodeSettings(), decoder);
  EXPECT_EQ(result.end, VcdiffEnd::kCoder);
  EXPECT_EQ(result.code, keldiff::detail::kInvalidInput);
  EXPECT_EQ(result.message, keldiff::detail::kStoppedText);
  EXPECT_EQ(decoder.output, new_.substr(0, kWindow));
}

TEST_F(VcdiffCoderTest, AStopIsAlsoSeenWhenTheCoderWaitsForTheSource) {
  MemoryChannel decoder(delta_, old_);
  decoder.stopOnWait = true;
  const auto result = RunVcdiff(DecodeSettings(), decoder);
  EXPECT_EQ(result.code, keldiff::detail::kInvalidInput);
  EXPECT_EQ(result.message, keldiff::detail::kStoppedText);
  // The first window was announced, but the stop came before any of its bytes reached Output.
  EXPECT_EQ(decoder.output, "");
  EXPECT_EQ(decoder.windowStarts.size(), 1u);
}

TEST_F(VcdiffCoderTest, LevelsPickTheMatchers) {
  const int expected[] = {4, 4, 3, 2, 2, 2, 0, 1, 1, 1};  // fastest … slow
  for (int level = 0; level <= 9; ++level) EXPECT_EQ(keldiff::detail::MatcherForLevel(level), expected[level]);
}

}  // namespace
