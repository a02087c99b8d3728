// An updater plug-in for tests, built once per interface version
// (ZM_PLUGIN_VERSION; ZM_PLUGIN_CONTENT1 picks the version-1 provider for
// version 3; ZM_PLUGIN_NO_CREATE leaves out Create_Updater; ZM_PLUGIN_WINDOW
// adds a window of its own, a GTK window with a label).
//
// A test gives each copy a tag by overwriting kTag in the file. The copy
// reads its script from "$ZM_TEST_PLUGIN_DIR/<tag>.script" (key=value
// lines) and appends every call it sees to "$ZM_TEST_PLUGIN_DIR/journal" as
// "<tag> <call> ...". Script keys: version, version_result, languages,
// languages_result, create_null, content_result, content_throw, start_fail,
// finish_after (passes until finished, 1), success (1), flags, progress
// (0.5), progress_fail, finished_fail, set (content version 1 and 2: a
// chain name; version 3: "<id>:<value>").
//
// With a window: window (1 or 2, the create form sent on the first pass),
// second_create (1: a second create right after; the plug-in keeps only
// the first, the launcher's destroy takes the newest), content_loaded (1),
// attention (1), destroy_when (a file name: once that file is in the
// script folder the window is taken away; without it, at once). The
// plug-in finishes only once its window is gone. Whether the launcher's
// window takes input is journaled each time the launcher changes it
// ("parent sensitive 0/1"), until the plug-in is released.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Update/Actions/Install/Plugins/UpdaterPluginAbi.h"

#ifdef ZM_PLUGIN_WINDOW
#include <gtk/gtk.h>
#include <sys/stat.h>
#endif

#ifndef ZM_PLUGIN_VERSION
#error ZM_PLUGIN_VERSION must be defined
#endif

// C linkage keeps the exported names unmangled, so they can be looked up as plain text, and the
// attribute keeps them visible even in a build that hides symbols by default.
#define ZM_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Overwritten by the test in each copy; the marker finds it in the file.
extern "C" {
// The test replaces all 64 bytes with the tag and zeros, and refuses tags of 64 characters or
// more, so a closing zero remains. volatile makes the code read the bytes at run time; otherwise
// the compiler could build in the marker's text.
__attribute__((visibility("default"))) volatile char zm_test_plugin_tag[64] = "@@ZM-TEST-PLUGIN-TAG@@";
}

namespace {

std::string Tag() {
  std::string tag;
  for (std::size_t i = 0; i < sizeof zm_test_plugin_tag && zm_test_plugin_tag[i]; ++i) tag += zm_test_plugin_tag[i];
  return tag;
}

std::string Folder() {
  const char* folder = std::getenv("ZM_TEST_PLUGIN_DIR");
  return folder ? folder : ".";
}

// Splits each line at its first equals sign, so "set=1:3" gives "1:3" under "set". Lines without
// one are skipped, a later line for a key replaces an earlier one, and a missing file gives an
// empty map, which leaves every key at its default.
std::map<std::string, std::string> Script() {
  std::map<std::string, std::string> script;
  std::ifstream in(Folder() + "/" + Tag() + ".script");
  for (std::string line; std::getline(in, line);) {
    const std::size_t equal = line.find('=');
    if (equal != std::string::npos) script[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return script;
}

// Reads the script again on each call, so a test may change it while the plug-in is loaded. The
// fallback is for an absent key; a key with nothing after the equals sign gives an empty text.
std::string Value(const char* key, const std::string& fallback) {
  const auto script = Script();
  const auto found = script.find(key);
  return found == script.end() ? fallback : found->second;
}

// Base 0 takes hexadecimal too: "0x200" becomes 512. Text that is no number becomes 0, not the
// fallback.
long Number(const char* key, long fallback) { return std::strtol(Value(key, std::to_string(fallback)).c_str(), nullptr, 0); }

void Journal(const std::string& line) {
  // Opens and closes the file for each line, so a test can read the line once the call has
  // returned. Append mode lets several plug-ins share the journal; the tag in front keeps them
  // apart.
  std::ofstream out(Folder() + "/journal", std::ios::app);
  out << Tag() << " " << line << "\n";
}

[[maybe_unused]] std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (const char16_t unit : text) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
  return narrow;
}

[[maybe_unused]] std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t unit : text) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
  return narrow;
}

