/*
 * Checks the object that picks, runs and cleans up after the engines. The first half replaces the
 * engines with stubs that write diffs of a planned size, so that the choice between candidates,
 * the full copy, the result codes and the printed lines can be tested with exact numbers. The
 * second half uses the real engines for round trips, replacing the target, progress and
 * cancelling, where a named pipe holds a decode still until the test has cancelled it. The last
 * tests cover the error texts, their buffer rules and the tables.
 */
#include "Engines/Keldiff/KeldiffObject.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <map>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "Engines/Keldiff/DiffTestFiles.h"
#include "Engines/Keldiff/EngineFactory.h"
#include "Engines/Keldiff/ResultCodes.h"
#include "Platform/Files/FileDescriptor.h"

namespace {

using keldiff::BaseWrapper;
using keldiff::keldiffobj;
using zm::testing::CapturedOutput;
using zm::testing::EngineFolder;
using zm::testing::ReadBytes;
using zm::testing::TempFolder;
using zm::testing::Wide;
using zm::testing::WriteBytes;

// What the stub engines of one test do.
struct Plan {
  // With these defaults the rsync diff wins, since 700 * 1.6 = 1120 is more than 1000.
  std::map<std::wstring, int> diffSizes{{L"rdiff", 1000}, {L"xdiff", 700}};
  // A method without an entry succeeds: looking it up with [] adds a 0. One missing from loaded
  // counts as loaded.
  std::map<std::wstring, int> encodeResults;
  std::map<std::wstring, bool> loaded;
  std::vector<int> indexes;             // encode candidates asked for
  std::vector<std::wstring> decodes;    // diff files decoded
};

// An engine that writes a diff of the planned size, standing in for a real
// method in the selection rules.
class StubEngine : public BaseWrapper {
 public:
  // Keeps a reference to the plan, so the plan must outlive the engine, and a test may change it
  // between two encodes with effect on the next one.
  StubEngine(Plan& plan, std::wstring method) : plan_(plan), method_(std::move(method)) {}

  zm::String GetMethodName() const override { return method_; }
  // The source and the diff are not opened, so tests can decode paths that do not exist. The
  // method's name goes into the target to show which engine ran.
  int Decode(const zm::String&, const zm::String& target, const zm::String& diff) override {
    plan_.decodes.push_back(diff);
    WriteBytes(target.ToUtf8(), "decoded by " + zm::String(method_).ToUtf8());
    return 0;
  }
  // The diff file is written even when a failure is planned, so that a test can see whether the
  // object removes it. It has to be on disk before MeasureRatio is called with its path.
  int Encode(const zm::String&, const zm::String& target, const zm::String& diff) override {
    WriteBytes(diff.ToUtf8(), std::string(plan_.diffSizes[method_], 'd'));
    SetDiffFile(diff);
    MeasureRatio(diff, target);
    return plan_.encodeResults[method_];
  }
  bool IsLoaded() const override { return plan_.loaded.count(method_) ? plan_.loaded.at(method_) : true; }
  // Only the rsync stub has a load error of its own; the others give 0 even when the plan says
  // they are not loaded.
  int GetLoadError() const override { return method_ == L"rdiff" ? 511 : 0; }
  // Passed on unchanged, so the code a test plans is the code it gets back from Encode.
  int MapResult(int code) const override { return code; }

