#pragma once
// The binary interface between the launcher and an updater plug-in, as it
// is on this platform: x86-64 Linux, LP64, the System V calling convention
// for every export (there is no stdcall here), C linkage for the exports
// and the Itanium C++ ABI for the content providers' virtual tables.
// Plug-ins are shared libraries of this platform named after the pattern
// "zm_*_<part>_patch.so" (the mapped form of "zm_*_<part>_patch.dll"), each
// with a detached Ed25519 signature "<file>.sig" beside it. Libraries built
// for Windows cannot be loaded here.
//
// Texts that cross the boundary are UTF-16, zero-terminated, as char16_t.
// Pointers and handles are 8 bytes; the plain records below have the
// natural LP64 layout given next to each field and checked at compile time.
// "Bool" results are 32-bit integers, 0 for failure.
//
// Interface versions 1 to 3 receive UpdaterInfo and the version-1 provider,
// which hold the launcher's own types (zm::String, std::string,
// std::vector, std::shared_ptr): such plug-ins must be built with the same
// compiler and headers as the launcher. Versions 4 to 6 need only the plain
// records and the version-2 and version-3 providers.
//
// Every version may show a window of its own inside the launcher: the start
// record's mainWindow points to an UpdaterMainWindow, through which the
// plug-in sends the launcher's main window the updater window messages by
// name, and the plug-in exports Updater_CreateWindow, which the launcher
// calls on its UI thread to make the window (a GTK 3 toplevel GtkWindow).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Text/String.h"

using UpdaterChar = char16_t;
using UpdaterHandle = void*;
using UpdaterBool = std::int32_t;

// Texts across the boundary, unit by unit (zm::String holds UTF-16 units).
inline std::u16string ToUpdaterText(const zm::String& text) {
  std::u16string units;
  units.reserve(text.size());
  for (const wchar_t unit : text) units.push_back(static_cast<char16_t>(unit));
  return units;
}
// A null text is the empty one.
inline zm::String FromUpdaterText(const UpdaterChar* text) {
  zm::String units;
  for (; text && *text; ++text) units.push_back(static_cast<wchar_t>(*text));
  return units;
}

// Result flags of Updater_Finished_2; other bits are ignored.
enum : std::uint32_t {
  UPDATER_RESULT_RESTART = 0x100,
  UPDATER_RESULT_CHECK_INTEGRITY = 0x200,
  UPDATER_RESULT_RESET_VERSION = 0x400,
};

// The launcher's main window as a plug-in reaches it, owned by the launcher
// and valid while the plug-in is loaded.
//
// send passes one of the messages "WM_USER_UPDATER_CREATE_WND",
// "WM_USER_UPDATER_CREATE_WND2", "WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED",
// "WM_USER_UPDATER_DESTROY_WND" and "WM_USER_UPDATER_OVERRIDE_STATE" (by
// name, UTF-16) with its two parameters to the main window and returns,
// once the launcher's UI thread has handled it, the handler's result:
// non-zero when it was handled. 0 for any other name, without the
// window's UI (headless runs) or once the main window is closing. It may be
// called from any thread; while it waits, the plug-in's window code runs
// on the launcher's UI thread, so the sender holds no lock that code takes.
//
// The two create messages: wparam is the plug-in's window class (a
// UTF-16 name, handed back to Updater_CreateWindow as it is), lparam the
// address of a void* that receives the created window; on failure it is
// left unchanged. The second form takes the launcher's input while the
// window is up (and keeps the window hidden while the launcher sits
// minimized in the background run mode, until the user brings the
// launcher back). A create while a window is up makes another, and the
// messages act on the newest from then on: "WM_USER_UPDATER_DESTROY_WND",
// which the plug-in sends to end its window rather than destroying it
// itself, destroys only the newest, and an older window stays up until the
// plug-in is unloaded. Every window of the plug-in still up then is
// destroyed after Updater_Stop and before Release_Updater. Override state:
// wparam 1 asks for the user's attention, 0 ends it.
struct UpdaterMainWindow {
  std::uint32_t size;  // offset 0, sizeof(UpdaterMainWindow)
  void* context;       // offset 8, passed back to send
  std::intptr_t (*send)(void* context, const UpdaterChar* message, std::uintptr_t wparam,
                        std::intptr_t lparam);  // offset 16
};
static_assert(sizeof(UpdaterMainWindow) == 24, "UpdaterMainWindow layout");
static_assert(offsetof(UpdaterMainWindow, send) == 16, "UpdaterMainWindow layout");

// The start record of versions 1 to 3, passed by address to Create_Updater.
struct UpdaterInfo {
  zm::String workingFolder;       // the game folder
  void* launcherModule = nullptr;  // dlopen(NULL) of the launcher process
  UpdaterMainWindow* mainWindow = nullptr;  // null when the launcher has no main window
  zm::String language;            // the language chosen for the plug-in
  zm::String reserved;            // always empty
};

