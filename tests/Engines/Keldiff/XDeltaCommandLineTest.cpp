/*
 * Runs the xdelta-style front end in-process and checks its exit status, its stderr text, the
 * files it writes and the two shared integers, cancel and progress. RunFrontEnd turns a word list
 * into the argument vector, passes the real files separately as wide paths, and returns status and
 * captured text as a Call. Most tests make a delta from the fixture's old and new files with
 * Encode, turn it back with Decode, and compare bytes. Others feed damaged deltas, odd options or
 * failing outputs and match the message text. Decoding needs a delta already in the temporary
 * folder, so a test encodes first.
 */
#include "Engines/Keldiff/XDeltaCommandLine.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Engines/Keldiff/DiffTestFiles.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace {

using zm::testing::CapturedOutput;
using zm::testing::ReadBytes;
using zm::testing::TempFolder;
using zm::testing::Wide;
using zm::testing::WriteBytes;

// Has to equal the -W16384 that Encode passes, because the expected progress value is worked out
// from it.
constexpr std::size_t kXDeltaWindow = 16384;

// Outcome of one call: the returned status and everything written to stderr while it ran.
struct Call {
  int status = 0;
  std::string errors;
};

// One front-end call with the words after the program name; the vector is
// padded to its fixed length with nulls.
Call RunFrontEnd(std::vector<const char*> words, const std::wstring& source, const std::wstring& input,
         const std::wstring& output, int* cancel = nullptr, std::uint32_t* progress = nullptr) {
  // The empty string fills the program-name slot, leaving room for nine words. Encode and Decode
  // use all nine, and the resize would silently drop a tenth.
  std::vector<const char*> argv{""};
  argv.insert(argv.end(), words.begin(), words.end());
  argv.resize(10, nullptr);
  // The capture has to begin before the call and be taken after it, so that it holds this call's
  // messages only.
  CapturedOutput errors(STDERR_FILENO);
  Call call;
  call.status = keldiff::XDeltaCommandLine(argv.data(), cancel, progress, source.c_str(), input.c_str(),
                                           output.c_str());
  call.errors = errors.Take();
  return call;
}

// The whole file in one read (large files; the test's own code is not
// optimised).
std::string FastReadBytes(const std::string& path) {
  // Opening at the end makes tellg return the size. A file that can't be opened gives -1, which
  // the max turns into an empty string.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Gives each test its own folder with a fresh old and new file, and holds both contents in memory
// for comparison.
class XDeltaCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three windows of 16 KiB: 16384 + 16384 + 7232 bytes of target.
    old_ = zm::testing::RandomBytes(40000, 1);
    new_ = zm::testing::EditedCopy(old_, 20, 0, 2);
    // Pins the target to 40000 bytes whatever length the edits left, since the window arithmetic
    // depends on it.
    new_.resize(40000);
    WriteBytes(Path("old"), old_);
    WriteBytes(Path("new"), new_);
  }

  std::string Path(const char* name) const { return (folder_ / name).string(); }
  // Wide form for the front end's file arguments; Path is the narrow form for the test's own reads
  // and writes.
  std::wstring WPath(const char* name) const { return Wide(folder_ / name); }

  // The words "1" only fill the source, input and output positions on the command line. The files
  // actually opened are the wide paths.
  Call Encode(const char* delta) {
    return RunFrontEnd({"-f", "-W16384", "-B67108864", "-0", "-e", "-s", "1", "1", "1"}, WPath("old"), WPath("new"),
               WPath(delta));
  }
  // Quiet decode, so hints are dropped while the coder's own errors still show. Without cancel and
  // progress the front end gets null for both.
  Call Decode(const char* delta, const char* output, int* cancel = nullptr, std::uint32_t* progress = nullptr,
              const char* source = "old") {
    return RunFrontEnd({"-q", "-W16777216", "-f", "-B67108864", "-d", "-s", "1", "1", "1"}, WPath(source), WPath(delta),
               WPath(output), cancel, progress);
  }

  TempFolder folder_;
  std::string old_;
  std::string new_;
};