 private:
  Plan& plan_;
  std::wstring method_;
};

// Builds the two lookups the object gets its engines from: byIndex for encode candidates and
// byName for decodes. Both capture the plan by reference. An index is noted before it is judged,
// so that a test also sees requests for candidates that do not exist, such as 3 or -1.
keldiff::EngineSource StubSource(Plan& plan) {
  keldiff::EngineSource source;
  source.byIndex = [&plan](const zm::String&, int index) -> std::unique_ptr<BaseWrapper> {
    plan.indexes.push_back(index);
    if (index == 0) return std::make_unique<StubEngine>(plan, L"rdiff");
    if (index == 1) return std::make_unique<StubEngine>(plan, L"xdiff");
    return nullptr;
  };
  source.byName = [&plan](const zm::String& name, const zm::String&) -> std::unique_ptr<BaseWrapper> {
    for (const wchar_t* known : {L"bdiff", L"rdiff", L"rdiff512", L"rdiff8192", L"xdiff", L"xdiff512"}) {
      if (name == known) return std::make_unique<StubEngine>(plan, known);
    }
    return nullptr;
  };
  return source;
}

class KeldiffObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(Path("source"), "old contents");
    // The 2000 bytes make the limits easy to read: at 50 % a diff of 1000 bytes is still accepted.
    WriteBytes(Path("target"), std::string(2000, 't'));
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  std::wstring WPath(const std::string& name) const { return Wide(folder_ / name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(folder_ / name); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order, so the names are sorted before tests compare them
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Mind the order of the last two arguments: this helper takes the percentage before the
  // verbosity, the object takes them the other way round.
  int Encode(keldiffobj& object, int mode, unsigned count, int maxPercent = 50, int verbosity = 0) {
    return object.Encode(WPath("source").c_str(), WPath("target").c_str(), WPath("diff").c_str(), mode, count,
                         verbosity, maxPercent);
  }

  TempFolder folder_;
  Plan plan_;
};

TEST_F(KeldiffObjectTest, TheXDeltaDiffWinsOnlyWhenTheRsyncDiffIsMoreThan16TimesTenthsLarger) {
  struct Row {
    int rsync;
    int xdelta;
    const char* kept;
  };
  // The xdelta size is multiplied by 1.6 and the smaller value wins. 700 becomes 1120 and loses to
  // 1000, 600 becomes 960 and wins. 625 becomes exactly 1000, and the tie goes to rsync; 624
  // becomes 998.4 and wins.
  for (const Row& row : {Row{1000, 700, "diff.rdiff"}, Row{1000, 600, "diff.xdiff"}, Row{1000, 625, "diff.rdiff"},
                         Row{1000, 624, "diff.xdiff"}, Row{600, 1000, "diff.rdiff"}}) {
    Plan plan;
    plan.diffSizes = {{L"rdiff", row.rsync}, {L"xdiff", row.xdelta}};
    keldiffobj object(StubSource(plan));
    EXPECT_EQ(object.EncodeDefault(WPath("source").c_str(), WPath("target").c_str(), WPath("diff").c_str()), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{row.kept, "source", "target"})) << row.rsync << " " << row.xdelta;
    std::filesystem::remove(Path(row.kept));
  }
}

TEST_F(KeldiffObjectTest, ADiffAboveMaxPercentOfTheTargetBecomesAFullCopy) {
  // Exactly half of the 2000-byte target is kept at 50 %, and at -7 (read as 50).
  for (int maxPercent : {50, -7}) {
    plan_.diffSizes = {{L"rdiff", 1000}, {L"xdiff", 5000}};
    keldiffobj object(StubSource(plan_));
    EXPECT_EQ(Encode(object, 2, 2, maxPercent), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"diff.rdiff", "source", "target"}));
    std::filesystem::remove(Path("diff.rdiff"));

    // One byte over: 1001 of 2000 is 50.05 %. The object reads the changed size because its stubs
    // refer to plan_. The result -1 means that a full copy was made, not that the encode failed.
    plan_.diffSizes[L"rdiff"] = 1001;
    EXPECT_EQ(Encode(object, 2, 2, maxPercent), -1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"diff.kelfc", "source", "target"}));
    EXPECT_EQ(ReadBytes(Path("diff.kelfc")), ReadBytes(Path("target")));
    std::filesystem::remove(Path("diff.kelfc"));
  }
}

TEST_F(KeldiffObjectTest, ModesChooseTheCandidates) {
  struct Row {
    int mode;
    unsigned count;
    std::vector<int> indexes;
    int result;
    std::vector<std::string> files;
  };
  // Modes 0 and 1 name one candidate and ignore the count, even 0 or 7. Mode 2 tries candidates
  // from index 0 up to the count, but no more than the two there are, so 5 asks for 0 and 1. Other
  // modes are passed on as an index, and the null engine that comes back gives 509. Where both are
  // tried, 500 * 1.6 = 800 beats 900.
  const Row rows[] = {
      {0, 7, {0}, 0, {"diff.rdiff", "source", "target"}},
      {1, 0, {1}, 0, {"diff.xdiff", "source", "target"}},
      {2, 1, {0}, 0, {"diff.rdiff", "source", "target"}},
      {2, 5, {0, 1}, 0, {"diff.xdiff", "source", "target"}},
      {3, 2, {3}, 509, {"source", "target"}},
      {-1, 2, {-1}, 509, {"source", "target"}},
      // No candidate at all: the full copy is made, so -1 tells the truth.
      {2, 0, {}, -1, {"diff.kelfc", "source", "target"}},
  };
  for (const Row& row : rows) {
    Plan plan;
    plan.diffSizes = {{L"rdiff", 900}, {L"xdiff", 500}};
    keldiffobj object(StubSource(plan));
    EXPECT_EQ(Encode(object, row.mode, row.count), row.result) << row.mode << "/" << row.count;
    EXPECT_EQ(plan.indexes, row.indexes) << row.mode << "/" << row.count;
    EXPECT_EQ(Files(), row.files) << row.mode << "/" << row.count;
    // The rows share one folder, so what one leaves behind would show up in the file list of the
    // next.
    for (const auto& name : Files()) {
      if (name != "source" && name != "target") std::filesystem::remove(Path(name));
    }
  }
}

