/*
 * Runs an updater plug-in from signature check to removal. Load reads the library and its
 * signature into memory, verifies those bytes, copies them into a sealed memory file, opens that
 * with dlopen, binds the exports for the reported version and creates the updater object. The
 * forwarding calls then work on that object and fail while nothing is loaded. Window messages from
 * the plug-in come in through pvt_Send and go on to the window channel. Unload undoes it all in a
 * fixed order: stop, windows, release, library, image.
 */
#include "Update/Actions/Install/Plugins/UpdaterPlugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/NativePath.h"
#include "Base/Files/RelativePath.h"
#include "Base/Log/Log.h"
#include "Update/Actions/Install/Plugins/UpdaterSignature.h"
#include "Update/Actions/Install/Plugins/UpdaterWindowChannel.h"
#include "Update/Notices/LauncherMessages.h"

namespace {

// Far above any real plug-in; a larger file is not read into memory.
constexpr std::size_t kMaxImageBytes = 256u << 20;
// Bounds the memory spent on a signature file before anything in it has been checked.
constexpr std::size_t kMaxSignatureBytes = 4096;

void LogRefused(const zm::String& path, const zm::String& reason) {
  zm::utils::WriteLog(zm::utils::LOG_ERROR,
                      zm::String::Format(L"post-update process. plug-in refused: file=\"%s\": %s", path, reason));
}

// At most limit bytes of an open file; false when it holds more.
bool ReadAll(int fd, std::size_t limit, std::string& bytes) {
  bytes.clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    // Tested before the append, so bytes never grows past limit. A file of exactly limit bytes
    // passes, as the next read returns 0; with a limit of 4096, a file of 4097 bytes fails.
    if (bytes.size() + static_cast<std::size_t>(got) > limit) return false;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// A write may take only part of the data, so the loop goes on from the first unwritten byte. A
// result of 0 counts as failure, as retrying it could loop forever.
bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    written += static_cast<std::size_t>(put);
  }
  return true;
}

int CreateImageFile(const std::string& name) {
  unsigned flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
#ifdef MFD_EXEC
  // Kernels that do not know MFD_EXEC reject it with EINVAL; only then is the file created again
  // without the flag. Any other error is final and is returned as -1 with errno set.
  const int fd = ::memfd_create(name.c_str(), flags | MFD_EXEC);
  if (fd >= 0 || errno != EINVAL) return fd;
#endif
  return ::memfd_create(name.c_str(), flags);
}

}  // namespace

const wchar_t UpdaterPlugin::kBuiltInLanguages[] =
    L"bg;cs;da;de;el;en;es;es_AR;et;fi;fil;fr;hr;hu;id;it;ja;ko;lt;lv;ms;nl;no;pl;pt;pt_BR;ro;ru;sr;sv;th;tr;vi;"
    L"zh_CN;zh_SG;zh_TW";

// Both files are read completely before the check, and the memory copy is written from the same
// buffer that was verified, so the file on disk is not read again afterwards. image_ changes only
// on success; each refusal is logged.
bool UpdaterPlugin::pvt_LoadVerifiedImage(const zm::String& path, const zm::String& publisherKey) {
  const std::string native = zm::utils::ToNativePath(path);
  const zm::String folder = zm::utils::FromNativePath(zm::utils::FolderPart(native));
  const zm::String name = zm::utils::FromNativePath(zm::utils::NamePart(native));
  // The name is later joined with the folder and also used to derive the signature's name, so it
  // must be a single file name without a folder part.
  if (folder.empty() || !zm::utils::IsPlainFileName(name)) {
    LogRefused(path, L"not a plug-in file name");
    return false;
  }
  std::string image;
  std::string signature;
  try {
    // Never through a link: what is checked is the file in the folder.
    const zm::platform::FileDescriptor file = zm::utils::OpenBeneathForReading(folder, name);
    if (!ReadAll(file.get(), kMaxImageBytes, image)) {
      LogRefused(path, L"the file cannot be read");
      return false;
    }
    const zm::platform::FileDescriptor sig = zm::utils::OpenBeneathForReading(folder, UpdaterSignatureName(name));
    if (!ReadAll(sig.get(), kMaxSignatureBytes, signature)) {
      LogRefused(path, L"the signature file cannot be read");
      return false;
    }
  } catch (const zm::Exception& failure) {
    LogRefused(path, zm::String::Format(L"%s: %s", failure.What(), failure.Message()));
    return false;
  }
  zm::String reason;
  if (!VerifyUpdaterSignature(image, signature, publisherKey, &reason)) {
    LogRefused(path, reason);
    return false;
  }

  zm::platform::FileDescriptor copy(CreateImageFile(name.ToUtf8()));
  // The steps run in this order because F_SEAL_WRITE would block the writing itself. The grow and
  // shrink seals fix the size, and F_SEAL_SEAL prevents any later change to the set of seals.
  const bool sealed = copy.valid() && WriteAll(copy.get(), image) &&
                      ::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK) == 0;
  if (!sealed) {
    LogRefused(path, zm::String::Format(L"no memory copy: %S", std::string(::strerror(errno)).c_str()));
    return false;
  }
  image_ = std::move(copy);
  return true;
}

