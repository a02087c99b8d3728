// The web engine's floor for the launcher's start-up: a process that shows a
// bare WebKitGTK window, with the settings of the launcher's page host, and
// loads a page of one line whose script speaks as soon as its document is
// parsed. It prints that moment (CLOCK_MONOTONIC, ns) and ends.

#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kPage[] =
    "<!DOCTYPE html><html><body>ready<script>document.addEventListener('DOMContentLoaded', function () {"
    " window.webkit.messageHandlers.ready.postMessage('ready'); });</script></body></html>";

void OnReady(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main() {
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(&OnReady), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  WebKitWebView* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 580);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_main();
  return 1;
}