TEST_F(KeldiffObjectTest, AFailingCandidateEndsTheEncodeAndEveryDiffIsRemoved) {
  // The rsync candidate runs first and succeeds, so its finished diff has to go as well when the
  // second one fails.
  plan_.encodeResults[L"xdiff"] = 100;
  keldiffobj object(StubSource(plan_));
  EXPECT_EQ(Encode(object, 2, 2), 100);
  EXPECT_EQ(Files(), (std::vector<std::string>{"source", "target"}));

  plan_.encodeResults.clear();
  plan_.loaded[L"rdiff"] = false;
  EXPECT_EQ(Encode(object, 2, 2), 511);
  EXPECT_EQ(Files(), (std::vector<std::string>{"source", "target"}));
  plan_.loaded[L"rdiff"] = true;
  plan_.loaded[L"xdiff"] = false;
  EXPECT_EQ(Encode(object, 2, 2), 0);  // an unloaded engine reports 0 as its load error
  EXPECT_EQ(Files(), (std::vector<std::string>{"source", "target"}));
}

TEST_F(KeldiffObjectTest, AFullCopyThatCannotBeWrittenIsAnIoError) {
  // 1900 of 2000 bytes is 95 %, which forces the full copy. A directory already has that name, so
  // the copy cannot be created. The diffs are gone by then, and the directory is left as it was.
  plan_.diffSizes = {{L"rdiff", 1900}, {L"xdiff", 1900}};
  std::filesystem::create_directory(Path("diff.kelfc"));
  keldiffobj object(StubSource(plan_));
  EXPECT_EQ(Encode(object, 2, 2), 100);
  EXPECT_EQ(Files(), (std::vector<std::string>{"diff.kelfc", "source", "target"}));
}

// Level 2 prints each step, level 1 the start, the end and the change to a full copy, and level 0
// nothing. The three encodes run in that order, so the expected text holds the long form, the
// short form and no third part. The sizes are printed after both candidates have run.
TEST_F(KeldiffObjectTest, EncodeLinesByVerbosity) {
  keldiffobj object(StubSource(plan_));
  CapturedOutput lines(STDOUT_FILENO);
  Encode(object, 2, 2, 50, 2);
  plan_.diffSizes = {{L"rdiff", 1900}, {L"xdiff", 1900}};
  Encode(object, 1, 1, 50, 1);
  Encode(object, 2, 2, 50, 0);
  EXPECT_EQ(lines.Take(),
            " Started encoding process...\n"
            " Created rdiff encoding method...\n"
            " rdiff encoding... \n"
            " Created xdiff encoding method...\n"
            " xdiff encoding... \n"
            " rdiff diff size:1000\n"
            " xdiff diff size:700\n"
            " cleaning up all temp files... \n"
            " Encoding process finished.\n"
            " Started encoding process...\n"
            " Diff file too large, performing full copy... \n"
            " Encoding process finished.\n");
}