template <typename Function>
bool UpdaterPlugin::pvt_Bind(const char* name, Function& entry) {
  // A missing export leaves entry null, which later code uses as the sign that the plug-in lacks
  // it.
  entry = reinterpret_cast<Function>(::dlsym(module_, name));
  return entry != nullptr;
}

// Binds what differs between versions; a missing export or a version outside 1 to 6 makes the load
// fail. Only the entries of the reported version are filled, so the forwarding calls must choose
// by version_ or test for null.
bool UpdaterPlugin::pvt_BindByVersion() {
  Exports& e = exports_;
  switch (version_) {
    case 1: return pvt_Bind("Updater_Progress", e.progress) && pvt_Bind("Updater_Finished", e.finished);
    case 2: return pvt_Bind("Updater_Progress", e.progress) && pvt_Bind("Updater_Finished_2", e.finished2);
    case 3:
      if (!pvt_Bind("Updater_Progress", e.progress) || !pvt_Bind("Updater_Finished_2", e.finished2)) return false;
      // Updater_Content is looked up only when Updater_Content2 is missing, so at most one content
      // entry is ever set.
      return pvt_Bind("Updater_Content2", e.content2) || pvt_Bind("Updater_Content", e.content);
    case 4:
      return pvt_Bind("Updater_Progress", e.progress) && pvt_Bind("Updater_Finished_2", e.finished2) &&
             pvt_Bind("Create_Updater_Compatible", e.createCompatible) && pvt_Bind("Updater_Content2", e.content2);
    case 5:
      return pvt_Bind("Updater_Progress", e.progress) && pvt_Bind("Updater_Finished_2", e.finished2) &&
             pvt_Bind("Create_Updater_Compatible", e.createCompatible) && pvt_Bind("Updater_Content3", e.content3);
    case 6:
      return pvt_Bind("Updater_Progress_2", e.progress2) && pvt_Bind("Updater_Finished_2", e.finished2) &&
             pvt_Bind("Create_Updater_Compatible", e.createCompatible) && pvt_Bind("Updater_Content3", e.content3);
    default: return false;
  }
}

bool UpdaterPlugin::Load(const zm::String& path, UpdaterInfo& info, const zm::String& publisherKey) {
  // Here info is left as it came, including its language.
  if (loaded_) return true;
  if (!pvt_LoadVerifiedImage(path, publisherKey)) return false;
  const std::string imagePath = "/proc/self/fd/" + std::to_string(image_.get());
  // Opening the library already runs its initialisers, so this must come after the verification.
  // RTLD_NOW makes unresolved functions fail here instead of at a later call, and RTLD_LOCAL keeps
  // its symbols from serving libraries loaded afterwards.
  module_ = ::dlopen(imagePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) {
    const char* error = ::dlerror();
    LogRefused(path, zm::String::Format(L"not a library of this platform: %S", error ? error : ""));
    return false;
  }

  // A plug-in without Updater_Version counts as version 1, the value version_ holds before a load.
  // One that exports it but returns 0 is refused.
  if (pvt_Bind("Updater_Version", exports_.version) && exports_.version(&version_) == 0) return false;
  if (!pvt_Bind("Create_Updater", exports_.create) || !pvt_Bind("Release_Updater", exports_.release) ||
      !pvt_Bind("Updater_Start", exports_.start) || !pvt_Bind("Updater_Stop", exports_.stop)) {
    return false;
  }
  if (!pvt_BindByVersion()) return false;

  zm::String languages = kBuiltInLanguages;
  if (version_ >= 5) {
    if (!pvt_Bind("Updater_Languages", exports_.languages)) return false;
    const UpdaterChar* list = nullptr;
    if (exports_.languages(&list) == 0) return false;
    languages = FromUpdaterText(list);
  }
  // Written before the updater is created, so the caller's record keeps the chosen language even
  // when a later step fails.
  info.language = ChooseLanguage(languages, info.language);
  if (!pvt_Bind("Updater_Error", exports_.error)) return false;
  // The result is ignored because this export is optional; pvt_Send checks the pointer when a
  // window is asked for.
  pvt_Bind("Updater_CreateWindow", exports_.createWindow);

  if (version_ <= 3) {
    handle_ = exports_.create(&info);
  } else {
    // These strings own the texts that compatible points to, so they must live until
    // createCompatible returns.
    const std::u16string folder = ToUpdaterText(info.workingFolder);
    const std::u16string language = ToUpdaterText(info.language);
    const std::u16string reserved = ToUpdaterText(info.reserved);
    UpdaterInfoCompatible compatible{info.launcherModule,
                                     info.mainWindow,
                                     folder.c_str(),
                                     static_cast<std::uint32_t>(folder.size()),
                                     language.c_str(),
                                     static_cast<std::uint32_t>(language.size()),
                                     reserved.c_str(),
                                     static_cast<std::uint32_t>(reserved.size())};
    handle_ = exports_.createCompatible(&compatible);
  }
  if (!handle_) return false;
  // Set last: the forwarding calls rely on it to mean that the handle and the required exports
  // exist. An earlier false can leave the module, image and version set, which Unload clears.
  loaded_ = true;
  return true;
}