// The state behind one handle. Create allocates it and Release_Updater deletes it; the error texts
// live here so that the pointers given out by Updater_Error stay valid in between.
struct Updater {
  UpdaterMainWindow* mainWindow = nullptr;
  // Filled in by the launcher through its address; while it is set, Finished does not report the
  // end.
  void* window = nullptr;
  // The launcher's window the plug-in watches, cleared should it go first.
  void* parent = nullptr;
  unsigned long sensitiveHandler = 0;
  int windowsMade = 0;
  int passes = 0;
  std::u16string language;
  std::u16string firstError = u"scripted failure";
  std::u16string secondError;
};

Updater* Of(UpdaterHandle handle) { return static_cast<Updater*>(handle); }

UpdaterHandle Create(const std::string& line, UpdaterMainWindow* mainWindow) {
  Journal(line + " main_window=" + (mainWindow ? "set" : "null"));
  if (Number("create_null", 0)) return nullptr;
  auto* updater = new Updater();
  updater->mainWindow = mainWindow;
  const std::string tag = Tag();
  updater->secondError = u"tag " + std::u16string(tag.begin(), tag.end());
  return updater;
}

[[maybe_unused]] UpdaterBool Content(const char* kind) {
  Journal(std::string("content ") + kind);
  // The exception leaves the exported function and passes into the launcher, which is what the
  // test of a throwing plug-in needs.
  if (Number("content_throw", 0)) throw std::runtime_error("content refused loudly");
  return static_cast<UpdaterBool>(Number("content_result", 1));
}

[[maybe_unused]] std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

#if ZM_PLUGIN_VERSION > 1
ZM_PLUGIN_EXPORT UpdaterBool Updater_Version(std::uint32_t* version) {
  Journal("version");
  *version = static_cast<std::uint32_t>(Number("version", ZM_PLUGIN_VERSION));
  return static_cast<UpdaterBool>(Number("version_result", 1));
}
#endif

#ifndef ZM_PLUGIN_NO_CREATE
// Versions from 4 on export both create functions, unless ZM_PLUGIN_NO_CREATE drops this one. The
// journal's word, create or create_compatible, shows which the launcher called.
ZM_PLUGIN_EXPORT UpdaterHandle Create_Updater(UpdaterInfo* info) {
  return Create("create folder=" + Narrow(info->workingFolder) + " lang=" + Narrow(info->language) +
                " module=" + (info->launcherModule ? "set" : "null") + " reserved=" +
                std::to_string(info->reserved.size()), info->mainWindow);
}
#endif

#if ZM_PLUGIN_VERSION >= 4
ZM_PLUGIN_EXPORT UpdaterHandle Create_Updater_Compatible(UpdaterInfoCompatible* info) {
  const std::u16string folder(info->workingFolder, info->workingFolderLength);
  const std::u16string language(info->language, info->languageLength);
  return Create("create_compatible folder=" + Narrow(folder) + " lang=" + Narrow(language) +
                " module=" + (info->launcherModule ? "set" : "null") +
                " reserved=" + std::to_string(info->reservedLength), info->mainWindow);
}
#endif

#ifdef ZM_PLUGIN_WINDOW
static void StopWatchingParent(Updater& updater);
#endif

ZM_PLUGIN_EXPORT UpdaterBool Release_Updater(UpdaterHandle handle) {
  Journal("release");
#ifdef ZM_PLUGIN_WINDOW
  // Must come before the delete: GTK holds the address of the parent field inside this object and
  // would write to it when the launcher's window goes.
  StopWatchingParent(*Of(handle));
#endif
  delete Of(handle);
  return 1;
}

