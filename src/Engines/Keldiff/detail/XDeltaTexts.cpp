/*
 * Prints the xdelta3 front end's messages, all through one printf-style function that formats into
 * a fixed stack buffer and writes the result to standard error. The usage and configuration texts
 * both begin by printing the version banner, then add their own lines in a run of separate calls.
 * Nothing is kept between calls, so the output order is simply the call order. The configuration
 * figures come partly from numbers written here and partly from the coder's macros and type sizes.
 */
#include "Engines/Keldiff/Coder/Xdelta3Api.h"  // first: it sets feature macros

#include "Engines/Keldiff/detail/XDeltaTexts.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace keldiff::detail {

void XDeltaPrint(const char* format, ...) {
  char buffer[1000];
  va_list args;
  va_start(args, format);
  // Stores at most 999 characters and the closing zero; the rest of a longer message is dropped
  // without notice.
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  // The text is already expanded, so it goes out as it is: a percent sign that came in through an
  // argument is not read as a format again. No newline is added either; each message brings its
  // own.
  std::fputs(buffer, stderr);
}

void PrintXDeltaVersion() {
  XDeltaPrint(
      "Xdelta version 3.0.7, Copyright (C) 2007, 2008, 2009, 2010, 2011, 2012, 2013 Joshua MacDonald\n"
      "Xdelta comes with ABSOLUTELY NO WARRANTY.\n"
      "This is free software, and you are welcome to redistribute it\n"
      "under certain conditions; see \"COPYING\" for details.\n");
}

void PrintXDeltaUsage() {
  PrintXDeltaVersion();
  // Printed in pieces: the whole text is longer than one message buffer.
  XDeltaPrint(
      "usage: xdelta3 [command/options] [input [output]]\n"
      "make patch:\n"
      "\n"
      "  xdelta3.exe -e -s old_file new_file delta_file\n"
      "\n"
      "apply patch:\n"
      "\n"
      "  xdelta3.exe -d -s old_file delta_file decoded_new_file\n"
      "\n"
      "special command names:\n"
      "    config      prints xdelta3 configuration\n"
      "    decode      decompress the input\n"
      "    encode      compress the input\n");
  // The pieces join without a separator, so each ends with its own newline. A piece that grows
  // past 999 characters would lose its end, so long additions need a call of their own.
  XDeltaPrint(
      "standard options:\n"
      "   -0 .. -9     compression level\n"
      "   -c           use stdout\n"
      "   -d           decompress\n"
      "   -e           compress\n"
      "   -f           force (overwrite, ignore trailing garbage)\n"
      "   -F           force the external-compression subprocess\n"
      "   -h           show help\n"
      "   -q           be quiet\n"
      "   -v           be verbose (max 2)\n"
      "   -V           show version\n");
  XDeltaPrint(
      "memory options:\n"
      "   -B bytes     source window size\n"
      "   -W bytes     input window size\n"
      "   -P size      compression duplicates window\n"
      "   -I size      instruction buffer size (0 = unlimited)\n");
  XDeltaPrint(
      "compression options:\n"
      "   -s source    source file to copy from (if any)\n"
      "   -S [lzma|djw|fgk|none] enable/disable secondary compression\n"
      "   -N           disable small string-matching compression\n"
      "   -D           disable external decompression (encode/decode)\n"
      "   -R           disable external recompression (decode)\n"
      "   -n           disable checksum (encode/decode)\n"
      "   -C           soft config (encode, undocumented)\n"
      "   -A [apphead] disable/provide application header (encode)\n"
      "   -J           disable output (check/compute only)\n"
      "   -m           arguments for \"merge\"\n");
  // The doubled backslashes print as single ones at the line ends, which makes the example a
  // continued shell command.
  XDeltaPrint(
      "the XDELTA environment variable may contain extra args:\n"
      "   XDELTA=\"-s source-x.y.tar.gz\" \\\n"
      "   tar --use-compress-program=xdelta3 \\\n"
      "       -cf target-x.z.tar.gz.vcdiff target-x.y\n");
}

void PrintXDeltaConfig() {
  PrintXDeltaVersion();
  // The switches given as plain numbers do not follow the coder's macros; changing what they
  // report takes an edit here.
  XDeltaPrint("EXTERNAL_COMPRESSION=%d\n", 0);
  XDeltaPrint("REGRESSION_TEST=%d\n", 0);
  XDeltaPrint("UNALIGNED_OK=%d\n", 1);
  // A variadic call does not convert its arguments to what the format names, so each macro is cast
  // to the int that %d reads, whatever its own type.
  XDeltaPrint("XD3_ALLOCSIZE=%d\n", static_cast<int>(XD3_ALLOCSIZE));
  XDeltaPrint("XD3_DEBUG=%d\n", 0);
  XDeltaPrint("XD3_ENCODER=%d\n", 1);
  XDeltaPrint("XD3_POSIX=%d\n", 0);
  XDeltaPrint("XD3_STDIO=%d\n", 1);
  XDeltaPrint("XD3_WIN32=%d\n", 0);
  XDeltaPrint("XD3_USE_LARGEFILE64=%d\n", 1);
  XDeltaPrint("XD3_DEFAULT_LEVEL=%d\n", static_cast<int>(XD3_DEFAULT_LEVEL));
  XDeltaPrint("XD3_DEFAULT_IOPT_SIZE=%d\n", static_cast<int>(XD3_DEFAULT_IOPT_SIZE));
  XDeltaPrint("XD3_DEFAULT_SPREVSZ=%d\n", static_cast<int>(XD3_DEFAULT_SPREVSZ));
  XDeltaPrint("XD3_DEFAULT_SRCWINSZ=%d\n", static_cast<int>(XD3_DEFAULT_SRCWINSZ));
  XDeltaPrint("XD3_DEFAULT_WINSIZE=%d\n", static_cast<int>(XD3_DEFAULT_WINSIZE));
  XDeltaPrint("XD3_HARDMAXWINSIZE=%d\n", static_cast<int>(XD3_HARDMAXWINSIZE));
  // sizeof yields a size_t, which is wider than int on 64-bit platforms, hence the casts here too.
  XDeltaPrint("sizeof(void*)=%d\n", static_cast<int>(sizeof(void*)));
  XDeltaPrint("sizeof(int)=%d\n", static_cast<int>(sizeof(int)));
  XDeltaPrint("sizeof(size_t)=%d\n", static_cast<int>(sizeof(std::size_t)));
  XDeltaPrint("sizeof(uint32_t)=%d\n", static_cast<int>(sizeof(std::uint32_t)));
  XDeltaPrint("sizeof(uint64_t)=%d\n", static_cast<int>(sizeof(std::uint64_t)));
  XDeltaPrint("sizeof(usize_t)=%d\n", static_cast<int>(sizeof(usize_t)));
  XDeltaPrint("sizeof(xoff_t)=%d\n", static_cast<int>(sizeof(xoff_t)));
}

}  // namespace keldiff::detail
