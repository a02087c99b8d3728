// An updater plug-in for tests, built once per interface version
// (ZM_PLUGIN_VERSION; ZM_PLUGIN_CONTENT1 picks the version-1 provider for
// version 3; ZM_PLUGIN_NO_CREATE leaves out Create_Updater).
//
// A test gives each copy a tag by overwriting kTag in the file. The copy
// reads its script from "$ZM_TEST_PLUGIN_DIR/<tag>.script" (key=value
// lines) and appends every call it sees to "$ZM_TEST_PLUGIN_DIR/journal" as
// "<tag> <call> ...". Script keys: version, version_result, languages,
// languages_result, create_null, content_result, content_throw, start_fail,
// finish_after (passes until finished, 1), success (1), flags, progress
// (0.5), progress_fail, finished_fail, set (content version 1 and 2: a
// chain name; version 3: "<id>:<value>").

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Update/Actions/Install/Plugins/UpdaterPluginAbi.h"

#ifndef ZM_PLUGIN_VERSION
#error ZM_PLUGIN_VERSION must be defined
#endif

#define ZM_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Overwritten by the test in each copy; the marker finds it in the file.
extern "C" {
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

std::map<std::string, std::string> Script() {
  std::map<std::string, std::string> script;
  std::ifstream in(Folder() + "/" + Tag() + ".script");
  for (std::string line; std::getline(in, line);) {
    const std::size_t equal = line.find('=');
    if (equal != std::string::npos) script[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return script;
}

std::string Value(const char* key, const std::string& fallback) {
  const auto script = Script();
  const auto found = script.find(key);
  return found == script.end() ? fallback : found->second;
}

long Number(const char* key, long fallback) { return std::strtol(Value(key, std::to_string(fallback)).c_str(), nullptr, 0); }

void Journal(const std::string& line) {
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

struct Updater {
  int passes = 0;
  std::u16string language;
  std::u16string firstError = u"scripted failure";
  std::u16string secondError;
};

Updater* Of(UpdaterHandle handle) { return static_cast<Updater*>(handle); }

UpdaterHandle Create(const std::string& line) {
  Journal(line);
  if (Number("create_null", 0)) return nullptr;
  auto* updater = new Updater();
  const std::string tag = Tag();
  updater->secondError = u"tag " + std::u16string(tag.begin(), tag.end());
  return updater;
}

[[maybe_unused]] UpdaterBool Content(const char* kind) {
  Journal(std::string("content ") + kind);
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
ZM_PLUGIN_EXPORT UpdaterHandle Create_Updater(UpdaterInfo* info) {
  return Create("create folder=" + Narrow(info->workingFolder) + " lang=" + Narrow(info->language) +
                " module=" + (info->launcherModule ? "set" : "null") + " reserved=" +
                std::to_string(info->reserved.size()));
}
#endif

#if ZM_PLUGIN_VERSION >= 4
ZM_PLUGIN_EXPORT UpdaterHandle Create_Updater_Compatible(UpdaterInfoCompatible* info) {
  const std::u16string folder(info->workingFolder, info->workingFolderLength);
  const std::u16string language(info->language, info->languageLength);
  return Create("create_compatible folder=" + Narrow(folder) + " lang=" + Narrow(language) +
                " module=" + (info->launcherModule ? "set" : "null") +
                " reserved=" + std::to_string(info->reservedLength));
}
#endif

ZM_PLUGIN_EXPORT UpdaterBool Release_Updater(UpdaterHandle handle) {
  Journal("release");
  delete Of(handle);
  return 1;
}

ZM_PLUGIN_EXPORT UpdaterBool Updater_Start(UpdaterHandle handle) {
  Updater& updater = *Of(handle);
  ++updater.passes;
  Journal("start " + std::to_string(updater.passes));
  return Number("start_fail", 0) ? 0 : 1;
}

ZM_PLUGIN_EXPORT UpdaterBool Updater_Stop(UpdaterHandle) {
  Journal("stop");
  return 1;
}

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

UpdaterBool Finished(UpdaterHandle handle, std::int32_t* finished, std::int32_t* succeeded, std::uint32_t* flags) {
  Journal("finished");
  if (Number("finished_fail", 0)) return 0;
  *finished = Of(handle)->passes >= Number("finish_after", 1) ? 1 : 0;
  *succeeded = static_cast<std::int32_t>(Number("success", 1));
  if (flags) *flags = static_cast<std::uint32_t>(Number("flags", 0));
  return 1;
}

}  // namespace

#if ZM_PLUGIN_VERSION == 6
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
  for (std::int32_t id = 0; id <= 4; ++id) {
    const UpdaterChar* value = provider->Get(id);
    Journal("get " + std::to_string(id) + " " + (value ? Narrow(std::u16string(value)) : std::string("null")));
  }
  const std::string set = Value("set", "");
  if (!set.empty()) {
    const std::size_t colon = set.find(':');
    const std::u16string value = Wide(set.substr(colon + 1));
    const bool applied = provider->Set(std::atoi(set.substr(0, colon).c_str()), value.c_str());
    Journal("set " + set + " " + (applied ? "1" : "0"));
  }
  return result;
}

ZM_PLUGIN_EXPORT UpdaterBool Updater_Languages(const UpdaterChar** list) {
  Journal("languages");
  static std::u16string languages;
  languages = Wide(Value("languages", "de;EN;ru"));
  *list = languages.c_str();
  return static_cast<UpdaterBool>(Number("languages_result", 1));
}
#endif