namespace {

// A library that stays resident after dlclose (C++ plug-ins often do) keeps
// its "/proc/self/fd/N" name: its image stays open for good, so no later
// image gets that number and dlopen never mistakes one for the other.
void ReleaseImage(zm::platform::FileDescriptor& image) {
  if (!image.valid()) return;
  const std::string name = "/proc/self/fd/" + std::to_string(image.get());
  // RTLD_NOLOAD loads nothing and gives a handle only if the library is still resident. That
  // handle adds a reference, which is given back at once.
  if (void* resident = ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    ::dlclose(resident);
    static std::mutex lock;
    // Allocated and never deleted, so that static destruction at exit does not close the kept
    // descriptors.
    static auto* kept = new std::vector<zm::platform::FileDescriptor>();
    std::lock_guard<std::mutex> guard(lock);
    kept->push_back(std::move(image));
    return;
  }
  image.Reset();
}

}  // namespace

// Works after a complete load, a failed one or none, because each step tests its own piece of
// state. Repeating it is harmless, and the object can load again afterwards.
void UpdaterPlugin::Unload() {
  bool windowsGone = true;
  if (handle_) {
    try {
      if (exports_.stop) exports_.stop(handle_);
    } catch (...) {
      // The library goes all the same.
    }
    // Before the release: the window's code may use the updater's state.
    windowsGone = pvt_TakeWindowsAway();
    try {
      if (exports_.release) exports_.release(handle_);
    } catch (...) {
    }
    handle_ = nullptr;
  }
  // Cleared before dlclose, so no entry is left pointing into unmapped code.
  exports_ = Exports();
  if (module_ && windowsGone) ::dlclose(module_);
  if (!windowsGone) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        L"post-update process: the plug-in's windows could not be closed; its library stays loaded");
  }
  // Dropped even when the library stays mapped. ReleaseImage then finds it resident and keeps its
  // descriptor open too.
  module_ = nullptr;
  // After the library: its name stays unique while it is loaded.
  ReleaseImage(image_);
  // Load counts on this value for a plug-in that does not export its version.
  version_ = 1;
  loaded_ = false;
}

namespace {

// The updater window messages a plug-in may send, by their exact names; 0
// for any other name (which is never registered).
std::uint32_t UpdaterMessageByName(const zm::String& name) {
  const struct {
    const wchar_t* name;
    std::uint32_t message;
  } known[] = {
      {L"WM_USER_UPDATER_CREATE_WND", WM_USER_UPDATER_CREATE_WND},
      {L"WM_USER_UPDATER_CREATE_WND2", WM_USER_UPDATER_CREATE_WND2},
      {L"WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED", WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED},
      {L"WM_USER_UPDATER_DESTROY_WND", WM_USER_UPDATER_DESTROY_WND},
      {L"WM_USER_UPDATER_OVERRIDE_STATE", WM_USER_UPDATER_OVERRIDE_STATE},
  };
  for (const auto& entry : known) {
    if (name == entry.name) return entry.message;
  }
  return 0;
}

}  // namespace

