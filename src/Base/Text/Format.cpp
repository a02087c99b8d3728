/*
 * Interprets a wide printf format against typed arguments and appends the text to out. Run copies
 * plain characters; for each conversion ParseSpec fills a Spec and Convert picks the routine by
 * its letter. Arguments are taken in order through NextArg, those for * included, so parsing has
 * to come before converting. Numbers go to the narrow snprintf with a rebuilt format, while
 * characters, text and pointers are padded by Pad. The first failure ends the run, and FormatWide
 * then empties out.
 */
#include "Base/Text/Format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Platform/Text/Utf8.h"

namespace zm::format {
namespace {

// Widths and precisions beyond this make a bad format: no text needs them,
// and an argument must not make us allocate gigabytes.
constexpr int kMaxWidth = 100000;

// The size prefix as written. SizeBits turns it into a bit count for integers, and ConvertChar
// uses it to choose between narrow and wide; text and floating conversions ignore it.
enum class Size { Default, Char, Short, Long, LongLong, SizeT, Wide, LongDouble };

// One parsed conversion. A width or precision of -1 means none was given, whereas a precision of 0
// is a real value.
struct Spec {
  std::string flags;  // subset of "-+ #0"
  int width = -1;
  int precision = -1;
  Size size = Size::Default;
  wchar_t conversion = 0;

  bool LeftAligned() const { return flags.find('-') != std::string::npos; }
  bool ZeroPadded() const { return flags.find('0') != std::string::npos; }
};

// Serves a single run: next_ only moves forward, and the arguments and the output are held by
// reference, so both must outlive the object.
class Formatter {
 public:
  Formatter(const Args& args, std::wstring& out) : args_(args), out_(out) {}

  bool Run(const wchar_t* format) {
    for (const wchar_t* p = format; *p;) {
      if (*p != L'%') {
        out_ += *p++;
        continue;
      }
      ++p;
      // Handled before ParseSpec, so a doubled percent sign takes no argument.
      if (*p == L'%') {
        out_ += L'%';
        ++p;
        continue;
      }
      Spec spec;
      // ParseSpec leaves p behind the conversion letter, which is why the loop itself has no
      // increment.
      if (!ParseSpec(p, spec) || !Convert(spec)) return false;
    }
    return true;
  }

 private:
  // Null once the arguments are used up, which callers turn into a failure. Arguments left over at
  // the end are no error.
  const Arg* NextArg() {
    if (next_ >= args_.count) return nullptr;
    return &args_.items[next_++];
  }

  // Fetches a width or precision given as *. It uses up an argument like a conversion does, so
  // "%*d" needs two, the width first.
  bool TakeInt(int& value) {
    const Arg* arg = NextArg();
    if (!arg) return false;
    if (arg->kind() == Arg::Kind::Signed) {
      value = static_cast<int>(arg->AsSigned());
    } else if (arg->kind() == Arg::Kind::Unsigned) {
      value = static_cast<int>(arg->AsUnsigned());
    } else {
      return false;
    }
    return true;
  }

  // Reads flags, width, precision, size and letter in that order: "%-10.3I64d" gives flag -, width
  // 10, precision 3, LongLong and d.
  bool ParseSpec(const wchar_t*& p, Spec& spec) {
    while (*p && std::wcschr(L"-+ #0", *p)) spec.flags += static_cast<char>(*p++);
    if (*p == L'*') {
      ++p;
      int width = 0;
      if (!TakeInt(width)) return false;
      // Taken from an argument, capped as a written one is.
      if (width < -kMaxWidth || width > kMaxWidth) return false;
      // As in printf, a negative width argument asks for left alignment: -8 becomes the flag - and
      // width 8.
      if (width < 0) {
        spec.flags += '-';
        width = -width;
      }
      spec.width = width;
    } else {
      while (*p >= L'0' && *p <= L'9') {
        spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (*p++ - L'0');
        // Tested after every digit, so the number stays far below the int limit however many
        // digits follow.
        if (spec.width > kMaxWidth) return false;
      }
    }
    if (*p == L'.') {
      ++p;
      // A point without digits means precision 0, not a missing one.
      spec.precision = 0;
      if (*p == L'*') {
        ++p;
        if (!TakeInt(spec.precision)) return false;
        if (spec.precision > kMaxWidth) return false;
        // A negative precision argument counts as none given.
        if (spec.precision < 0) spec.precision = -1;
      } else {
        while (*p >= L'0' && *p <= L'9') {
          spec.precision = spec.precision * 10 + (*p++ - L'0');
          if (spec.precision > kMaxWidth) return false;
        }
      }
    }
    // The longer prefixes must be tried first: the switch below would take the lone I, h or l and
    // leave the rest to be read as the conversion letter.
    if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
      spec.size = Size::LongLong;
      p += 3;
    } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
      spec.size = Size::Long;
      p += 3;
    } else if (p[0] == L'h' && p[1] == L'h') {
      spec.size = Size::Char;
      p += 2;
    } else if (p[0] == L'l' && p[1] == L'l') {
      spec.size = Size::LongLong;
      p += 2;
    } else {
      switch (*p) {
        case L'h': spec.size = Size::Short; ++p; break;
        case L'l': spec.size = Size::Long; ++p; break;
        case L'w': spec.size = Size::Wide; ++p; break;
        case L'L': spec.size = Size::LongDouble; ++p; break;
        case L'q':
        case L'j': spec.size = Size::LongLong; ++p; break;
        case L'I':
        case L'z':
        case L't': spec.size = Size::SizeT; ++p; break;
        default: break;
      }
    }
    // The format ended inside a conversion, as in "50%".
    if (!*p) return false;
    spec.conversion = *p++;
    return true;
  }

