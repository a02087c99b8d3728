#pragma once
// The binary-diff library's exported interface: one object type behind an
// abstract class, and five plain functions of the shared library. Paths are
// null-terminated wide texts; every file operation returns a result code
// (ResultCodes.h) that GetErrorText renders.

namespace keldiff {

class keldiffInterface {
 public:
  keldiffInterface() = default;
  keldiffInterface(const keldiffInterface&) = default;
  keldiffInterface& operator=(const keldiffInterface&) = default;

  // Put verbatim in front of "librsync.dll" and "DeltaMAX.dll" (so it ends
  // with a separator); empty: the libraries are found by bare name.
  virtual void SetLibraryFolder(const wchar_t* folder) = 0;
  // Writes a diff from source to target at diff + "." + method, or a full
  // copy at diff + ".kelfc". mode 0: rsync, 1: xdelta3, 2: both (at most
  // count of them), keeping the smaller.
  virtual int Encode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int mode, unsigned count,
                     int verbosity, int maxPercent) = 0;
  virtual int EncodeDefault(const wchar_t* source, const wchar_t* target, const wchar_t* diff) = 0;
  // Writes target from source and the diff file, chosen by its extension.
  virtual int Decode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int verbosity) = 0;
  virtual int DecodeQuiet(const wchar_t* source, const wchar_t* target, const wchar_t* diff) = 0;
  // From another thread while a decode runs: its percent (false when none runs).
  virtual bool GetProgress(int* percent) = 0;
  // From another thread: stops the running decode, if any.
  virtual void Cancel() = 0;
  // buffer null: *length receives the text's length plus one. Else copies
  // the text and its terminator into buffer, whose capacity is *length; a
  // shorter buffer gets the text cut, and *length the length needed.
  virtual void GetErrorText(int code, wchar_t* buffer, int* length) = 0;

 protected:
  // Objects are destroyed only through releaseKelDiff.
  ~keldiffInterface() = default;
};

}  // namespace keldiff

#define KELDIFF_EXPORT extern "C" __attribute__((visibility("default")))

// A new independent object.
KELDIFF_EXPORT keldiff::keldiffInterface* getKeldiff();
// Destroys an object made by getKeldiff.
KELDIFF_EXPORT void releaseKelDiff(keldiff::keldiffInterface* object);
// The extensions Decode accepts, without the dot: *count entries owned by
// the library.
KELDIFF_EXPORT const wchar_t* const* getValidDecodeExtList(int* count);
KELDIFF_EXPORT int getMajorVersion();
KELDIFF_EXPORT int getMinorVersion();