// Static because the plug-in calls it through a plain function pointer; context brings back the
// object that mainWindow_ was set up with.
std::intptr_t UpdaterPlugin::pvt_Send(void* context, const UpdaterChar* message, std::uintptr_t wparam,
                                      std::intptr_t lparam) {
  auto* plugin = static_cast<UpdaterPlugin*>(context);
  const zm::String name = FromUpdaterText(message);
  UpdaterWindowRequest request;
  request.message = UpdaterMessageByName(name);
  if (request.message == 0) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING, L"post-update process: a plug-in sent an unknown window message");
    return 0;
  }
  request.wparam = wparam;
  request.lparam = lparam;
  request.owner = plugin;
  const bool create = request.message == WM_USER_UPDATER_CREATE_WND || request.message == WM_USER_UPDATER_CREATE_WND2;
  if (create) {
    // The factory and handle are copied into the callable, so it does not read the plug-in object
    // when the window is made.
    const UpdaterCreateWindowFn factory = plugin->exports_.createWindow;
    if (!factory) {
      zm::utils::WriteLog(zm::utils::LOG_WARNING,
                          L"post-update process: a plug-in without Updater_CreateWindow asked for a window");
      return 0;
    }
    const UpdaterHandle handle = plugin->handle_;
    // Only the pointer is passed on, so the plug-in's text must stay valid until the send returns.
    const auto* windowClass = reinterpret_cast<const UpdaterChar*>(wparam);
    request.createWindow = [factory, handle, windowClass](void* parent) {
      return factory(handle, windowClass, parent);
    };
  }
  const std::intptr_t result = UpdaterWindowChannel::Instance().Send(std::move(request));
  // A destroy takes only the newest window away: whether older ones are
  // still up only the unload's clean-up settles.
  if (create && result) plugin->madeWindows_ = true;
  return result;
}

bool UpdaterPlugin::pvt_TakeWindowsAway() {
  // Without this early exit, a run without a window UI would get 0 from the channel and needlessly
  // keep the library mapped.
  if (!madeWindows_) return true;
  UpdaterWindowRequest request;
  request.message = WM_USER_UPDATER_DESTROY_WND;
  request.owner = this;
  request.unloading = true;
  if (UpdaterWindowChannel::Instance().Send(std::move(request)) == 0) return false;
  madeWindows_ = false;
  return true;
}

bool UpdaterPlugin::GetVersion(std::uint32_t* version) const {
  if (!loaded_) return false;
  if (version) *version = version_;
  return true;
}

bool UpdaterPlugin::Start() {
  if (!loaded_) return false;
  try {
    return exports_.start(handle_) != 0;
  } catch (...) {
    return false;
  }
}

bool UpdaterPlugin::GetProgress(float* fraction) {
  if (!loaded_) return false;
  try {
    // Version 6 binds only progress2 and the others only progress, so the wrong branch would call
    // a null pointer.
    if (version_ == 6) return exports_.progress2(handle_, fraction, nullptr) != 0;
    return exports_.progress(handle_, fraction) != 0;
  } catch (...) {
    return false;
  }
}

bool UpdaterPlugin::GetFinished(std::int32_t* finished, std::int32_t* succeeded, std::uint32_t* flags) {
  if (!loaded_) return false;
  try {
    // Version 1 has only the export without flags, so they are zeroed here for the caller.
    if (version_ == 1) {
      if (flags) *flags = 0;
      return exports_.finished(handle_, finished, succeeded) != 0;
    }
    return exports_.finished2(handle_, finished, succeeded, flags) != 0;
  } catch (...) {
    return false;
  }
}

bool UpdaterPlugin::GetError(const UpdaterChar** first, const UpdaterChar** second) {
  if (!loaded_) return false;
  try {
    return exports_.error(handle_, first, second) != 0;
  } catch (...) {
    return false;
  }
}

bool UpdaterPlugin::SetContent(IContentTypeProvider* provider, IContentTypeProvider2* provider2,
                               IContentTypeProvider3* provider3) {
  if (!loaded_ || version_ < 3) return false;
  // The order of these tests does not matter, as binding sets at most one of the three. The
  // provider pointer is handed on without a null check.
  if (exports_.content) return exports_.content(handle_, provider) != 0;
  if (exports_.content2) return exports_.content2(handle_, provider2) != 0;
  if (exports_.content3) return exports_.content3(handle_, provider3) != 0;
  return false;
}

// An exact match returns at once; otherwise the whole list is read before a fallback is chosen.
// For example, "uk" with "en;ru;de" gives "ru", "fr" with "en;de" gives "en", and "fr" with
// "de;it" gives "it".
zm::String UpdaterPlugin::ChooseLanguage(const zm::String& list, const zm::String& wanted) {
  bool hasEnglish = false;
  bool hasRussian = false;
  zm::String last;
  std::size_t position = 0;
  for (zm::String token = list.Tokenize(L" \\/|.:,;", position); !token.empty();
       token = list.Tokenize(L" \\/|.:,;", position)) {
    token.ToLower();
    if (token == wanted) return token;
    hasEnglish = hasEnglish || token == L"en";
    hasRussian = hasRussian || token == L"ru";
    last = token;
  }
  // Tested before the English fallback, so these three get Russian even when English is listed
  // too.
  if ((wanted == L"be" || wanted == L"kk" || wanted == L"uk") && hasRussian) return L"ru";
  if (!hasEnglish && !last.empty()) return last;
  return L"en";
}