TEST_F(KeldiffObjectTest, DecodeChoosesTheEngineByTheExtension) {
  keldiffobj object(StubSource(plan_));
  for (const char* name : {"a.bdiff", "a.rdiff512", "a.rdiff8192", "a.xdiff512", "a.rdiff", "a.b.xdiff"}) {
    EXPECT_EQ(object.DecodeQuiet(WPath("source").c_str(), WPath("out").c_str(), WPath(name).c_str()), 0) << name;
    EXPECT_EQ(plan_.decodes.back(), WPath(name));
    const std::string method = std::string(name).substr(std::string(name).rfind('.') + 1);
    EXPECT_EQ(ReadBytes(Path("out")), "decoded by " + method);
  }
  // The extension is compared exactly, so capitals are refused. A name without a dot and one that
  // ends in a dot have no usable extension and give 509 as well.
  for (const char* name : {"a.zip", "a.XDIFF", "noext", "a."}) {
    EXPECT_EQ(object.DecodeQuiet(WPath("source").c_str(), WPath("out").c_str(), WPath(name).c_str()), 509) << name;
  }
}

// A full copy needs neither an engine nor the source: the diff file itself is moved to the
// target's place, so it is gone after a success. This is why a missing source does no harm here
// and why no decode is noted in the plan.
TEST_F(KeldiffObjectTest, AFullCopyIsRenamedOverTheTarget) {
  keldiffobj object(StubSource(plan_));
  WriteBytes(Path("new.kelfc"), "new contents");
  EXPECT_EQ(object.DecodeQuiet(WPath("missing-source").c_str(), WPath("target").c_str(),
                               WPath("new.kelfc").c_str()),
            0);
  EXPECT_EQ(ReadBytes(Path("target")), "new contents");
  EXPECT_FALSE(Exists("new.kelfc"));
  EXPECT_TRUE(plan_.decodes.empty());

  // A link at the target is replaced; what it pointed to stays.
  WriteBytes(Path("elsewhere"), "keep");
  std::filesystem::create_symlink(Path("elsewhere"), Path("link"));
  WriteBytes(Path("new.kelfc"), "replaced");
  EXPECT_EQ(object.DecodeQuiet(WPath("source").c_str(), WPath("link").c_str(), WPath("new.kelfc").c_str()), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(ReadBytes(Path("link")), "replaced");
  EXPECT_EQ(ReadBytes(Path("elsewhere")), "keep");

  // A rename that fails leaves the old target and the full copy in place.
  std::filesystem::create_directories(Path("busy/inside"));
  WriteBytes(Path("new.kelfc"), "again");
  EXPECT_EQ(object.DecodeQuiet(WPath("source").c_str(), WPath("busy").c_str(), WPath("new.kelfc").c_str()), 509);
  EXPECT_TRUE(Exists("busy/inside"));
  EXPECT_EQ(ReadBytes(Path("new.kelfc")), "again");
}

// Gives a decode its source through the FIFO at path. The decode opens the
// FIFO twice, for a moment to ask its size and then to read it, so a writer
// that waited for a reader could write into a pipe already closed again.
// The feeder opens it for reading and writing instead: it waits for no
// reader, and its write, which ends once readers took all but what the pipe
// holds, never meets a pipe without one. SIGPIPE stays blocked in this
// thread all the same, and one raised is taken before it is unblocked.
bool FeedFifo(const std::string& path, const std::string& bytes) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previous;
  // The mask belongs to the calling thread alone. The old one is kept, so that a SIGPIPE the
  // caller had blocked already stays blocked afterwards.
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const zm::platform::FileDescriptor fifo(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  bool fed = fifo.valid();
  // A write may take less than it was offered, so the loop goes on from what was taken. An
  // interrupted call is tried again; any other error, or a write of nothing, ends the loop with
  // false.
  for (std::size_t done = 0; fed && done < bytes.size();) {
    const ssize_t put = ::write(fifo.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    fed = put > 0;
    if (fed) done += static_cast<std::size_t>(put);
  }
  const timespec now{0, 0};
  // With a zero timeout this looks for a pending signal without waiting. It must come before the
  // old mask returns, as a SIGPIPE still pending then would be delivered and by default end the
  // process.
  while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return fed;
}

// Takes what a decode left unread in the FIFO at path until its feeder has
// closed it, so that the feeder ends however much the decode read.
void DrainFifo(const std::string& path) {
  // Opened without blocking, so the open returns even if no writer is left. The flag is then
  // cleared, so that reads wait for a feeder that is still writing instead of failing at once.
  const zm::platform::FileDescriptor fifo(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fifo.valid() || ::fcntl(fifo.get(), F_SETFL, O_RDONLY) != 0) return;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(fifo.get(), buffer.data(), buffer.size());
    if (got > 0 || (got < 0 && errno == EINTR)) continue;
    // A read of 0 means that no writer has the FIFO open any more, so the feeder has closed it.
    // Any other error ends the loop too.
    return;
  }
}

class KeldiffRealEnginesTest : public KeldiffObjectTest {
 protected:
  // Takes the place of the base class's SetUp, which is not called: source and target get random
  // data of 300000 and 320000 bytes, and the object finds the real engines through the folder
  // prefix.
  void SetUp() override {
    old_ = zm::testing::RandomBytes(300000, 21);
    new_ = zm::testing::EditedCopy(old_, 10, 20000, 22);
    WriteBytes(Path("source"), old_);
    WriteBytes(Path("target"), new_);
    object_.SetLibraryFolder(engines_.prefix().c_str());
  }

  int DecodeInto(const char* output, const char* diff) {
    return object_.DecodeQuiet(WPath("source").c_str(), WPath(output).c_str(), WPath(diff).c_str());
  }

  EngineFolder engines_;
  keldiffobj object_;
  std::string old_;
  std::string new_;
};

TEST_F(KeldiffRealEnginesTest, EachKeptDiffDecodesToTheTarget) {
  for (int mode : {0, 1}) {
    const int result = Encode(object_, mode, 1);
    ASSERT_EQ(result, 0) << mode;
    const char* diff = mode == 0 ? "diff.rdiff" : "diff.xdiff";
    EXPECT_EQ(Files(), (std::vector<std::string>{diff, "source", "target"}));
    EXPECT_EQ(DecodeInto("out", diff), 0);
    EXPECT_EQ(ReadBytes(Path("out")), new_);
    std::filesystem::remove(Path(diff));
    std::filesystem::remove(Path("out"));
  }
  // Default: both tried, one kept, no signature left.
  ASSERT_EQ(object_.EncodeDefault(WPath("source").c_str(), WPath("target").c_str(), WPath("diff").c_str()), 0);
  const auto files = Files();
  // Three files mean that the losing diff and the signature are gone. The kept diff is files[0],
  // because "diff." sorts before "source" and "target".
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(DecodeInto("out", files[0].c_str()), 0);
  EXPECT_EQ(ReadBytes(Path("out")), new_);
}

TEST_F(KeldiffRealEnginesTest, ADecodeReplacesTheTargetOnlyWhenItSucceeded) {
  ASSERT_EQ(Encode(object_, 1, 1), 0);
  WriteBytes(Path("out"), "old target");
  ::chmod(Path("out").c_str(), 0750);
  // The first 500 bytes keep a valid start, so the decode begins and then finds the data cut off.
  // The file list below shows that it also leaves no temporary file.
  WriteBytes(Path("broken.xdiff"), ReadBytes(Path("diff.xdiff")).substr(0, 500));
  EXPECT_EQ(DecodeInto("out", "broken.xdiff"), 506);
  EXPECT_EQ(ReadBytes(Path("out")), "old target");
  EXPECT_EQ(Files(), (std::vector<std::string>{"broken.xdiff", "diff.xdiff", "out", "source", "target"}));

  EXPECT_EQ(DecodeInto("out", "diff.xdiff"), 0);
  EXPECT_EQ(ReadBytes(Path("out")), new_);
  struct stat info;
  ASSERT_EQ(::stat(Path("out").c_str(), &info), 0);
  // The new file has taken over the permissions of the one it replaced, here 0750.
  EXPECT_EQ(info.st_mode & 07777, 0750u);

  // A link at the target is replaced, never written through.
  WriteBytes(Path("elsewhere"), "keep");
  std::filesystem::create_symlink(Path("elsewhere"), Path("link"));
  EXPECT_EQ(DecodeInto("link", "diff.xdiff"), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(ReadBytes(Path("link")), new_);
  EXPECT_EQ(ReadBytes(Path("elsewhere")), "keep");

  // The source itself may be the target.
  std::filesystem::copy_file(Path("source"), Path("inplace"));
  // This works because the target is replaced after the decode has finished, so the source can be
  // read to its end first.
  EXPECT_EQ(object_.DecodeQuiet(WPath("inplace").c_str(), WPath("inplace").c_str(), WPath("diff.xdiff").c_str()), 0);
  EXPECT_EQ(ReadBytes(Path("inplace")), new_);
}

TEST_F(KeldiffRealEnginesTest, AMissingTargetFolderIsADestinationError) {
  ASSERT_EQ(Encode(object_, 0, 1), 0);
  const int result = DecodeInto("no/such/out", "diff.rdiff");
  // The code is 300 for the destination plus the system's error number, here 2 for a missing file
  // or folder.
  EXPECT_EQ(result, 302);
  int length = 0;
  // Without a buffer this just asks for the length, which counts the terminating null. The second
  // call fills a string of that size, which is why the expected text ends in an extra null
  // character.
  object_.GetErrorText(result, nullptr, &length);
  std::wstring text(static_cast<std::size_t>(length), L'?');
  object_.GetErrorText(result, text.data(), &length);
  EXPECT_EQ(text, L"Error opening destination file ( " + WPath("no/such/out") + L" ) : No such file or directory\n" +
                      std::wstring(1, L'\0'));
}

TEST_F(KeldiffRealEnginesTest, DecodeLinesByVerbosity) {
  ASSERT_EQ(Encode(object_, 1, 1), 0);
  CapturedOutput lines(STDOUT_FILENO);
  object_.Decode(WPath("source").c_str(), WPath("out").c_str(), WPath("diff.xdiff").c_str(), 2);
  object_.Decode(WPath("source").c_str(), WPath("out").c_str(), WPath("missing.xdiff").c_str(), 1);
  object_.Decode(WPath("source").c_str(), WPath("out").c_str(), WPath("diff.xdiff").c_str(), 0);
  const std::string text = lines.Take();
  // The time differs from run to run, so a pattern stands in for the number. The first decode
  // prints at level 2, the failing one at level 1 without the "Decoder created" line, and the last
  // prints nothing.
  EXPECT_TRUE(std::regex_match(text, std::regex(" Started decoding process...\n"
                                                " Decoder created, starting...\n"
                                                "Decoding finished successfully in [0-9]+  ms\n"
                                                " Decoding process finished.\n"
                                                " Started decoding process...\n"
                                                "Decoding failed with error code :100\n"
                                                " Decoding process finished.\n")))
      << text;
}

TEST_F(KeldiffRealEnginesTest, ProgressAndCancelReachOnlyARunningDecode) {
  int percent = -5;
  // With nothing running GetProgress returns false and leaves the variable alone, so -5 is still
  // there.
  EXPECT_FALSE(object_.GetProgress(&percent));
  EXPECT_EQ(percent, -5);
  object_.Cancel();  // nothing runs: no effect on the next decode
  ASSERT_EQ(Encode(object_, 0, 1), 0);
  ASSERT_EQ(Encode(object_, 1, 1), 0);
  EXPECT_FALSE(object_.GetProgress(&percent));

  // The source is a pipe: the decode waits in it, published, until the test
  // has cancelled it and only then gives it the source.
  for (const char* diff : {"diff.rdiff", "diff.xdiff"}) {
    ASSERT_EQ(0, ::mkfifo(Path("pipe").c_str(), 0600));
    int seen = -1;
    bool fed = false;
    std::thread feeder([&] {
      while (!object_.GetProgress(&seen)) std::this_thread::yield();
      // The cancel comes before the first byte of the source, so the decode cannot finish ahead of
      // it.
      object_.Cancel();
      fed = FeedFifo(Path("pipe"), old_);
    });
    const int result = object_.DecodeQuiet(WPath("pipe").c_str(), WPath("out").c_str(), WPath(diff).c_str());
    // Must come before the join: the source is 300000 bytes, more than a pipe holds by default, so
    // a feeder whose reader has stopped would stay in its write and the join would not return.
    DrainFifo(Path("pipe"));
    feeder.join();
    EXPECT_TRUE(fed) << diff;
    EXPECT_EQ(result, 1) << diff;
    EXPECT_GE(seen, 0);
    EXPECT_LE(seen, 99);
    EXPECT_FALSE(Exists("out"));
    EXPECT_FALSE(object_.GetProgress(&percent));
    std::filesystem::remove(Path("pipe"));
  }
  // The same object decodes normally again: a cancel ends with the decode it was meant for.
  EXPECT_EQ(DecodeInto("out", "diff.rdiff"), 0);
}

TEST(KeldiffErrorText, EveryCodeHasItsText) {
  TempFolder folder;
  keldiffobj object;
  // The paths quoted are those of the last call.
  object.Decode(L"/src/path", L"/dst/path", L"/diff/path.none", 0);
  // Codes from 100 to 499 are built from a base and a system error number: 213 is 200 for the
  // source file plus 13, permission denied, and 428 is 400 for the diff file plus 28, no space
  // left. Exactly 100 is the plain IO error. Codes without a text, such as 513 and -17712, get the
  // same words as 501.
  const std::pair<int, std::wstring> rows[] = {
      {-1, L"Diff file created was too large, full file copy was performed"},
      {0, L"Completed successfully"},
      {1, L"The encode or decode operation was canceled"},
      {100, L"IO error"},
      {102, L"Error opening some file: No such file or directory\n"},
      {202, L"Error opening source file ( /src/path ) : No such file or directory\n"},
      {213, L"Error opening source file ( /src/path ) : Permission denied\n"},
      {302, L"Error opening destination file ( /dst/path ) : No such file or directory\n"},
      {428, L"Error opening diff file ( /diff/path.none ) : No space left on device\n"},
      {500, L"bad command line syntax"},
      {501, L"unexplained problem"},
      {502, L"out of memory"},
      {503, L"unexpected end of input"},
      {504, L"bad magic number at start of stream"},
      {505, L"unimplemented case"},
      {506, L"stream corrupt"},
      {507, L"library internal error"},
      {508, L"blocked waiting for input or output buffers"},
      {509, L"Unknown diff method, or diff file not found"},
      {510, L"DeltaMAX.dll wasn't loaded correctly, it's probably missing"},
      {511, L"librsync.dll wasn't loaded correctly, it's probably missing"},
      {512, L"Not enough space left on a device"},
      {513, L"unexplained problem"},
      {-17712, L"unexplained problem"},
  };
  for (const auto& [code, expected] : rows) {
    int length = 0;
    object.GetErrorText(code, nullptr, &length);
    EXPECT_EQ(length, static_cast<int>(expected.size()) + 1) << code;
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length), L'#');
    object.GetErrorText(code, buffer.data(), &length);
    EXPECT_EQ(std::wstring(buffer.data()), expected) << code;
  }
}

