// The rsync-style engine's library: diffs in librsync's delta format, made
// and applied on librsync's job interface by our own loop, which is what
// lets a call report progress and stop when asked.

#include <errno.h>
#include <librsync.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engines/Keldiff/Coder/ByteFiles.h"
#include "Engines/Keldiff/Coder/SharedWord.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Text/Utf8.h"

namespace {

using keldiff::AddSharedWord;
using keldiff::LoadSharedWord;
using keldiff::detail::InputBytes;

// Codes of the diff library's result table.
constexpr int kDone = 0;
constexpr int kCanceled = 1;
constexpr int kIoError = 100;
constexpr int kSignatureOpen = 100;
constexpr int kSourceOpen = 200;
constexpr int kTargetOpen = 300;
constexpr int kDiffOpen = 400;
constexpr int kDiskFull = 512;
constexpr int kUnexplained = 501;

constexpr std::size_t kPiece = 1u << 20;

// The signature is private scratch, made and read back inside one call, so
// its kind only decides speed and collision safety. The kind is pinned
// rather than "recommended", which may change between library versions.
constexpr rs_magic_number kSignatureKind = RS_RK_BLAKE2_SIG_MAGIC;

int OpenCode(int base, int error) { return base + error % 100; }

int ResultCode(rs_result result) {
  switch (result) {
    case RS_DONE: return kDone;
    case RS_IO_ERROR: return kIoError;
    case RS_SYNTAX_ERROR: return 500;
    case RS_MEM_ERROR: return 502;
    case RS_INPUT_ENDED: return 503;
    case RS_BAD_MAGIC: return 504;
    case RS_UNIMPLEMENTED: return 505;
    case RS_CORRUPT: return 506;
    case RS_INTERNAL_ERROR: return 507;
    case RS_BLOCKED: return 508;
    default: return kUnexplained;
  }
}

std::string PathOf(const wchar_t* path) {
  if (!path) return std::string();
  return zm::unicode::EncodeUtf8(path, std::wcslen(path));
}

bool Cancelled(int* cancel) { return cancel && LoadSharedWord(cancel) == 1; }

void AddProgress(int* progress, std::size_t amount) {
  if (progress) AddSharedWord(progress, static_cast<int>(amount));
}

struct Output {
  int fd = -1;
};

int WriteFailure(int error) { return error == ENOSPC ? kDiskFull : kIoError; }

// Runs a job over the whole input and an optional output. The input is
// offered a piece at a time, so the cancel flag is seen between pieces and
// progress moves with them; what a piece leaves unconsumed is offered again
// in front of the next, which costs nothing as the input lies in one block.
int RunJob(rs_job_t* job, InputBytes& input, Output* output, int* progress, bool countInput, int* cancel) {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  if (!input.Rest(&data, &size)) return kIoError;
  static const std::uint8_t kNothing = 0;
  const char* cursor = reinterpret_cast<const char*>(size > 0 ? data : &kNothing);
  const char* const end = cursor + size;
  std::vector<char> outBuffer(output ? kPiece : 0);
  rs_buffers_t buffers;
  std::memset(&buffers, 0, sizeof(buffers));
  int idleRounds = 0;
  for (;;) {
    if (Cancelled(cancel)) return kCanceled;
    buffers.next_in = const_cast<char*>(cursor);
    buffers.avail_in = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - cursor));
    buffers.eof_in = cursor + buffers.avail_in == end;
    buffers.next_out = outBuffer.data();
    buffers.avail_out = outBuffer.size();
    const rs_result result = rs_job_iter(job, &buffers);
    const std::size_t consumed = static_cast<std::size_t>(buffers.next_in - cursor);
    cursor = buffers.next_in;
    if (countInput) AddProgress(progress, consumed);
    const std::size_t produced = outBuffer.size() - buffers.avail_out;
    if (produced > 0 && !keldiff::detail::WriteAll(output->fd, outBuffer.data(), produced)) {
      return WriteFailure(errno);
    }
    if (result == RS_DONE) return kDone;
    if (result != RS_BLOCKED) return ResultCode(result);
    // A job that neither takes nor gives anything twice is stuck.
    idleRounds = consumed == 0 && produced == 0 ? idleRounds + 1 : 0;
    if (idleRounds > 1) return ResultCode(RS_BLOCKED);
  }
}

// The source of a patch, mapped: a copy is a pointer into it.
struct CopySource {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  int* progress = nullptr;
};