TEST_F(XDeltaCommandLineTest, DecodesWhatItEncodedAndPublishesTheOutputOfAllButTheLastWindow) {
  ASSERT_EQ(Encode("delta").status, 0);
  int cancel = 0;
  std::uint32_t progress = 12345;
  const Call call = Decode("delta", "out", &cancel, &progress);
  EXPECT_EQ(call.status, 0) << call.errors;
  EXPECT_EQ(ReadBytes(Path("out")), new_);
  // Two full windows give 2 * 16384 = 32768, not 40000, because the last 7232 bytes are not
  // published. Starting from 12345 shows that the counter is set and not added to.
  EXPECT_EQ(progress, 2 * kXDeltaWindow);
  EXPECT_EQ(call.errors, "");
}

// Cancel is 1, the value that stops a decode, and progress holds a marker, so either one being
// used by the encoder would show.
TEST_F(XDeltaCommandLineTest, EncodeLeavesTheProgressCounterAndIgnoresTheCancelFlag) {
  int cancel = 1;
  std::uint32_t progress = 777;
  const Call call = RunFrontEnd({"-f", "-W16384", "-B67108864", "-0", "-e", "-s", "1", "1", "1"}, WPath("old"),
                        WPath("new"), WPath("delta"), &cancel, &progress);
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(progress, 777u);
  EXPECT_EQ(Decode("delta", "out").status, 0);
  EXPECT_EQ(ReadBytes(Path("out")), new_);
}

TEST_F(XDeltaCommandLineTest, OnlyACancelFlagOfOneStopsTheDecode) {
  ASSERT_EQ(Encode("delta").status, 0);
  int cancel = 1;
  std::uint32_t progress = 5;
  Call call = Decode("delta", "out", &cancel, &progress);
  EXPECT_EQ(call.status, keldiff::kXDeltaInvalidInput);
  EXPECT_NE(call.errors.find("xdelta3: stopped by user, or wrong window length: err"), std::string::npos)
      << call.errors;
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
  // The counter went from 5 to 0: it is reset even when the decode stops before finishing a
  // window.
  EXPECT_EQ(progress, 0u);

  for (int other : {2, -1, 0}) {
    cancel = other;
    call = Decode("delta", "out", &cancel);
    EXPECT_EQ(call.status, 0) << other;
    EXPECT_EQ(ReadBytes(Path("out")), new_);
  }
}

TEST_F(XDeltaCommandLineTest, AWrongSourceOrACorruptDeltaIsInvalidInputWithTheHints) {
  ASSERT_EQ(Encode("delta").status, 0);
  // Same length as the real source, so only the content can give the mismatch away.
  WriteBytes(Path("other"), zm::testing::RandomBytes(40000, 9));
  Call call = RunFrontEnd({"-W16777216", "-f", "-B67108864", "-d", "-s", "1", "1", "1"}, WPath("other"), WPath("delta"),
                  WPath("out"));
  EXPECT_EQ(call.status, keldiff::kXDeltaInvalidInput);
  EXPECT_NE(call.errors.find("xdelta3: normally this indicates that the source file is incorrect\n"
                             "xdelta3: please verify the source file with sha1sum or equivalent\n"),
            std::string::npos)
      << call.errors;

  // Quiet keeps the coder's message but drops the hints.
  call = Decode("delta", "out", nullptr, nullptr, "other");
  EXPECT_EQ(call.status, keldiff::kXDeltaInvalidInput);
  EXPECT_EQ(call.errors.find("normally this indicates"), std::string::npos);

  std::string delta = ReadBytes(Path("delta"));
  // Inverting all bits changes every one of the 16 bytes in the middle, whatever they held.
  for (std::size_t at = delta.size() / 2; at < delta.size() / 2 + 16; ++at) delta[at] = static_cast<char>(~delta[at]);
  WriteBytes(Path("broken"), delta);
  EXPECT_EQ(Decode("broken", "out").status, keldiff::kXDeltaInvalidInput);
  // Reads the intact delta again, as the copy in memory is already damaged; only its size is used
  // here. Cutting 100 bytes off tests truncation alone.
  WriteBytes(Path("short"), ReadBytes(Path("delta")).substr(0, delta.size() - 100));
  EXPECT_EQ(Decode("short", "out").status, keldiff::kXDeltaInvalidInput);
}

