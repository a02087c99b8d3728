#pragma once
// A dock's ear on the session bus: records every launcher-entry signal
// ("Update" of com.canonical.Unity.LauncherEntry) that reaches the bus the
// session-bus address names, as a dock would see it, and asks an entry
// what it shows now ("Query").

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zm::testing {

struct LauncherEntryUpdate {
  std::string sender;
  std::string path;
  std::string appUri;
  std::optional<double> progress;
  std::optional<bool> progressVisible;
  std::optional<bool> urgent;
  // Names of all properties, in the order sent.
  std::vector<std::string> names;
};

class LauncherEntrySignals {
 public:
  // Connects to the session bus and listens from a thread of its own; the
  // subscription is in force at the bus when the constructor returns.
  LauncherEntrySignals() {
    std::unique_lock<std::mutex> lock(mutex_);
    thread_ = std::thread([this] { pvt_Run(); });
    ready_.wait(lock, [this] { return started_; });
  }
  ~LauncherEntrySignals() {
    // Queued on the thread's context, so a loop not yet running still ends.
    GSource* stop = g_idle_source_new();
    g_source_set_callback(
        stop,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(stop, context_);
    g_source_unref(stop);
    thread_.join();
  }
  LauncherEntrySignals(const LauncherEntrySignals&) = delete;
  LauncherEntrySignals& operator=(const LauncherEntrySignals&) = delete;

  bool Listening() const { return connection_ != nullptr; }

  std::vector<LauncherEntryUpdate> Updates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return updates_;
  }

  // Waits (60 s at most) until at least count updates came, calling pump
  // between looks (the caller's own loop, when the entry lives on it).
  bool WaitForCount(std::size_t count, const std::function<void()>& pump = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::unique_lock<std::mutex> lock(mutex_);
    while (updates_.size() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (pump) {
        lock.unlock();
        pump();
        lock.lock();
        arrived_.wait_for(lock, std::chrono::milliseconds(5));
      } else {
        arrived_.wait_until(lock, end);
      }
    }
    return true;
  }

  // The entry's answer to Query, as an update; nothing when it gave none.
  // Blocks the caller: an entry on the caller's own loop is asked from
  // another thread.
  std::optional<LauncherEntryUpdate> Query(const std::string& busName, const std::string& path) const {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, busName.c_str(), path.c_str(),
                                                  "com.canonical.Unity.LauncherEntry", "Query", nullptr,
                                                  G_VARIANT_TYPE("(sa{sv})"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
                                                  &error);
    if (!reply) {
      ADD_FAILURE() << "Query: " << (error ? error->message : "no reply");
      if (error) g_error_free(error);
      return std::nullopt;
    }
    LauncherEntryUpdate answer = Read(reply);
    answer.sender = busName;
    answer.path = path;
    g_variant_unref(reply);
    return answer;
  }

 private:
  static LauncherEntryUpdate Read(GVariant* body) {
    LauncherEntryUpdate update;
    const gchar* uri = nullptr;
    GVariantIter* properties = nullptr;
    g_variant_get(body, "(&sa{sv})", &uri, &properties);
    update.appUri = uri;
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(properties, "{&sv}", &name, &value)) {
      const std::string key = name;
      update.names.push_back(key);
      if (key == "progress" && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        update.progress = g_variant_get_double(value);
      } else if (key == "progress-visible" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        update.progressVisible = g_variant_get_boolean(value) != FALSE;
      } else if (key == "urgent" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        update.urgent = g_variant_get_boolean(value) != FALSE;
      }
    }
    g_variant_iter_free(properties);
    return update;
  }

  static void OnSignal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                       GVariant* body, gpointer data) {
    auto* self = static_cast<LauncherEntrySignals*>(data);
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(sa{sv})"))) return;
    LauncherEntryUpdate update = Read(body);
    update.sender = sender ? sender : "";
    update.path = path ? path : "";
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->updates_.push_back(std::move(update));
    self->arrived_.notify_all();
  }

  void pvt_Run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    GDBusConnection* connection =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error)
                : nullptr;
    if (error) {
      ADD_FAILURE() << "session bus: " << error->message;
      g_error_free(error);
    }
    guint subscription = 0;
    if (connection) {
      subscription = g_dbus_connection_signal_subscribe(connection, nullptr, "com.canonical.Unity.LauncherEntry",
                                                        "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        &LauncherEntrySignals::OnSignal, this, nullptr);
      // The bus has taken the match rule once it answers a later call.
      GVariant* id = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
      if (id) g_variant_unref(id);
    }
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connection_ = connection;
      context_ = context;
      loop_ = loop;
      started_ = true;
      ready_.notify_all();
    }
    g_main_loop_run(loop);
    if (connection) {
      g_dbus_connection_signal_unsubscribe(connection, subscription);
      g_object_unref(connection);
    }
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable arrived_;
  bool started_ = false;
  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::vector<LauncherEntryUpdate> updates_;
  std::thread thread_;
};

}  // namespace zm::testing
