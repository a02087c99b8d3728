#pragma once
// One updater plug-in library: loads it (only once its signature checks
// out), binds its exports by interface version, chooses its language,
// creates and releases its updater object, and forwards every call.
//
// The library is loaded from a sealed in-memory copy of the verified bytes,
// held while it is loaded, so what runs is exactly what was checked: a file
// changed or swapped after the check is never loaded.
//
// Calls into the plug-in run on the caller's thread. Load and SetContent
// let an exception thrown by the plug-in through; the other calls turn one
// into a failed result.
//
// The plug-in reaches the main window through MainWindow() (the start
// record's main window): its messages go through the updater window
// channel, and its window factory (Updater_CreateWindow) is called on the
// UI thread. Every window of the plug-in still up when it is unloaded is
// taken away after Updater_Stop and before Release_Updater; when that
// cannot be done (the main window is gone) the library stays mapped, so no
// code of a window left on the desktop is unmapped under it.

#include <atomic>
#include <cstdint>

#include "Base/Text/String.h"
#include "Platform/Files/FileDescriptor.h"
#include "Update/Actions/Install/Plugins/UpdaterPluginAbi.h"

class UpdaterPlugin {
 public:
  // Offered to plug-ins of versions 1 to 4, which do not list their own.
  static const wchar_t kBuiltInLanguages[];

  UpdaterPlugin() = default;
  ~UpdaterPlugin() { Unload(); }
  UpdaterPlugin(const UpdaterPlugin&) = delete;
  UpdaterPlugin& operator=(const UpdaterPlugin&) = delete;

  // True at once when loaded. Otherwise checks the signature file beside
  // path against publisherKey, loads the library, binds and creates; the
  // language of info is replaced by the one chosen for the plug-in. On
  // false the caller unloads.
  bool Load(const zm::String& path, UpdaterInfo& info, const zm::String& publisherKey);
  // Safe in any state; calls the plug-in only for a created updater.
  void Unload();

  bool IsLoaded() const { return loaded_; }
  // The main window as the start record hands it to the plug-in.
  UpdaterMainWindow* MainWindow() { return &mainWindow_; }
  // False when not loaded.
  bool GetVersion(std::uint32_t* version) const;
  bool Start();
  bool GetProgress(float* fraction);
  // Version 1 reports no flags: they are 0.
  bool GetFinished(std::int32_t* finished, std::int32_t* succeeded, std::uint32_t* flags);
  // The plug-in's own texts, null for none.
  bool GetError(const UpdaterChar** first, const UpdaterChar** second);
  // Versions 3 and later: the first bound of the three content exports gets
  // its provider.
  bool SetContent(IContentTypeProvider* provider, IContentTypeProvider2* provider2,
                  IContentTypeProvider3* provider3);

  // The language of list (split at " \/|.:,;", lower-cased) equal to
  // wanted; else "ru" for "be", "kk" and "uk" when listed; else "en" when
  // listed or the list is empty; else the list's last language.
  static zm::String ChooseLanguage(const zm::String& list, const zm::String& wanted);

 private:
  struct Exports {
    UpdaterVersionFn version = nullptr;
    CreateUpdaterFn create = nullptr;
    CreateUpdaterCompatibleFn createCompatible = nullptr;
    ReleaseUpdaterFn release = nullptr;
    UpdaterStartFn start = nullptr;
    UpdaterStopFn stop = nullptr;
    UpdaterProgressFn progress = nullptr;
    UpdaterProgress2Fn progress2 = nullptr;
    UpdaterFinishedFn finished = nullptr;
    UpdaterFinished2Fn finished2 = nullptr;
    UpdaterErrorFn error = nullptr;
    UpdaterContentFn content = nullptr;
    UpdaterContent2Fn content2 = nullptr;
    UpdaterContent3Fn content3 = nullptr;
    UpdaterLanguagesFn languages = nullptr;
    UpdaterCreateWindowFn createWindow = nullptr;
  };

  // UpdaterMainWindow::send.
  static std::intptr_t pvt_Send(void* context, const UpdaterChar* message, std::uintptr_t wparam,
                                std::intptr_t lparam);
  // Takes away the plug-in's windows still up; false when some may remain.
  bool pvt_TakeWindowsAway();

  // The verified bytes in a sealed memory file; false (logged) when the
  // plug-in is not trusted or cannot be read.
  bool pvt_LoadVerifiedImage(const zm::String& path, const zm::String& publisherKey);
  bool pvt_BindByVersion();
  template <typename Function>
  bool pvt_Bind(const char* name, Function& entry);

  void* module_ = nullptr;
  Exports exports_;
  UpdaterHandle handle_ = nullptr;
  std::uint32_t version_ = 1;
  bool loaded_ = false;
  // The in-memory image the library was loaded from; held while loaded.
  zm::platform::FileDescriptor image_;
  UpdaterMainWindow mainWindow_{sizeof(UpdaterMainWindow), this, &UpdaterPlugin::pvt_Send};
  // The main window made windows of this plug-in, some of which may still
  // be up: the plug-in's destroy takes only the newest.
  std::atomic<bool> madeWindows_{false};
};