TEST_F(XDeltaCommandLineTest, CopiesFromAllOverASourceLargerThanItsResidentWindowDecodeToTheSameBytes) {
  // 1 MiB pieces of a 24 MiB source in a scattered order, so that copies
  // reach far back and forward, with a few rewrites between them; the
  // tool's diff sees the whole source.
  constexpr std::size_t kPiece = 1u << 20;
  constexpr std::size_t kPieces = 24;
  std::string source(kPieces * kPiece, '\0');
  std::mt19937_64 random(33);
  // Fills eight bytes at a time; the size is a multiple of 8, so the last copy ends exactly at the
  // end of the string.
  for (std::size_t i = 0; i < source.size(); i += 8) {
    const std::uint64_t word = random();
    std::memcpy(&source[i], &word, 8);
  }
  std::string target;
  // 7 and 24 share no factor, so each piece is used exactly once, in the order 0, 7, 14, 21, 4, 11
  // and so on.
  for (std::size_t i = 0; i < kPieces; ++i) target.append(source, (i * 7 % kPieces) * kPiece, kPiece);
  for (std::size_t at = 12345; at < target.size(); at += 3 * kPiece + 777) target[at] = static_cast<char>(~target[at]);
  WriteBytes(Path("big-old"), source);
  WriteBytes(Path("big-new"), target);
  ASSERT_EQ(zm::testing::RunTool({"xdelta3", "-e", "-0", "-S", "none", "-f", "-B", "67108864", "-s", Path("big-old"),
                                  Path("big-new"), Path("big-delta")}),
            0);
  // Source windows of one and of two 8 MiB stretches.
  for (const char* window : {"-B8388608", "-B16777216"}) {
    const Call call = RunFrontEnd({"-q", "-f", window, "-d", "-s", "1", "1", "1"}, WPath("big-old"), WPath("big-delta"),
                                  WPath("out"));
    EXPECT_EQ(call.status, 0) << window << call.errors;
    // Compared inside EXPECT_TRUE so that a failure doesn't print two 24 MiB strings.
    EXPECT_TRUE(FastReadBytes(Path("out")) == target) << window;
  }
}

TEST_F(XDeltaCommandLineTest, AFullDiskIs112AndAnyOtherWriteFailureIsOne) {
  ASSERT_EQ(Encode("delta").status, 0);
  // On Linux, writes to /dev/full fail with "no space left on device". The call isn't quiet
  // because its message is checked next.
  Call call = RunFrontEnd({"-W16777216", "-f", "-B67108864", "-d", "-s", "1", "1", "1"}, WPath("old"), WPath("delta"),
                  L"/dev/full");
  EXPECT_EQ(call.status, keldiff::kXDeltaDiskFull);
  EXPECT_NE(call.errors.find("xdelta3: write failed: 1: err"), std::string::npos) << call.errors;

  // A file-size limit makes the write fail with another error.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards. 1000 bytes is far less
  // than the 40000 to be written.
  small.rlim_cur = 1000;
  struct sigaction ignore {};
  // By default SIGXFSZ would end the test process; when it is ignored, the write returns an error
  // instead.
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGXFSZ, &ignore, &previous);
  ::setrlimit(RLIMIT_FSIZE, &small);
  // Limit and signal handler are put back before anything is checked, so that later writes by the
  // test program are not affected.
  call = Decode("delta", "out");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(call.status, 1);
}