  bool Convert(const Spec& spec) {
    switch (spec.conversion) {
      case L'd':
      case L'i':
      case L'u':
      case L'o':
      case L'x':
      case L'X':
        return ConvertInteger(spec);
      case L'e':
      case L'E':
      case L'f':
      case L'F':
      case L'g':
      case L'G':
      case L'a':
      case L'A':
        return ConvertFloating(spec);
      case L'c':
      case L'C':
        return ConvertChar(spec);
      case L's':
      case L'S':
        return ConvertText(spec);
      case L'p':
        return ConvertPointer(spec);
      default:
        return false;  // %n and anything unknown
    }
  }

  // Gives the number of bits an integer is cut to before printing; argBits is the width of the
  // type that was passed. %hd gives 16, %d gives 32 for an int and 64 for a 64-bit count.
  static int SizeBits(Size size, int argBits) {
    switch (size) {
      case Size::Char: return 8;
      case Size::Short: return 16;
      case Size::LongLong:
      case Size::SizeT: return 64;
      default:
        // A 32-bit conversion never cuts a wider argument: sizes and counts
        // are 64-bit on this platform and must print whole.
        return argBits > 32 ? argBits : 32;
    }
  }

  bool ConvertInteger(const Spec& spec) {
    const Arg* arg = NextArg();
    if (!arg) return false;
    unsigned long long raw;
    if (arg->kind() == Arg::Kind::Signed) {
      raw = static_cast<unsigned long long>(arg->AsSigned());
    } else if (arg->kind() == Arg::Kind::Unsigned) {
      raw = arg->AsUnsigned();
    } else {
      return false;
    }
    const int bits = SizeBits(spec.size, arg->bits());
    // An int of -1 arrives sign-extended to 64 bits; the mask brings it back to 32, so %X prints
    // FFFFFFFF. The test is needed because a shift by 64 is undefined.
    if (bits < 64) raw &= (1ULL << bits) - 1;
    const bool isSigned = spec.conversion == L'd' || spec.conversion == L'i';
    // The value is passed on as a 64-bit integer, so ll replaces whatever size prefix was written.
    std::string cspec = "%" + spec.flags + WidthPrecision(spec) + "ll" + static_cast<char>(spec.conversion);
    if (isSigned) {
      long long value = static_cast<long long>(raw);
      // Extends the sign again after the mask: 65535 under %hd has bit 15 set and becomes -1.
      if (bits < 64 && (raw >> (bits - 1)) & 1) value = static_cast<long long>(raw | ~((1ULL << bits) - 1));
      return AppendPrintf(cspec.c_str(), value);
    }
    return AppendPrintf(cspec.c_str(), raw);
  }

  bool ConvertFloating(const Spec& spec) {
    const Arg* arg = NextArg();
    if (!arg) return false;
    double value;
    // Integers are accepted and converted, unlike in C, where such a mismatch is undefined.
    switch (arg->kind()) {
      case Arg::Kind::Floating: value = arg->AsFloating(); break;
      case Arg::Kind::Signed: value = static_cast<double>(arg->AsSigned()); break;
      case Arg::Kind::Unsigned: value = static_cast<double>(arg->AsUnsigned()); break;
      default: return false;
    }
    // The size prefix is left out because the value is a plain double here.
    std::string cspec = "%" + spec.flags + WidthPrecision(spec) + static_cast<char>(spec.conversion);
    return AppendPrintf(cspec.c_str(), value);
  }

  bool ConvertChar(const Spec& spec) {
    const Arg* arg = NextArg();
    if (!arg) return false;
    unsigned long long value;
    if (arg->kind() == Arg::Kind::Signed) {
      value = static_cast<unsigned long long>(arg->AsSigned());
    } else if (arg->kind() == Arg::Kind::Unsigned) {
      value = arg->AsUnsigned();
    } else {
      return false;
    }
    // %c is wide unless marked with h or hh; %C is the reverse, narrow unless marked with l or w.
    const bool narrow = spec.conversion == L'C' ? spec.size != Size::Long && spec.size != Size::Wide
                                                : spec.size == Size::Short || spec.size == Size::Char;
    std::wstring text;
    if (narrow) {
      const char byte = static_cast<char>(value & 0xFF);
      text = unicode::DecodeUtf8Lenient(&byte, 1);
    } else {
      text.assign(1, static_cast<wchar_t>(value & 0xFFFF));
    }
    Pad(spec, text);
    return true;
  }

