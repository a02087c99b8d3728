/*
 * Runs the xdelta3 stream as a state machine: RunVcdiff configures it, hands it input pieces and
 * answers each code it returns until it wants more input, with all bytes passing through the
 * caller's VcdiffChannel. Source blocks are answered with pointers into the one buffer the channel
 * gave, so the source is not copied here. An encode attaches its source before the first input, a
 * decode once the delta's header is read. The first failure or stop ends the run, and the result
 * tells which side caused it.
 */
#include "Engines/Keldiff/Coder/Xdelta3Api.h"  // first: it sets feature macros

#include "Engines/Keldiff/Coder/VcdiffCoder.h"

#include <algorithm>
#include <cstring>

#include "Engines/Keldiff/Coder/CoderMemory.h"

namespace keldiff::detail {

const char kStoppedText[] = "stopped by user, or wrong window length";

static_assert(kInvalidInput == XD3_INVALID_INPUT, "the coder's invalid-input code");
static_assert(kFlagChecksum == XD3_ADLER32 && kFlagNoChecksumCheck == XD3_ADLER32_NOVER &&
                  kFlagNoCompress == XD3_NOCOMPRESS && kSoftMatcher == XD3_SMATCH_SOFT,
              "the coder's flags");

namespace {

// A decode takes the delta in pieces this large; a mapped delta costs no copy.
constexpr std::size_t kDecodePiece = 1u << 30;

void* AllocateForCoder(void* memory, size_t items, usize_t size) {
  return static_cast<CoderMemory*>(memory)->Allocate(items, size);
}
void ReleaseForCoder(void* memory, void* address) { static_cast<CoderMemory*>(memory)->Release(address); }

class Stream {
 public:
  Stream() { std::memset(&stream_, 0, sizeof(stream_)); }
  ~Stream() {
    if (configured_) xd3_free_stream(&stream_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  xd3_stream* get() { return &stream_; }
  int Configure(xd3_config* config) {
    // Set before the call, so that a configuration that fails partway is still freed by the
    // destructor.
    configured_ = true;
    return xd3_config_stream(&stream_, config);
  }

 private:
  xd3_stream stream_;
  bool configured_ = false;
};

// Source blocks are a power of two, 1/32 of the source window.
usize_t BlockSize(std::uint64_t sourceWindow) {
  // Doubles up to the limit: a 64 MiB window gives 67108864 / 32 = 2097152, a 2 MiB block. The 1
  // GiB cap keeps the result within a 32-bit usize_t.
  std::uint64_t block = XD3_ALLOCSIZE;
  while (block * 2 <= sourceWindow / 32 && block * 2 <= (1u << 30)) block *= 2;
  return static_cast<usize_t>(block);
}

// The stream's own message is more specific than the general text for the code, so it wins. The
// text is copied, as the stream is gone once RunVcdiff returns.
VcdiffResult CoderError(xd3_stream* stream, int code) {
  VcdiffResult result;
  result.end = VcdiffEnd::kCoder;
  result.code = code;
  if (stream->msg) {
    result.message = stream->msg;
  } else if (const char* text = xd3_strerror(code)) {
    result.message = text;
  } else {
    result.message = "internal error";
  }
  return result;
}

// A stop carries the same code as corrupt data, so a caller that must tell them apart keeps its
// own flag, as Callbacks::stopped does.
VcdiffResult Stopped() {
  VcdiffResult result;
  result.end = VcdiffEnd::kCoder;
  result.code = XD3_INVALID_INPUT;
  result.message = kStoppedText;
  return result;
}

// Carries no code or text: the channel that failed knows the reason.
VcdiffResult Failed(VcdiffEnd end) {
  VcdiffResult result;
  result.end = end;
  return result;
}

}  // namespace

int MatcherForLevel(int level) {
  if (level <= 1) return XD3_SMATCH_FASTEST;
  if (level == 2) return XD3_SMATCH_FASTER;
  if (level <= 5) return XD3_SMATCH_FAST;
  if (level == 6) return XD3_SMATCH_DEFAULT;
  return XD3_SMATCH_SLOW;
}

VcdiffResult RunVcdiff(const VcdiffSettings& settings, VcdiffChannel& channel) {
  // Gives empty input and empty source blocks a non-null address.
  static const std::uint8_t kNothing = 0;
  const bool encode = settings.encode;

  xd3_config config;
  xd3_init_config(&config, settings.flags);
  config.winsize = settings.windowSize;
  config.sprevsz = settings.duplicatesWindow;
  config.iopt_size = settings.instructionBuffer;
  config.getblk = nullptr;  // the stream asks for source blocks itself
  // Outlives the stream, which gives its blocks back as it is freed.
  CoderMemory memory;
  config.alloc = &AllocateForCoder;
  config.freef = &ReleaseForCoder;
  config.opaque = &memory;
  config.smatch_cfg = static_cast<xd3_smatch_cfg>(settings.matcher);
  if (settings.matcher == XD3_SMATCH_SOFT) {
    config.smatcher_soft.large_look = settings.softMatcher[0];
    config.smatcher_soft.large_step = settings.softMatcher[1];
    config.smatcher_soft.small_look = settings.softMatcher[2];
    config.smatcher_soft.small_chain = settings.softMatcher[3];
    config.smatcher_soft.small_lchain = settings.softMatcher[4];
    config.smatcher_soft.max_lazy = settings.softMatcher[5];
    config.smatcher_soft.long_enough = settings.softMatcher[6];
  }

  Stream holder;
  xd3_stream* stream = holder.get();
  int ret = holder.Configure(&config);
  if (ret != 0) return CoderError(stream, ret);

  // The coder keeps the pointer, not a copy, so the header string must stay unchanged until the
  // run ends.
  if (encode && settings.applicationHeader) {
    xd3_set_appheader(stream, reinterpret_cast<const std::uint8_t*>(settings.applicationHeader->data()),
                      static_cast<usize_t>(settings.applicationHeader->size()));
  }

  xd3_source source;
  std::memset(&source, 0, sizeof(source));
  const std::uint8_t* sourceData = nullptr;
  std::uint64_t sourceSize = 0;
  bool haveSource = false;
  auto attachSource = [&]() -> int {
    if (!channel.Source(&sourceData, &sourceSize, &haveSource)) return -1;
    if (!haveSource) return 0;
    source.blksize = BlockSize(settings.sourceWindow);
    source.name = "source";
    source.max_winsize = settings.sourceWindow;
    // No block is loaded yet: a number no real block has makes the first use of the source ask for
    // one.
    source.curblkno = static_cast<xoff_t>(-1);
    return xd3_set_source_and_size(stream, &source, sourceSize);
  };

  if (encode) {
    ret = attachSource();
    if (ret < 0) return Failed(VcdiffEnd::kSource);
    if (ret != 0) return CoderError(stream, ret);
  }

  // An encode takes at most one window at a time. A decode needs no such match, since the delta
  // itself states its window sizes.
  const std::size_t piece = encode ? settings.windowSize : kDecodePiece;
  bool inputEnded = false;
  // A decode is stopped inside its windows: the first window start, which
  // publishes the progress, comes before any stop.
  bool windowsBegun = false;
  for (;;) {
    // The coder wants input.
    if (inputEnded) break;
    if (!encode && windowsBegun && channel.StopRequested()) return Stopped();
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    if (!channel.Input(piece, &data, &size, &inputEnded)) return Failed(VcdiffEnd::kInput);
    // Must come before the last piece is encoded: without the flush the coder would hold a partly
    // filled final window and wait for more. The old flags are merged in because the call replaces
    // them all.
    if (inputEnded) xd3_set_flags(stream, XD3_FLUSH | stream->flags);
    xd3_avail_input(stream, size > 0 ? data : &kNothing, static_cast<usize_t>(size));

    bool wantsInput = false;
    while (!wantsInput) {
      ret = encode ? xd3_encode_input(stream) : xd3_decode_input(stream);
      switch (ret) {
        case XD3_INPUT:
          wantsInput = true;
          break;
        case XD3_OUTPUT:
          if (!channel.Output(stream->next_out, stream->avail_out)) return Failed(VcdiffEnd::kOutput);
          // Only after the channel took the bytes, since the coder may then reuse that buffer.
          xd3_consume_output(stream);
          break;
        case XD3_GETSRCBLK: {
          if (!encode && channel.StopRequested()) return Stopped();
          const xoff_t block = source.getblkno;
          const std::uint64_t offset = static_cast<std::uint64_t>(block) * source.blksize;
          source.curblkno = block;
          // With 2 MiB blocks, block 3 starts at 6291456; a source of 7000000 bytes leaves 708544
          // for it. A block past the end is answered as empty, not as an error.
          if (offset < sourceSize) {
            source.curblk = sourceData + offset;
            source.onblk = static_cast<usize_t>(std::min<std::uint64_t>(source.blksize, sourceSize - offset));
            channel.SourceBlockTaken(offset, source.onblk);
          } else {
            source.curblk = &kNothing;
            source.onblk = 0;
          }
          break;
        }
        // The header also counts as the first window's start, hence the fall-through. The source
        // must be attached before the coder goes on, because that window may already copy from it.
        case XD3_GOTHEADER:
          windowsBegun = true;
          if (!encode) {
            const int attached = attachSource();
            if (attached < 0) return Failed(VcdiffEnd::kSource);
            if (attached != 0) return CoderError(stream, attached);
          }
          [[fallthrough]];
        case XD3_WINSTART:
          if (!encode && !channel.WindowStart(stream->total_out)) return Stopped();
          break;
        case XD3_WINFINISH:
          break;
        default:
          return CoderError(stream, ret);
      }
    }
  }

  // A delta cut off inside a window shows up only here: until now the coder merely asked for more
  // input.
  ret = xd3_close_stream(stream);
  if (ret != 0) return CoderError(stream, ret);
  VcdiffResult result;
  result.totalIn = stream->total_in;
  result.totalOut = stream->total_out;
  return result;
}

}  // namespace keldiff::detail
