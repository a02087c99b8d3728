/*
 * Opens GIO at run time and fills a table with its functions, which callers use in place of linked
 * ones. Gio() and GioLoadFailure() read the same result, made by whichever is called first and
 * kept whether it worked or not, so a failed load is not tried again.
 */
#include "Platform/Desktop/GioLibrary.h"

#include <dlfcn.h>

namespace zm::platform {
namespace {

struct Loaded {
  // Value-initialised, so the pointers are null if the load stops early.
  GioLibrary gio{};
  // Empty once every function is found.
  std::string failure;
};

// The pointer type comes from the table's field, and so from GIO's own header. Only the first
// missing name is recorded.
template <typename Function>
void Resolve(void* handle, const char* name, Function& function, std::string& failure) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (!function && failure.empty()) failure = std::string("GIO lacks ") + name;
}

Loaded Load() {
  Loaded loaded;
  // By its name, from the system's library path, as linking would; kept for
  // the process's life.
  void* handle = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    // dlerror may return null, which a std::string cannot take. The fallback also keeps the
    // failure non-empty, which is what marks the load as failed.
    loaded.failure = reason ? reason : "libgio-2.0.so.0 cannot be loaded";
    return loaded;
  }
  GioLibrary& g = loaded.gio;
  std::string& why = loaded.failure;
  Resolve(handle, "g_cancellable_cancel", g.cancellable_cancel, why);
  Resolve(handle, "g_cancellable_is_cancelled", g.cancellable_is_cancelled, why);
  Resolve(handle, "g_cancellable_new", g.cancellable_new, why);
  Resolve(handle, "g_dbus_address_escape_value", g.dbus_address_escape_value, why);
  Resolve(handle, "g_dbus_address_get_for_bus_sync", g.dbus_address_get_for_bus_sync, why);
  Resolve(handle, "g_dbus_connection_call_with_unix_fd_list_sync", g.dbus_connection_call_with_unix_fd_list_sync, why);
  Resolve(handle, "g_dbus_connection_emit_signal", g.dbus_connection_emit_signal, why);
  Resolve(handle, "g_dbus_connection_new_for_address", g.dbus_connection_new_for_address, why);
  Resolve(handle, "g_dbus_connection_new_for_address_finish", g.dbus_connection_new_for_address_finish, why);
  Resolve(handle, "g_dbus_connection_new_for_address_sync", g.dbus_connection_new_for_address_sync, why);
  Resolve(handle, "g_dbus_connection_register_object", g.dbus_connection_register_object, why);
  Resolve(handle, "g_dbus_connection_set_exit_on_close", g.dbus_connection_set_exit_on_close, why);
  Resolve(handle, "g_dbus_connection_unregister_object", g.dbus_connection_unregister_object, why);
  Resolve(handle, "g_dbus_error_get_remote_error", g.dbus_error_get_remote_error, why);
  Resolve(handle, "g_dbus_error_quark", g.dbus_error_quark, why);
  Resolve(handle, "g_dbus_error_strip_remote_error", g.dbus_error_strip_remote_error, why);
  Resolve(handle, "g_dbus_method_invocation_return_error", g.dbus_method_invocation_return_error, why);
  Resolve(handle, "g_dbus_method_invocation_return_value", g.dbus_method_invocation_return_value, why);
  Resolve(handle, "g_dbus_node_info_new_for_xml", g.dbus_node_info_new_for_xml, why);
  Resolve(handle, "g_dbus_node_info_unref", g.dbus_node_info_unref, why);
  Resolve(handle, "g_unix_fd_list_get", g.unix_fd_list_get, why);
  // GObject comes with GIO; a lookup through GIO's handle finds it there.
  Resolve(handle, "g_object_unref", g.object_unref, why);
  return loaded;
}

const Loaded& Once() {
  // The language runs this initialisation once, even if several threads arrive together.
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

// One missing function withholds the whole table, so callers need to test only this pointer and
// not each function.
const GioLibrary* Gio() { return Once().failure.empty() ? &Once().gio : nullptr; }

const std::string& GioLoadFailure() { return Once().failure; }

}  // namespace zm::platform