  bool ConvertText(const Spec& spec) {
    const Arg* arg = NextArg();
    if (!arg) return false;
    std::wstring text;
    // Without a precision the limit is npos, so just the terminating NUL ends the text.
    const std::size_t limit = spec.precision < 0 ? std::wstring::npos : static_cast<std::size_t>(spec.precision);
    // The kind of the argument decides how the text is read, not the letter, so %s and %S behave
    // alike here.
    switch (arg->kind()) {
      case Arg::Kind::WideText:
        if (const wchar_t* wide = arg->AsWide()) {
          // Measured up to the limit only, so with a precision the text needs no NUL: "%.3s" looks
          // at three units at most.
          text.assign(wide, BoundedLength(wide, limit));
        } else {
          text = L"(null)";
        }
        break;
      case Arg::Kind::NarrowText:
        if (const char* narrow = arg->AsNarrow()) {
          text = unicode::DecodeUtf8Lenient(narrow, BoundedLength(narrow, limit));
        } else {
          text = L"(null)";
        }
        break;
      case Arg::Kind::Pointer:
        // A literal nullptr arrives as this kind and prints as (null). Other untyped pointers are
        // refused, since nothing tells what characters they point to.
        if (arg->AsPointer()) return false;
        text = L"(null)";
        break;
      default:
        return false;
    }
    // Needed for (null), which was not measured against the limit: "%.3s" gives "(nu".
    if (text.size() > limit) text.resize(limit);
    Pad(spec, text);
    return true;
  }

  bool ConvertPointer(const Spec& spec) {
    const Arg* arg = NextArg();
    if (!arg) return false;
    unsigned long long value;
    switch (arg->kind()) {
      case Arg::Kind::Pointer: value = reinterpret_cast<std::uintptr_t>(arg->AsPointer()); break;
      case Arg::Kind::WideText: value = reinterpret_cast<std::uintptr_t>(arg->AsWide()); break;
      case Arg::Kind::NarrowText: value = reinterpret_cast<std::uintptr_t>(arg->AsNarrow()); break;
      case Arg::Kind::Unsigned: value = arg->AsUnsigned(); break;
      case Arg::Kind::Signed: value = static_cast<unsigned long long>(arg->AsSigned()); break;
      default: return false;
    }
    char buffer[32];
    // Sixteen upper-case digits without a 0x prefix: 0x1A2B prints as 0000000000001A2B. A
    // precision has no effect.
    std::snprintf(buffer, sizeof buffer, "%016llX", value);
    std::wstring text(buffer, buffer + std::strlen(buffer));
    Pad(spec, text);
    return true;
  }

  // Length up to the first NUL, reading no further than limit units.
  template <typename Unit>
  static std::size_t BoundedLength(const Unit* text, std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && text[length]) ++length;
    return length;
  }

  // Rebuilds the part between flags and letter with * already replaced by its number: width 8 and
  // precision 3 give "8.3", and a missing part adds nothing.
  static std::string WidthPrecision(const Spec& spec) {
    std::string result;
    if (spec.width >= 0) result += std::to_string(spec.width);
    if (spec.precision >= 0) result += "." + std::to_string(spec.precision);
    return result;
  }

  // T must be the type that cspec names, since snprintf cannot check it: long long or unsigned
  // long long after ll, double for floating letters.
  template <typename T>
  bool AppendPrintf(const char* cspec, T value) {
    char small[128];
    const int needed = std::snprintf(small, sizeof small, cspec, value);
    if (needed < 0) return false;
    // snprintf returns the full length without the NUL, so 127 characters still fit; from 128 on
    // the text is formatted again into a string of the right size.
    if (static_cast<std::size_t>(needed) < sizeof small) {
      out_.append(small, small + needed);
      return true;
    }
    std::string big(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(big.data(), big.size(), cspec, value);
    out_.append(big.begin(), big.begin() + needed);
    return true;
  }

  // Fills up to the width and never cuts a longer text. Left alignment wins over the zero flag:
  // "ab" in width 5 gives "000ab" with 0, but "ab" and three spaces with both flags.
  void Pad(const Spec& spec, const std::wstring& text) {
    const std::size_t width = spec.width < 0 ? 0 : static_cast<std::size_t>(spec.width);
    if (text.size() >= width) {
      out_ += text;
    } else if (spec.LeftAligned()) {
      out_ += text;
      out_.append(width - text.size(), L' ');
    } else {
      out_.append(width - text.size(), spec.ZeroPadded() ? L'0' : L' ');
      out_ += text;
    }
  }

  const Args& args_;
  std::size_t next_ = 0;
  std::wstring& out_;
};

}  // namespace

bool FormatWide(const wchar_t* format, const Args& args, std::wstring& out) {
  // Cleared before anything is read, so neither format nor the arguments may point into out.
  out.clear();
  if (!format) return false;
  Formatter formatter(args, out);
  if (!formatter.Run(format)) {
    // Drops what was written before the failing conversion, so callers see no partial text.
    out.clear();
    return false;
  }
  return true;
}

}  // namespace zm::format