#ifdef ZM_PLUGIN_WINDOW
namespace {

const UpdaterChar kWindowClass[] = u"TestPluginWindow";

std::intptr_t Send(Updater& updater, const UpdaterChar* message, std::uintptr_t wparam, std::intptr_t lparam) {
  // A structure smaller than the one known here may lack send, so the size is checked before the
  // call. Without a usable main window the answer is 0, the same as a refusal.
  if (!updater.mainWindow || updater.mainWindow->size < sizeof(UpdaterMainWindow)) return 0;
  return updater.mainWindow->send(updater.mainWindow->context, message, wparam, lparam);
}

bool FileThere(const std::string& name) {
  struct stat status;
  return ::stat((Folder() + "/" + name).c_str(), &status) == 0;
}

void WindowPass(Updater& updater) {
  const long form = Number("window", 0);
  // passes has already been raised by Updater_Start, so 1 is the first pass and this block runs
  // once.
  if (updater.passes == 1 && form) {
    const UpdaterChar* message = form == 2 ? u"WM_USER_UPDATER_CREATE_WND2" : u"WM_USER_UPDATER_CREATE_WND";
    const auto wparam = reinterpret_cast<std::uintptr_t>(kWindowClass);
    const std::intptr_t made = Send(updater, message, wparam, reinterpret_cast<std::intptr_t>(&updater.window));
    Journal(std::string("window ") + (made && updater.window ? "created" : "refused"));
    // The second pointer is kept in a local, so updater.window still names the first window,
    // whichever one is destroyed later.
    if (Number("second_create", 0)) {
      void* second = nullptr;
      const std::intptr_t again = Send(updater, message, wparam, reinterpret_cast<std::intptr_t>(&second));
      Journal(std::string("second window ") + (again && second && second != updater.window ? "created" : "refused"));
    }
    if (Number("content_loaded", 0)) {
      Journal("content loaded " + std::to_string(Send(updater, u"WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED", 0, 0)));
    }
    if (Number("attention", 0)) {
      Journal("attention " + std::to_string(Send(updater, u"WM_USER_UPDATER_OVERRIDE_STATE", 1, 0)));
    }
    Journal("unknown " + std::to_string(Send(updater, u"WM_USER_UPDATER_MADE_UP", 0, 0)));
  }
  const std::string when = Value("destroy_when", "");
  // Without destroy_when the window goes in the pass that made it; with it, each pass looks for
  // the file again. Clearing the pointer is what lets Finished report 1, and it happens whatever
  // the launcher answered.
  if (updater.window && (when.empty() || FileThere(when))) {
    Journal("window destroyed " + std::to_string(Send(updater, u"WM_USER_UPDATER_DESTROY_WND", 0, 0)));
    updater.window = nullptr;
  }
}

}  // namespace

static void OnParentSensitive(GObject* parent, GParamSpec*, gpointer) {
  Journal(std::string("parent sensitive ") + (gtk_widget_get_sensitive(GTK_WIDGET(parent)) ? "1" : "0"));
}

// Before the library goes: no handler of its code may stay on the
// launcher's window, and no pointer into its memory.
static void StopWatchingParent(Updater& updater) {
  // Null means that nothing is watched, or that the window went first: the weak pointer then
  // cleared the field and the handler went with the window.
  if (!updater.parent) return;
  g_signal_handler_disconnect(updater.parent, updater.sensitiveHandler);
  g_object_remove_weak_pointer(G_OBJECT(updater.parent), &updater.parent);
  updater.parent = nullptr;
}

