/*
 * Shows progress and urgency on docks through the Update signal of the LauncherEntry interface on
 * the session bus. Connect starts an asynchronous attempt with a time limit; on success
 * pvt_OnConnected registers the object, sends the full state and reports through done. Update
 * stores the state and, once connected, sends only what differs from the last signal. The
 * callbacks arrive on the thread-default main context of the Connect call, so that context has to
 * be run.
 */
#include "Platform/Desktop/LauncherEntry.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <utility>

#include "Platform/Desktop/GioLibrary.h"

namespace zm::platform {

namespace {

constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";
constexpr char kPathPrefix[] = "/com/canonical/unity/launcherentry/";
constexpr char kIntrospection[] =
    "<node><interface name='com.canonical.Unity.LauncherEntry'>"
    "<method name='Query'><arg type='s' name='app_uri' direction='out'/>"
    "<arg type='a{sv}' name='properties' direction='out'/></method>"
    "<signal name='Update'><arg type='s' name='app_uri'/><arg type='a{sv}' name='properties'/></signal>"
    "</interface></node>";

// The user's session bus as the docks see it: the address the session
// gives, or the per-user bus of the runtime folder. A bus that GLib would
// start on its own (autolaunch) has no dock on it, so it is never asked for.
std::string SessionBusAddress(const GioLibrary& gio, std::string& error) {
  const char* given = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (given && *given) return given;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      // In a D-Bus address commas and semicolons are separators, so a path holding them must be
      // escaped. The returned text is ours to free.
      gchar* escaped = gio.dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  error = "no session bus: DBUS_SESSION_BUS_ADDRESS is not set and the runtime folder has no bus";
  return std::string();
}

GVariant* Properties(const LauncherEntryState& state, const LauncherEntryState* told) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  if (state.progress && (!told || told->progress != state.progress)) {
    g_variant_builder_add(&builder, "{sv}", "progress", g_variant_new_double(*state.progress));
  }
  if (!told || told->progressVisible != state.progressVisible) {
    g_variant_builder_add(&builder, "{sv}", "progress-visible", g_variant_new_boolean(state.progressVisible));
  }
  if (!told || told->urgent != state.urgent) {
    g_variant_builder_add(&builder, "{sv}", "urgent", g_variant_new_boolean(state.urgent));
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

// The connection and what hangs on it. The connection is our own, not
// GLib's shared one, so a test's bus and its address are honoured.
struct LauncherEntry::Bus {
  // Outlives the entry while a connection attempt runs: the attempt ends
  // on the context even after the entry went.
  struct Attempt {
    // Null once the entry is gone.
    LauncherEntry* entry = nullptr;
    GCancellable* cancellable = nullptr;
    GSource* timeout = nullptr;
  };

  // GIO is loaded once anything of it is held.
  ~Bus() {
    if (attempt) {
      // Cleared before the cancel, so OnConnected finds no entry and only cleans up. The attempt
      // is freed there, not here.
      attempt->entry = nullptr;
      Gio()->cancellable_cancel(attempt->cancellable);
    }
    if (connection && registration) Gio()->dbus_connection_unregister_object(connection, registration);
    if (connection) Gio()->object_unref(connection);
    if (info) Gio()->dbus_node_info_unref(info);
  }

  // GIO calls this once for each attempt, whether it succeeded, failed or was cancelled, which
  // makes it the one place that frees the attempt.
  static void OnConnected(GObject*, GAsyncResult* result, gpointer data) {
    auto* attempt = static_cast<Attempt*>(data);
    const GioLibrary& gio = *Gio();
    GError* failure = nullptr;
    GDBusConnection* connection = gio.dbus_connection_new_for_address_finish(result, &failure);
    std::string error;
    if (!connection) {
      // While the entry lives only the timeout cancels, so cancelled means too late. This must be
      // asked before the cancellable is released.
      error = gio.cancellable_is_cancelled(attempt->cancellable)
                  ? "the session bus did not answer in time"
                  : std::string("the session bus refused the connection: ") + (failure ? failure->message : "");
    }
    if (failure) g_error_free(failure);
    // Keeps the timeout from firing on a freed attempt. If it has already fired, destroying it
    // again does nothing, and our own reference still has to go.
    g_source_destroy(attempt->timeout);
    g_source_unref(attempt->timeout);
    gio.object_unref(attempt->cancellable);
    LauncherEntry* entry = attempt->entry;
    delete attempt;
    if (!entry) {
      // The connection succeeded although the entry went, and nobody else would release it.
      if (connection) gio.object_unref(connection);
      return;
    }
    // Cleared first, because done may call Connect again.
    entry->bus_->attempt = nullptr;
    entry->pvt_OnConnected(connection, error);
  }

  static gboolean OnTimeout(gpointer data) {
    // Only asks for the cancel; the clean-up follows in OnConnected.
    Gio()->cancellable_cancel(static_cast<Attempt*>(data)->cancellable);
    return G_SOURCE_REMOVE;
  }

  static void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                           GDBusMethodInvocation* invocation, gpointer data) {
    auto* entry = static_cast<LauncherEntry*>(data);
    const GioLibrary& gio = *Gio();
    if (g_strcmp0(method, "Query") != 0) {
      gio.dbus_method_invocation_return_error(invocation, gio.dbus_error_quark(), G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "No such method");
      return;
    }
    // A query gets the whole current state, in the same form as the signal.
    gio.dbus_method_invocation_return_value(
        invocation, g_variant_new("(s@a{sv})", entry->appUri_.c_str(), Properties(entry->state_, nullptr)));
  }

  Attempt* attempt = nullptr;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* info = nullptr;
  guint registration = 0;
};

// The URI keeps the id as it is, while the path for "my-app" ends in "my_app".
LauncherEntry::LauncherEntry(const std::string& desktopId)
    : appUri_("application://" + desktopId + ".desktop"),
      objectPath_(kPathPrefix),
      bus_(std::make_unique<Bus>()) {
  // An object path takes letters, digits and "_" only.
  for (const char c : desktopId) objectPath_ += g_ascii_isalnum(c) ? c : '_';
}

// Defined here, where Bus is a complete type.
LauncherEntry::~LauncherEntry() = default;

void LauncherEntry::Connect(std::function<void(const std::string& error)> done) {
  // With a connection or an attempt already there, the new done is neither kept nor called.
  if (bus_->connection || bus_->attempt) return;
  done_ = std::move(done);
  const GioLibrary* gio = Gio();
  if (!gio) {
    // Failures known at once are reported before Connect returns; the others come later from the
    // main context.
    if (done_) done_("no session bus: " + GioLoadFailure());
    return;
  }
  std::string error;
  const std::string address = SessionBusAddress(*gio, error);
  if (address.empty()) {
    if (done_) done_(error);
    return;
  }
  auto* attempt = new Bus::Attempt;
  attempt->entry = this;
  attempt->cancellable = gio->cancellable_new();
  attempt->timeout = g_timeout_source_new_seconds(kConnectTimeoutSeconds);
  g_source_set_callback(attempt->timeout, &Bus::OnTimeout, attempt, nullptr);
  GMainContext* context = g_main_context_ref_thread_default();
  // The context takes a reference of its own, and the attempt keeps the first one for OnConnected
  // to release.
  g_source_attach(attempt->timeout, context);
  g_main_context_unref(context);
  bus_->attempt = attempt;
  gio->dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, attempt->cancellable, &Bus::OnConnected, attempt);
}

void LauncherEntry::pvt_OnConnected(void* connection, const std::string& error) {
  if (connection) {
    const GioLibrary& gio = *Gio();
    bus_->connection = static_cast<GDBusConnection*>(connection);
    // A bus that goes away ends only the signals, never the program.
    gio.dbus_connection_set_exit_on_close(bus_->connection, FALSE);
    bus_->info = gio.dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable kVTable = {&Bus::OnMethodCall, nullptr, nullptr, {nullptr}};
    // The object's callbacks get a bare pointer to this entry, so ~Bus must unregister it.
    bus_->registration = gio.dbus_connection_register_object(bus_->connection, objectPath_.c_str(),
                                                             bus_->info->interfaces[0], &kVTable, this, nullptr, nullptr);
    // Docks may still show what an earlier run of the program left.
    GVariant* all = Properties(state_, nullptr);
    gio.dbus_connection_emit_signal(bus_->connection, nullptr, objectPath_.c_str(), kInterface, "Update",
                                    g_variant_new("(s@a{sv})", appUri_.c_str(), all), nullptr);
    sent_ = state_;
  }
  // Moved out and called last: done may start a new Connect, or destroy the entry, without harm to
  // this call.
  auto done = std::move(done_);
  if (done) done(error);
}

void LauncherEntry::Update(const LauncherEntryState& state) {
  state_ = state;
  // The state is kept all the same, and goes out in full once the connection is up.
  if (!bus_->connection) return;
  GVariant* changed = Properties(state_, &sent_);
  if (g_variant_n_children(changed) == 0) {
    // The variant is still floating, so it is sunk first to give a reference that can be released.
    g_variant_unref(g_variant_ref_sink(changed));
    return;
  }
  // A failure here is a bus that went away: nothing to tell anyone.
  Gio()->dbus_connection_emit_signal(bus_->connection, nullptr, objectPath_.c_str(), kInterface, "Update",
                                     g_variant_new("(s@a{sv})", appUri_.c_str(), changed), nullptr);
  sent_ = state_;
}

}  // namespace zm::platform
