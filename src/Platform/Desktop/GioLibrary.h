#pragma once
// GIO, loaded on first use. The programs reach D-Bus only for the dock's
// progress, the sleep lock and the firewall, so a start that never does (a
// check for updates, the tray's checks) does not pay for loading GIO and
// the libraries behind it. Without it every bus client fails soft, as
// without a bus.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <string>

namespace zm::platform {

struct GioLibrary {
  decltype(&::g_cancellable_cancel) cancellable_cancel;
  decltype(&::g_cancellable_is_cancelled) cancellable_is_cancelled;
  decltype(&::g_cancellable_new) cancellable_new;
  decltype(&::g_dbus_address_escape_value) dbus_address_escape_value;
  decltype(&::g_dbus_address_get_for_bus_sync) dbus_address_get_for_bus_sync;
  decltype(&::g_dbus_connection_call_with_unix_fd_list_sync) dbus_connection_call_with_unix_fd_list_sync;
  decltype(&::g_dbus_connection_emit_signal) dbus_connection_emit_signal;
  decltype(&::g_dbus_connection_new_for_address) dbus_connection_new_for_address;
  decltype(&::g_dbus_connection_new_for_address_finish) dbus_connection_new_for_address_finish;
  decltype(&::g_dbus_connection_new_for_address_sync) dbus_connection_new_for_address_sync;
  decltype(&::g_dbus_connection_register_object) dbus_connection_register_object;
  decltype(&::g_dbus_connection_set_exit_on_close) dbus_connection_set_exit_on_close;
  decltype(&::g_dbus_connection_unregister_object) dbus_connection_unregister_object;
  decltype(&::g_dbus_error_get_remote_error) dbus_error_get_remote_error;
  decltype(&::g_dbus_error_quark) dbus_error_quark;
  decltype(&::g_dbus_error_strip_remote_error) dbus_error_strip_remote_error;
  decltype(&::g_dbus_method_invocation_return_error) dbus_method_invocation_return_error;
  decltype(&::g_dbus_method_invocation_return_value) dbus_method_invocation_return_value;
  decltype(&::g_dbus_node_info_new_for_xml) dbus_node_info_new_for_xml;
  decltype(&::g_dbus_node_info_unref) dbus_node_info_unref;
  decltype(&::g_unix_fd_list_get) unix_fd_list_get;
  decltype(&::g_object_unref) object_unref;
};

// Loads GIO the first time; null when it cannot be loaded, and then
// GioLoadFailure() says why.
const GioLibrary* Gio();
const std::string& GioLoadFailure();

}  // namespace zm::platform