TEST_F(XDeltaCommandLineTest, FilesAreOpenedByTheirWideNamesAndMessagesNameThePlaceholders) {
  // A missing input.
  Call call = RunFrontEnd({"-f", "-e", "-s", "1", "1", "1"}, WPath("old"), WPath("missing"), WPath("delta"));
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.errors, "xdelta3: file open failed: read: 1: err\n");
  // Quiet says nothing about it.
  call = RunFrontEnd({"-q", "-f", "-e", "-s", "1", "1", "1"}, WPath("old"), WPath("missing"), WPath("delta"));
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.errors, "");
  // A missing source.
  call = RunFrontEnd({"-f", "-e", "-s", "src", "in", "out"}, WPath("missing"), WPath("new"), WPath("delta"));
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.errors, "xdelta3: file open failed: read: src: err\n");
  // An empty name.
  call = RunFrontEnd({"-f", "-e", "-s", "1", "", "1"}, WPath("old"), WPath("new"), WPath("delta"));
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.errors, "xdelta3: invalid file name: empty string\n");
  // An existing output without -f.
  WriteBytes(Path("taken"), "x");
  call = RunFrontEnd({"-e", "-s", "1", "1", "out"}, WPath("old"), WPath("new"), WPath("taken"));
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.errors, "xdelta3: to overwrite output file specify -f: out\n");
  EXPECT_EQ(ReadBytes(Path("taken")), "x");
}

TEST_F(XDeltaCommandLineTest, AnOutputThatIsALinkIsNotWrittenThrough) {
  ASSERT_EQ(Encode("delta").status, 0);
  WriteBytes(Path("elsewhere"), "keep");
  std::filesystem::create_symlink(Path("elsewhere"), Path("link"));
  // The link leads to the text "keep", which is no delta. The result is therefore invalid input
  // and not the status 1 of a failed open.
  EXPECT_EQ(Decode("link", "out").status, keldiff::kXDeltaInvalidInput);  // a link input is read as usual
  // Refused even though Decode passes -f, and the file behind the link keeps its content.
  EXPECT_EQ(Decode("delta", "link").status, 1);
  EXPECT_EQ(ReadBytes(Path("elsewhere")), "keep");
}

TEST_F(XDeltaCommandLineTest, EmptyFilesWorkBothWays) {
  WriteBytes(Path("empty"), "");
  ASSERT_EQ(RunFrontEnd({"-f", "-e", "-s", "1", "1", "1"}, WPath("old"), WPath("empty"), WPath("d1")).status, 0);
  EXPECT_EQ(Decode("d1", "out1").status, 0);
  // An empty target must still produce a file, so existence is checked as well as content.
  EXPECT_TRUE(std::filesystem::exists(Path("out1")));
  EXPECT_EQ(ReadBytes(Path("out1")), "");
  // With an empty source there is nothing to copy from, so the delta has to carry the whole
  // target.
  ASSERT_EQ(RunFrontEnd({"-f", "-e", "-s", "1", "1", "1"}, WPath("empty"), WPath("new"), WPath("d2")).status, 0);
  EXPECT_EQ(Decode("d2", "out2", nullptr, nullptr, "empty").status, 0);
  EXPECT_EQ(ReadBytes(Path("out2")), new_);
}

// The message is a fragment to be found in the output, which lets one line stand for a long usage
// or config text.
struct OptionCase {
  std::vector<const char*> words;
  int status;
  const char* message;
};