TEST(KeldiffErrorText, AShortBufferIsCutAndNeverOverrun) {
  keldiffobj object;
  std::vector<wchar_t> buffer(16, L'#');
  // Room for four characters holds three and the terminator, so the text is cut to "IO " and the
  // fifth place keeps its mark. The length then comes back as the 9 that the whole text needs,
  // which lets a caller see the cut and ask again.
  int length = 4;
  object.GetErrorText(100, buffer.data(), &length);  // "IO error" needs 9
  EXPECT_EQ(std::wstring(buffer.data()), L"IO ");
  EXPECT_EQ(buffer[4], L'#');
  EXPECT_EQ(length, 9);
  // A length of 0 leaves no room even for a terminator, so the buffer stays as it was, but the
  // needed length is still reported.
  length = 0;
  object.GetErrorText(100, buffer.data(), &length);
  EXPECT_EQ(buffer[0], L'I');  // untouched
  EXPECT_EQ(length, 9);
  length = 9;
  object.GetErrorText(100, buffer.data(), &length);
  EXPECT_EQ(std::wstring(buffer.data()), L"IO error");
  EXPECT_EQ(length, 9);
  object.GetErrorText(100, buffer.data(), nullptr);  // nothing to go by: nothing written
}

TEST(KeldiffTables, DecodeExtensionsAndWeights) {
  const std::vector<std::wstring> extensions(keldiff::kDecodeExtensions,
                                             keldiff::kDecodeExtensions + keldiff::kDecodeExtensionCount);
  EXPECT_EQ(extensions, (std::vector<std::wstring>{L"rdiff", L"bdiff", L"xdiff", L"xdiff512", L"kelfc"}));
  EXPECT_EQ(keldiff::kDecodeExtensions[4], keldiff::kFullCopyExtension);
  EXPECT_DOUBLE_EQ(keldiff::kCandidateWeights[0], 1.0);
  // The factor behind the choice between candidates: by index, 0 is rsync and counts as it is, 1
  // is xdelta and counts 1.6 times its size.
  EXPECT_DOUBLE_EQ(keldiff::kCandidateWeights[1], 1.6);
}

}  // namespace