ZM_PLUGIN_EXPORT void* Updater_CreateWindow(UpdaterHandle handle, const UpdaterChar* windowClass, void* parent) {
  Journal("create_window class=" + Narrow(std::u16string(windowClass ? windowClass : u"")) +
          " parent=" + (parent ? "set" : "null"));
  if (!parent) return nullptr;
  Updater& updater = *Of(handle);
  // Watches once, even when two windows are made. A second connection would overwrite the handler
  // id, and the first handler could no longer be disconnected.
  if (!updater.parent) {
    updater.parent = parent;
    g_object_add_weak_pointer(G_OBJECT(parent), &updater.parent);
    updater.sensitiveHandler = g_signal_connect(parent, "notify::sensitive", G_CALLBACK(OnParentSensitive), nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The second one apart, for tests that watch both.
  gtk_window_set_title(GTK_WINDOW(window), ++updater.windowsMade == 1 ? "Test plug-in" : "Test plug-in 2");
  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 140);
  // A frame, so the window stands out on a desktop without decorations.
  GtkWidget* frame = gtk_frame_new("Test plug-in");
  gtk_container_set_border_width(GTK_CONTAINER(frame), 6);
  GtkWidget* label = gtk_label_new("The test plug-in's window");
  gtk_container_add(GTK_CONTAINER(frame), label);
  gtk_container_add(GTK_CONTAINER(window), frame);
  // Shows the frame and the label but not the window itself, which is returned hidden.
  gtk_widget_show_all(frame);
  return window;
}
#endif

ZM_PLUGIN_EXPORT UpdaterBool Updater_Start(UpdaterHandle handle) {
  Updater& updater = *Of(handle);
  ++updater.passes;
  Journal("start " + std::to_string(updater.passes));
#ifdef ZM_PLUGIN_WINDOW
  WindowPass(updater);
#endif
  // Asked last, so a failing start still counts as a pass and does its window work.
  return Number("start_fail", 0) ? 0 : 1;
}

ZM_PLUGIN_EXPORT UpdaterBool Updater_Stop(UpdaterHandle) {
  Journal("stop");
  return 1;
}

// Gives out pointers into the Updater, so the caller must be done with them before
// Release_Updater.
ZM_PLUGIN_EXPORT UpdaterBool Updater_Error(UpdaterHandle handle, const UpdaterChar** first,
                                           const UpdaterChar** second) {
  Journal("error");
  *first = Of(handle)->firstError.c_str();
  *second = Of(handle)->secondError.c_str();
  return 1;
}

namespace {

UpdaterBool Progress(float* fraction) {
  Journal("progress");
  if (Number("progress_fail", 0)) return 0;
  *fraction = std::strtof(Value("progress", "0.5").c_str(), nullptr);
  return 1;
}

// The end needs two things: enough passes and no window. With finish_after=3 the queries after
// starts 1 and 2 give 0 and the one after start 3 gives 1, or still 0 while the window is open.
// Success is filled in on each answer, finished or not, and so are the flags when there is a place
// for them.
UpdaterBool Finished(UpdaterHandle handle, std::int32_t* finished, std::int32_t* succeeded, std::uint32_t* flags) {
  Journal("finished");
  if (Number("finished_fail", 0)) return 0;
  *finished = Of(handle)->passes >= Number("finish_after", 1) && !Of(handle)->window ? 1 : 0;
  *succeeded = static_cast<std::int32_t>(Number("success", 1));
  if (flags) *flags = static_cast<std::uint32_t>(Number("flags", 0));
  return 1;
}

}  // namespace

#if ZM_PLUGIN_VERSION == 6
// Version 6 exports this name alone and the other versions the plain one, so asking for the wrong
// one finds nothing. A reserved pointer that is not null leaves a line of its own in the journal.
ZM_PLUGIN_EXPORT UpdaterBool Updater_Progress_2(UpdaterHandle, float* fraction, void* reserved) {
  if (reserved) Journal("progress reserved not null");
  return Progress(fraction);
}
#else
ZM_PLUGIN_EXPORT UpdaterBool Updater_Progress(UpdaterHandle, float* fraction) { return Progress(fraction); }
#endif

#if ZM_PLUGIN_VERSION == 1
ZM_PLUGIN_EXPORT UpdaterBool Updater_Finished(UpdaterHandle handle, std::int32_t* finished, std::int32_t* succeeded) {
  return Finished(handle, finished, succeeded, nullptr);
}
#else
ZM_PLUGIN_EXPORT UpdaterBool Updater_Finished_2(UpdaterHandle handle, std::int32_t* finished, std::int32_t* succeeded,
                                                std::uint32_t* flags) {
  return Finished(handle, finished, succeeded, flags);
}
#endif

#if ZM_PLUGIN_VERSION == 3 && defined(ZM_PLUGIN_CONTENT1)
ZM_PLUGIN_EXPORT UpdaterBool Updater_Content(UpdaterHandle, IContentTypeProvider* provider) {
  // Comes first so that a scripted exception ends the call before the provider is used. A scripted
  // refusal does not: the types are still listed, and the answer goes out at the end.
  const UpdaterBool result = Content("1");
  const std::shared_ptr<CONTENT_TYPES> types = provider->GetContentTypes();
  std::string line = "types1 default=" + types->defaultChain;
  for (const CONTENT_TYPE& type : types->types) {
    line += " " + type.name + ":" + Narrow(type.shortName) + ":" + (type.win64 ? "1" : "0");
  }
  Journal(line);
  const std::string set = Value("set", "");
  if (!set.empty()) provider->SetContentType(set);
  return result;
}
#endif

#if ZM_PLUGIN_VERSION == 4 || (ZM_PLUGIN_VERSION == 3 && !defined(ZM_PLUGIN_CONTENT1))
ZM_PLUGIN_EXPORT UpdaterBool Updater_Content2(UpdaterHandle, IContentTypeProvider2* provider) {
  const UpdaterBool result = Content("2");
  const CONTENT_TYPES2* types = provider->GetContentTypes();
  std::string line = "types2 default=" + std::string(types->defaultChain) +
                     " selected=" + std::string(types->selectedChain);
  for (std::uint32_t i = 0; i < types->count; ++i) {
    const CONTENT_TYPE2& type = *types->types[i];
    line += " " + std::string(type.name) + ":" + std::to_string(type.targetReached) + ":" + std::to_string(type.win64);
  }
  Journal(line);
  const std::string set = Value("set", "");
  // Done after the table has been journaled, so the line shows the state before the change.
  if (!set.empty()) provider->SetContentType(set.c_str());
  return result;
}
#endif

#if ZM_PLUGIN_VERSION == 3 && !defined(ZM_PLUGIN_CONTENT1)
// Present but never called: version 3 prefers Updater_Content2.
ZM_PLUGIN_EXPORT UpdaterBool Updater_Content(UpdaterHandle, IContentTypeProvider*) { return Content("1"); }
#endif

#if ZM_PLUGIN_VERSION >= 5
ZM_PLUGIN_EXPORT UpdaterBool Updater_Content3(UpdaterHandle, IContentTypeProvider3* provider) {
  const UpdaterBool result = Content("3");
  Journal(std::string("init ") + (provider->Init(1) ? "1" : "0"));
  // Id 4 lies past the last one the version 3 provider answers, so a null answer is journaled too.
  for (std::int32_t id = 0; id <= 4; ++id) {
    const UpdaterChar* value = provider->Get(id);
    Journal("get " + std::to_string(id) + " " + (value ? Narrow(std::u16string(value)) : std::string("null")));
  }
  const std::string set = Value("set", "");
  if (!set.empty()) {
    // The first colon parts id and value: "1:3" calls Set with id 1 and "3".
    const std::size_t colon = set.find(':');
    const std::u16string value = Wide(set.substr(colon + 1));
    const bool applied = provider->Set(std::atoi(set.substr(0, colon).c_str()), value.c_str());
    Journal("set " + set + " " + (applied ? "1" : "0"));
  }
  return result;
}

ZM_PLUGIN_EXPORT UpdaterBool Updater_Languages(const UpdaterChar** list) {
  Journal("languages");
  // Static, because the caller reads the text after the return. The next call replaces it, which
  // ends the life of the pointer given before.
  static std::u16string languages;
  languages = Wide(Value("languages", "de;EN;ru"));
  *list = languages.c_str();
  return static_cast<UpdaterBool>(Number("languages_result", 1));
}
#endif