TEST_F(XDeltaCommandLineTest, OptionsKeepTheirRangesAndMessages) {
  // "-B-5" has its value attached and fails as a negative number, while in "-B", "-5" the next
  // word starts with a dash and counts as a missing argument. "-V" returns 0 before the bad "-x"
  // after it matters, whereas "-h" returns 1.
  const OptionCase cases[] = {
      {{"-B", "100", "-e"}, 1, "xdelta3: -B: minimum value: 524288\n"},
      {{"-B4294967296", "-e"}, 1, "xdelta3: -B: maximum value: 2147483648\n"},
      {{"-B-5"}, 1, "xdelta3: -B: negative integer: -5\n"},
      {{"-B", "-5"}, 1, "xdelta3: -B: requires an argument\n"},
      {{"-W", "99999999"}, 1, "xdelta3: -W: maximum value: 16777216\n"},
      {{"-W100"}, 1, "xdelta3: -W: minimum value: 16384\n"},
      {{"-Wabc"}, 1, "xdelta3: -W: invalid integer: abc\n"},
      {{"-P", "1k"}, 1, "xdelta3: -P: invalid integer: 1k\n"},
      {{"-C", "1,2"}, 1, "xdelta3: invalid string match specifier (-C) 1: 2\n"},
      {{"-C", "1,2,3,4,5,6,7,8"}, 1, "xdelta3: invalid string match specifier (-C) 6: 7,8\n"},
      {{"-s", "a", "-s", "b"}, 1, "xdelta3: specify only one source file\n"},
      {{"a", "b", "c"}, 1, "xdelta3: too many filenames: c ...\n"},
      {{"-e", "-d"}, 1, "usage: xdelta3 [command/options] [input [output]]\n"},
      {{"-ed"}, 1, "usage: xdelta3"},
      {{"-x"}, 1, "usage: xdelta3"},
      {{"-h"}, 1, "   -W bytes     input window size\n"},
      {{"-V", "-x"}, 0, "Xdelta version 3.0.7, Copyright (C) 2007, 2008, 2009, 2010, 2011, 2012, 2013"},
      {{"-q", "config"}, 0, "XD3_STDIO=1\nXD3_WIN32=0\n"},
      {{"config"}, 0, "sizeof(void*)=8\n"},
      {{"config"}, 0, "sizeof(usize_t)=4\nsizeof(xoff_t)=8\n"},
      {{"config"}, 0, "EXTERNAL_COMPRESSION=0\nREGRESSION_TEST=0\nUNALIGNED_OK=1\nXD3_ALLOCSIZE=16384\n"},
  };
  for (const OptionCase& option : cases) {
    const Call call = RunFrontEnd(option.words, WPath("old"), WPath("new"), WPath("out"));
    EXPECT_EQ(call.status, option.status) << option.words[0];
    EXPECT_NE(call.errors.find(option.message), std::string::npos) << option.words[0] << "\n" << call.errors;
  }
}

TEST_F(XDeltaCommandLineTest, BundledLettersAndAttachedValuesWork) {
  // A letter that takes a value ends its bundle: W uses the rest of the word, 16384, and s, with
  // nothing left, takes the next word.
  ASSERT_EQ(RunFrontEnd({"-feW16384", "-0s", "1", "1", "1"}, WPath("old"), WPath("new"), WPath("delta")).status, 0);
  EXPECT_EQ(RunFrontEnd({"-qfdB1048576", "-s1", "1", "1"}, WPath("old"), WPath("delta"), WPath("out")).status, 0);
  EXPECT_EQ(ReadBytes(Path("out")), new_);
  // "encode" as the first word, and an application header of our own.
  EXPECT_EQ(RunFrontEnd({"encode", "-f", "-A", "mine", "-s", "1", "1", "1"}, WPath("old"), WPath("new"), WPath("d2")).status,
            0);
  EXPECT_EQ(Decode("d2", "out2").status, 0);
  EXPECT_EQ(ReadBytes(Path("out2")), new_);
}

TEST_F(XDeltaCommandLineTest, TheEnvironmentAddsItsWordsToEveryCall) {
  // The value is split at the blank into two words. The call fails on it even though Encode passes
  // a valid -B of its own.
  zm::testing::ScopedEnvironment extra("XDELTA", "-B 100");
  Call call = Encode("delta");
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.errors, "xdelta3: -B: minimum value: 524288\n");

  // Blanks around the option add no empty words. No delta exists here, as the encode failed, so
  // status 0 shows that -V ends the call before the input is needed.
  zm::testing::ScopedEnvironment version("XDELTA", " -V  ");
  call = Decode("delta", "out");
  EXPECT_EQ(call.status, 0);
  EXPECT_NE(call.errors.find("Xdelta version 3.0.7"), std::string::npos);
}

TEST_F(XDeltaCommandLineTest, SecondaryCompressorsAreNotBuiltIn) {
  const Call call = RunFrontEnd({"-S", "lzma", "-f", "-e", "-s", "1", "1", "1"}, WPath("old"), WPath("new"), WPath("delta"));
  EXPECT_EQ(call.status, 1);
  EXPECT_NE(call.errors.find("unavailable secondary compressor"), std::string::npos) << call.errors;
  // Naming "none" is still accepted, so -S itself is a known option and only the compressor was
  // refused.
  EXPECT_EQ(RunFrontEnd({"-S", "none", "-f", "-e", "-s", "1", "1", "1"}, WPath("old"), WPath("new"), WPath("delta")).status,
            0);
}

}  // namespace