rs_result CopyFromSource(void* opaque, rs_long_t position, size_t* length, void** buffer) {
  CopySource* source = static_cast<CopySource*>(opaque);
  if (position < 0 || static_cast<std::uint64_t>(position) >= source->size) {
    *length = 0;
    return RS_INPUT_ENDED;
  }
  const std::uint64_t left = source->size - static_cast<std::uint64_t>(position);
  *length = static_cast<size_t>(std::min<std::uint64_t>(*length, left));
  *buffer = const_cast<std::uint8_t*>(source->data + position);
  AddProgress(source->progress, *length);
  return RS_DONE;
}

struct Job {
  explicit Job(rs_job_t* job) : job(job) {}
  ~Job() {
    if (job) rs_job_free(job);
  }
  rs_job_t* job;
};

struct Signature {
  ~Signature() {
    if (sums) rs_free_sumset(sums);
  }
  rs_signature_t* sums = nullptr;
};

// librsync reports its failures on standard error by itself; our codes carry them.
void Silence() { rs_trace_set_level(RS_LOG_EMERG); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int applyPatch(const wchar_t* source, const wchar_t* target,
                                                                 const wchar_t* diff, int* progress,
                                                                 int* cancel) {
  Silence();
  InputBytes sourceFile;
  if (!sourceFile.Open(PathOf(source))) return OpenCode(kSourceOpen, sourceFile.error());
  InputBytes diffFile;
  if (!diffFile.Open(PathOf(diff))) return OpenCode(kDiffOpen, diffFile.error());
  zm::platform::FileDescriptor targetFile(keldiff::detail::OpenForWriting(PathOf(target), false));
  if (!targetFile.valid()) return OpenCode(kTargetOpen, errno);

  CopySource copy;
  if (!sourceFile.Rest(&copy.data, &copy.size)) return kIoError;
  copy.progress = progress;
  Job job(rs_patch_begin(&CopyFromSource, &copy));
  Output output{targetFile.get()};
  const int result = RunJob(job.job, diffFile, &output, progress, true, cancel);
  if (result != kDone) return result;
  if (!targetFile.Close()) return WriteFailure(errno);
  return kDone;
}

extern "C" __attribute__((visibility("default"))) int makePatch(const wchar_t* source, const wchar_t* target,
                                                                const wchar_t* diff, const wchar_t* signature,
                                                                int blockLength, int strongLength, int* progress,
                                                                int* cancel) {
  Silence();
  if (blockLength <= 0 || strongLength <= 0) return kUnexplained;
  // 1. The source's signature, written to the scratch file.
  {
    InputBytes sourceFile;
    if (!sourceFile.Open(PathOf(source))) return OpenCode(kSourceOpen, sourceFile.error());
    zm::platform::FileDescriptor signatureFile(keldiff::detail::OpenForWriting(PathOf(signature), false));
    if (!signatureFile.valid()) return OpenCode(kSignatureOpen, errno);
    Job job(rs_sig_begin(static_cast<size_t>(blockLength), static_cast<size_t>(strongLength), kSignatureKind));
    Output output{signatureFile.get()};
    const int result = RunJob(job.job, sourceFile, &output, progress, true, cancel);
    if (result != kDone) return result;
    if (!signatureFile.Close()) return WriteFailure(errno);
  }
  // 2. Read back and indexed.
  Signature sums;
  {
    InputBytes signatureFile;
    if (!signatureFile.Open(PathOf(signature))) return OpenCode(kSignatureOpen, signatureFile.error());
    Job job(rs_loadsig_begin(&sums.sums));
    const int result = RunJob(job.job, signatureFile, nullptr, progress, false, cancel);
    if (result != kDone) return result;
    const rs_result built = rs_build_hash_table(sums.sums);
    if (built != RS_DONE) return ResultCode(built);
  }
  // 3. The delta of the target against it.
  InputBytes targetFile;
  if (!targetFile.Open(PathOf(target))) return OpenCode(kTargetOpen, targetFile.error());
  zm::platform::FileDescriptor diffFile(keldiff::detail::OpenForWriting(PathOf(diff), false));
  if (!diffFile.valid()) return OpenCode(kDiffOpen, errno);
  Job job(rs_delta_begin(sums.sums));
  Output output{diffFile.get()};
  const int result = RunJob(job.job, targetFile, &output, progress, true, cancel);
  if (result != kDone) return result;
  if (!diffFile.Close()) return WriteFailure(errno);
  return kDone;
}