// The start record of versions 4 to 6, passed by address to
// Create_Updater_Compatible. Its texts are fresh copies freed as soon as
// the call returns: the plug-in copies what it keeps. Lengths are in
// UTF-16 units, the terminator not counted.
struct UpdaterInfoCompatible {
  void* launcherModule;                // offset 0
  UpdaterMainWindow* mainWindow;       // offset 8, null when none
  const UpdaterChar* workingFolder;    // offset 16
  std::uint32_t workingFolderLength;   // offset 24
  const UpdaterChar* language;         // offset 32
  std::uint32_t languageLength;        // offset 40
  const UpdaterChar* reserved;         // offset 48, a lone terminator
  std::uint32_t reservedLength;        // offset 56, 0
};
static_assert(sizeof(UpdaterInfoCompatible) == 64, "UpdaterInfoCompatible layout");
static_assert(offsetof(UpdaterInfoCompatible, workingFolder) == 16, "UpdaterInfoCompatible layout");
static_assert(offsetof(UpdaterInfoCompatible, language) == 32, "UpdaterInfoCompatible layout");
static_assert(offsetof(UpdaterInfoCompatible, reserved) == 48, "UpdaterInfoCompatible layout");
static_assert(offsetof(UpdaterInfoCompatible, reservedLength) == 56, "UpdaterInfoCompatible layout");

// Content version 1: the launcher's own types.
struct CONTENT_TYPE {
  std::string name;       // UTF-8
  zm::String shortName;   // the target's localised short name, empty when none
  bool win64 = false;
};

struct CONTENT_TYPES {
  std::vector<CONTENT_TYPE> types;
  std::string defaultChain;  // UTF-8
};

// Content version 2: plain records, owned by the provider until its next
// GetContentTypes or its end.
struct CONTENT_TYPE2 {
  const char* name;            // offset 0, UTF-8 chain name
  std::uint8_t targetReached;  // offset 8
  std::uint8_t win64;          // offset 9
};
static_assert(sizeof(CONTENT_TYPE2) == 16, "CONTENT_TYPE2 layout");
static_assert(offsetof(CONTENT_TYPE2, targetReached) == 8, "CONTENT_TYPE2 layout");

struct CONTENT_TYPES2 {
  std::uint32_t count;          // offset 0
  CONTENT_TYPE2** types;        // offset 8, count pointers
  const char* defaultChain;     // offset 16, UTF-8, legacy-mapped
  const char* selectedChain;    // offset 24, UTF-8, legacy-mapped
};
static_assert(sizeof(CONTENT_TYPES2) == 32, "CONTENT_TYPES2 layout");
static_assert(offsetof(CONTENT_TYPES2, types) == 8, "CONTENT_TYPES2 layout");
static_assert(offsetof(CONTENT_TYPES2, defaultChain) == 16, "CONTENT_TYPES2 layout");

// The providers: virtual tables without a destructor slot; the launcher
// owns the objects.
class IContentTypeProvider {
 public:
  virtual std::shared_ptr<CONTENT_TYPES> GetContentTypes() = 0;  // slot 0
  virtual void SetContentType(const std::string& name) = 0;     // slot 1, UTF-8

 protected:
  ~IContentTypeProvider() = default;
};

class IContentTypeProvider2 {
 public:
  virtual CONTENT_TYPES2* GetContentTypes() = 0;         // slot 0
  virtual void SetContentType(const char* name) = 0;     // slot 1, UTF-8

 protected:
  ~IContentTypeProvider2() = default;
};

class IContentTypeProvider3 {
 public:
  virtual bool Init(std::int32_t version) = 0;                          // slot 0
  virtual const UpdaterChar* Get(std::int32_t id) = 0;                  // slot 1
  virtual bool Set(std::int32_t id, const UpdaterChar* value) = 0;      // slot 2

 protected:
  ~IContentTypeProvider3() = default;
};

// The exports, bound by name.
extern "C" {
using UpdaterVersionFn = UpdaterBool (*)(std::uint32_t* version);
using CreateUpdaterFn = UpdaterHandle (*)(UpdaterInfo* info);
using CreateUpdaterCompatibleFn = UpdaterHandle (*)(UpdaterInfoCompatible* info);
using ReleaseUpdaterFn = UpdaterBool (*)(UpdaterHandle handle);
using UpdaterStartFn = UpdaterBool (*)(UpdaterHandle handle);
using UpdaterStopFn = UpdaterBool (*)(UpdaterHandle handle);
using UpdaterProgressFn = UpdaterBool (*)(UpdaterHandle handle, float* fraction);
using UpdaterProgress2Fn = UpdaterBool (*)(UpdaterHandle handle, float* fraction, void* reserved);
using UpdaterFinishedFn = UpdaterBool (*)(UpdaterHandle handle, std::int32_t* finished, std::int32_t* succeeded);
using UpdaterFinished2Fn = UpdaterBool (*)(UpdaterHandle handle, std::int32_t* finished, std::int32_t* succeeded,
                                           std::uint32_t* flags);
using UpdaterErrorFn = UpdaterBool (*)(UpdaterHandle handle, const UpdaterChar** first, const UpdaterChar** second);
using UpdaterContentFn = UpdaterBool (*)(UpdaterHandle handle, IContentTypeProvider* provider);
using UpdaterContent2Fn = UpdaterBool (*)(UpdaterHandle handle, IContentTypeProvider2* provider);
using UpdaterContent3Fn = UpdaterBool (*)(UpdaterHandle handle, IContentTypeProvider3* provider);
using UpdaterLanguagesFn = UpdaterBool (*)(const UpdaterChar** list);
// Optional, any version: the plug-in's window of the class it named in a
// create message, made as a toplevel GtkWindow* transient for parent (the
// launcher's GtkWindow*), not yet shown; null when it makes none. Called on
// the launcher's UI thread while the create message is handled.
using UpdaterCreateWindowFn = void* (*)(UpdaterHandle handle, const UpdaterChar* windowClass, void* parent);
}
