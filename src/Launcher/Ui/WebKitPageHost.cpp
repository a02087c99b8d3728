// The page host on WebKitGTK.
//
// Pages come from the program's resources under the "res" scheme, which is
// registered as local: content from the network can neither load nor post
// to it. What the page does reaches the launcher as PageEvents:
//
// - Form posts of the top-level page. An engine drops the first of two
//   submissions made in one go (the second navigation replaces it), yet the
//   page posts two commands in a row. So a relay script, injected at the
//   start of every top-level document in a script world of its own, hands
//   each post (address and form body) over through a message handler that
//   exists only in that world: neither the page nor any frame inside it can
//   reach or imitate it. The engine's own navigation for that post is then
//   dropped. Before the relay has said it works, posts take the engine's
//   way and are read from the scheme handler's request, in the engine's
//   form encoding (a blank as "+"; the relay writes "%20", which reads
//   the same).
// - Links the user follows in the top-level page, announced by the same
//   script before the engine navigates, so an address for the system
//   browser is never fetched here. A top-level navigation made any other
//   way is caught when its answer arrives.
// - New windows, which are never opened here.
//
// Page functions are called with their arguments passed as values, never
// written into script text.
//
// Changes of the screen (monitors added, removed or resized, the window's
// scale factor) reach the launcher as one display change per burst: the
// desktop sends several notices for one change.

#include "Launcher/Ui/WebKitPageHost.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/Files/IconFile.h"
#include "Base/Log/Log.h"
#include "Launcher/Page/PageUrls.h"
#include "Launcher/System/LauncherDesktopId.h"
#include "Platform/Resources/ResourceUrl.h"
#include "Platform/Resources/Resources.h"

using zm::String;

namespace {

constexpr char kScheme[] = "res";
// The program's icon (id 128) among the resources.
constexpr char kApplicationIcon[] = "icons/sorvo/game.ico";
constexpr std::int32_t kAttentionIconId = 133;
constexpr std::int32_t kAttentionOverlayId = 134;
constexpr char kRelayWorld[] = "velmora-relay";
constexpr char kRelayHandler[] = "velmoraPage";
// The desktop's notices of one screen change come within this time.
constexpr guint kDisplaySettleMs = 100;

constexpr char kRelayScript[] = R"js((function () {
  var relay = window.webkit.messageHandlers.velmoraPage;
  function topLevel(target) {
    return !target || target === '_self' || target === '_top' || target === '_parent';
  }
  window.addEventListener('formdata', function (event) {
    var form = event.target;
    if (!(form instanceof HTMLFormElement) || String(form.method).toLowerCase() !== 'post' || !topLevel(form.target)) {
      return;
    }
    var fields = [];
    event.formData.forEach(function (value, name) {
      fields.push(encodeURIComponent(name) + '=' + encodeURIComponent(String(value)));
    });
    relay.postMessage({kind: 'submit', url: form.action, body: fields.join('&')});
  }, true);
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey ||
        event.altKey || !(event.target instanceof Element)) {
      return;
    }
    var link = event.target.closest('a[href], area[href]');
    if (!link || !topLevel(link.target) || /^\s*javascript:/i.test(link.href)) return;
    relay.postMessage({kind: 'link', url: link.href});
  }, false);
  if (typeof FormDataEvent === 'function') relay.postMessage({kind: 'ready'});
})();)js";

// The document's title and its body's inline size, for the view.
constexpr char kMeasureScript[] =
    "var body = document.body;"
    "return [document.title, body ? body.style.width : null, body ? body.style.height : null];";

const char* ContentType(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  const std::size_t dot = path.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Text is always UTF-8, so form posts are encoded the same way by every page.
  if (extension == "htm" || extension == "html") return "text/html; charset=utf-8";
  if (extension == "js") return "text/javascript; charset=utf-8";
  if (extension == "css") return "text/css; charset=utf-8";
  if (extension == "json") return "application/json; charset=utf-8";
  if (extension == "xml") return "application/xml; charset=utf-8";
  if (extension == "txt") return "text/plain; charset=utf-8";
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "ico") return "image/x-icon";
  if (extension == "woff") return "font/woff";
  if (extension == "woff2") return "font/woff2";
  if (extension == "ttf") return "font/ttf";
  return "application/octet-stream";
}

std::string ReadAll(GInputStream* stream) {
  std::string bytes;
  if (!stream) return bytes;
  char buffer[16384];
  for (;;) {
    const gssize read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (read <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(read));
  }
  return bytes;
}

std::optional<String> TextAt(JSCValue* array, guint index) {
  JSCValue* item = jsc_value_object_get_property_at_index(array, index);
  std::optional<String> text;
  if (item && !jsc_value_is_null(item) && !jsc_value_is_undefined(item)) {
    char* utf8 = jsc_value_to_string(item);
    text = String(utf8);
    g_free(utf8);
  }
  if (item) g_object_unref(item);
  return text;
}

std::string PropertyText(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* utf8 = jsc_value_to_string(value);
    text = utf8;
    g_free(utf8);
  }
  if (value) g_object_unref(value);
  return text;
}

// The Windows virtual-key code the launcher speaks, for the keys it tells
// apart; 0 for the others.
std::uint32_t KeyCode(guint keyval) {
  const guint key = gdk_keyval_to_upper(keyval);
  if ((key >= GDK_KEY_A && key <= GDK_KEY_Z) || (key >= GDK_KEY_0 && key <= GDK_KEY_9)) return key;
  if (key >= GDK_KEY_F1 && key <= GDK_KEY_F12) return PageInput::kKeyF1 + (key - GDK_KEY_F1);
  if (key == GDK_KEY_Control_L || key == GDK_KEY_Control_R) return PageInput::kKeyControl;
  return 0;
}

bool IsFileUrl(const String& url) {
  String scheme = url.substr(0, 5);
  return scheme.ToLower() == L"file:";
}

class WebKitPageHost : public IPageHost {
 public:
  explicit WebKitPageHost(const WebKitPageHostOptions& options);
  ~WebKitPageHost() override;

  void SetEvents(PageEvents* events) override { events_ = events; }
  void Navigate(const String& url) override;
  bool CallFunction(const String& name, const std::vector<String>& arguments) override;
  bool SetZoomPercent(std::int32_t percent) override;
  std::int32_t GetZoomPercent() const override;
  void SetTitle(const String& title) override;
  void Resize(std::int32_t width, std::int32_t height) override;
  void CenterOnScreen() override;
  void Show(ShowMode mode) override;
  void Present() override;
  std::vector<zm::utils::MonitorRect> GetMonitors() const override;
  zm::utils::MonitorRect GetDesktopRect() const override;
  zm::utils::MonitorRect GetWindowRect() const override;
  void Move(std::int32_t left, std::int32_t top) override { gtk_window_move(GTK_WINDOW(window_), left, top); }
  void BeginMoveDrag() override;
  void SetSensitive(bool sensitive) override { gtk_widget_set_sensitive(window_, sensitive); }
  void SetIcon(std::int32_t iconId, bool overlay) override;
  void* CreatePluginWindow(const std::function<void*(void* parent)>& make, bool shown) override;
  void ShowPluginWindow(void* window) override;
  void DestroyPluginWindow(void* window) override;
  void ScalePluginWindow(void* window, std::int32_t percent) override;
  void CenterPluginWindowOnDesktop(void* window) override;
  void SetWindowReports(WindowReports reports) override { reports_ = std::move(reports); }

 private:
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self);
  static void OnRelayMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void OnMeasured(GObject* view, GAsyncResult* result, gpointer self);
  static void OnCalled(GObject* view, GAsyncResult* result, gpointer);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void OnPluginWindowDestroyed(GtkWidget* window, gpointer self);
  static void OnLauncherMapped(GtkWidget*, gpointer self);
  // Lets go of a plug-in's window without destroying it; false when it is
  // not one of ours.
  bool pvt_ForgetPluginWindow(GtkWidget* window);
  static void OnScreenChanged(GdkScreen*, gpointer self);
  static void OnMonitorAdded(GdkDisplay*, GdkMonitor* monitor, gpointer self);
  static void OnMonitorRemoved(GdkDisplay*, GdkMonitor* monitor, gpointer self);
  static void OnScreenPropertyChanged(GObject*, GParamSpec*, gpointer self);
  static gboolean OnDisplaySettled(gpointer self);

  bool pvt_Ask(const PageNavigation& navigation);
  // True when the launcher swallows the input.
  bool pvt_Filter(const PageInput& input) { return events_ && events_->OnInput(input); }
  // A navigation the view refused when the relay announced it; the
  // engine's own request for it is then dropped without asking again.
  void pvt_Refused(const String& url) { refused_.push_back(url); }
  bool pvt_TakeRefused(const String& url);
  bool pvt_DecideNavigation(WebKitNavigationPolicyDecision* decision);
  bool pvt_DecideNewWindow(WebKitNavigationPolicyDecision* decision);
  bool pvt_DecideResponse(WebKitResponsePolicyDecision* decision);
  void pvt_ServeRequest(WebKitURISchemeRequest* request);
  void pvt_WatchDisplay();
  void pvt_WatchMonitor(GdkMonitor* monitor);
  void pvt_UnwatchDisplay();
  // One more notice of a screen change: the launcher hears of it once the
  // notices stop coming.
  void pvt_DisplayChanged();

  WebKitPageHostOptions options_;
  PageEvents* events_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  bool iconSet_ = false;
  bool relayReady_ = false;
  bool hasDocument_ = false;
  // The load that is finishing failed: the document on show is the old one.
  bool loadFailed_ = false;
  std::vector<String> refused_;
  std::int32_t width_ = 800;
  std::int32_t height_ = 580;
  // The updater plug-ins' windows, each referenced while it is ours to show.
  std::vector<GtkWidget*> pluginWindows_;
  std::map<GtkWidget*, std::pair<gint, gint>> pluginWindowSizes_;
  // Asked to show before the launcher's window was on the screen.
  std::vector<GtkWidget*> pluginWindowsAwaitingLauncher_;
  WindowReports reports_;
  GdkScreen* screen_ = nullptr;
  GdkDisplay* display_ = nullptr;
  // Held, so their handlers can be taken off whenever they go.
  std::vector<GdkMonitor*> monitors_;
  guint displaySettle_ = 0;
};

WebKitPageHost::WebKitPageHost(const WebKitPageHostOptions& options) : options_(options) {
  cancellable_ = g_cancellable_new();
  // Nothing of the page is kept on disk.
  context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context_, kScheme, &WebKitPageHost::OnSchemeRequest, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context_), kScheme);

  content_ = webkit_user_content_manager_new();
  if (options_.relaySubmits) {
    g_signal_connect(content_, (std::string("script-message-received::") + kRelayHandler).c_str(),
                     G_CALLBACK(&WebKitPageHost::OnRelayMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content_, kRelayHandler, kRelayWorld);
    WebKitUserScript* relay =
        webkit_user_script_new_for_world(kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kRelayWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, relay);
    webkit_user_script_unref(relay);
  }

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // A script that opens a window is asked about it, and the address goes to
  // the system browser.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // The page is flat: composited layers only cost the start-up and, with no
  // GPU, a web process that keeps a core busy while the update runs.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitPageHost::OnDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitPageHost::OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&WebKitPageHost::OnLoadFailed), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&WebKitPageHost::OnContextMenu), this);
  g_signal_connect(view_, "create", G_CALLBACK(&WebKitPageHost::OnCreate), this);
  // The launcher sees the user's input before the page does.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&WebKitPageHost::OnButton), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(&WebKitPageHost::OnButton), this);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(&WebKitPageHost::OnScroll), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), width_, height_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&WebKitPageHost::OnDelete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&WebKitPageHost::OnKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(&WebKitPageHost::OnKey), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&WebKitPageHost::OnWindowState), this);
  g_signal_connect_after(window_, "map", G_CALLBACK(&WebKitPageHost::OnLauncherMapped), this);
  gtk_widget_show(GTK_WIDGET(view_));
  pvt_WatchDisplay();
}

WebKitPageHost::~WebKitPageHost() {
  events_ = nullptr;
  reports_ = WindowReports();
  while (!pluginWindows_.empty()) DestroyPluginWindow(pluginWindows_.back());
  pvt_UnwatchDisplay();
  g_cancellable_cancel(cancellable_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  g_object_unref(content_);
  g_object_unref(context_);
  g_object_unref(cancellable_);
}

void WebKitPageHost::Navigate(const String& url) {
  webkit_web_view_load_uri(view_, url.ToUtf8().c_str());
}

bool WebKitPageHost::CallFunction(const String& name, const std::vector<String>& arguments) {
  if (!hasDocument_) return false;
  GVariantBuilder values;
  g_variant_builder_init(&values, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&values, "{sv}", "f", g_variant_new_string(name.ToUtf8().c_str()));
  // Only parameter names are written into the body; the texts travel as values.
  std::string body = "return window[f].call(window";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string parameter = "a" + std::to_string(i);
    g_variant_builder_add(&values, "{sv}", parameter.c_str(), g_variant_new_string(arguments[i].ToUtf8().c_str()));
    body += ", " + parameter;
  }
  body += ");";
  webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, g_variant_builder_end(&values), nullptr,
                                                 nullptr, cancellable_, &WebKitPageHost::OnCalled, nullptr);
  return true;
}

void WebKitPageHost::OnCalled(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A function the page does not know is skipped without a word.
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
}

bool WebKitPageHost::SetZoomPercent(std::int32_t percent) {
  webkit_web_view_set_zoom_level(view_, percent / 100.0);
  return true;
}

std::int32_t WebKitPageHost::GetZoomPercent() const {
  return static_cast<std::int32_t>(std::lround(webkit_web_view_get_zoom_level(view_) * 100.0));
}

void WebKitPageHost::SetTitle(const String& title) { gtk_window_set_title(GTK_WINDOW(window_), title.ToUtf8().c_str()); }

void WebKitPageHost::Resize(std::int32_t width, std::int32_t height) {
  width_ = std::max<std::int32_t>(width, 1);
  height_ = std::max<std::int32_t>(height, 1);
  gtk_window_resize(GTK_WINDOW(window_), width_, height_);
}

namespace {

// The work area of the primary screen; false when the display has none.
bool PrimaryWorkArea(GtkWidget* widget, GdkRectangle& area) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return false;
  gdk_monitor_get_workarea(monitor, &area);
  return true;
}

void MoveToCentreOf(GtkWindow* window, const GdkRectangle& area, gint width, gint height) {
  gtk_window_move(window, area.x + std::max(0, (area.width - width) / 2),
                  area.y + std::max(0, (area.height - height) / 2));
}

// The first web view inside the widget, the widget itself included.
WebKitWebView* FirstWebViewIn(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) found = FirstWebViewIn(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

}  // namespace

void WebKitPageHost::CenterOnScreen() {
  GdkRectangle area{};
  if (PrimaryWorkArea(window_, area)) MoveToCentreOf(GTK_WINDOW(window_), area, width_, height_);
}

void WebKitPageHost::Show(ShowMode mode) {
  switch (mode) {
    case ShowMode::Hidden:
      gtk_widget_hide(window_);
      break;
    case ShowMode::Minimized:
      gtk_window_iconify(GTK_WINDOW(window_));
      gtk_widget_show(window_);
      break;
    case ShowMode::Normal:
      gtk_window_deiconify(GTK_WINDOW(window_));
      gtk_widget_show(window_);
      break;
  }
}

void WebKitPageHost::Present() {
  // A window that shows only once its page has loaded is not shown early.
  if (gtk_widget_get_visible(window_)) gtk_window_present(GTK_WINDOW(window_));
}

namespace {

zm::utils::MonitorRect ToRect(const GdkRectangle& area) {
  return zm::utils::MonitorRect{area.x, area.y, area.x + area.width, area.y + area.height};
}

}  // namespace

std::vector<zm::utils::MonitorRect> WebKitPageHost::GetMonitors() const {
  std::vector<zm::utils::MonitorRect> monitors;
  GdkDisplay* display = gtk_widget_get_display(window_);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    monitors.push_back(ToRect(area));
  }
  return monitors;
}

zm::utils::MonitorRect WebKitPageHost::GetDesktopRect() const {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* shown = gtk_widget_get_window(window_);
  GdkMonitor* monitor = shown ? gdk_display_get_monitor_at_window(display, shown) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return ToRect(area);
}

zm::utils::MonitorRect WebKitPageHost::GetWindowRect() const {
  gint x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  // The size last asked for: the desktop carries a resize out only later,
  // and the user cannot resize this window.
  return zm::utils::MonitorRect{x, y, x + width_, y + height_};
}

// The desktops here put no mark over a task-list button: the window keeps
// the program's icon, and the attention icon becomes the window's urgency
// hint, which the task list shows in its own way.
void WebKitPageHost::SetIcon(std::int32_t iconId, bool overlay) {
  if (!iconSet_) {
    iconSet_ = true;
    // The desktop picks the size it shows from the list.
    GList* pictures = nullptr;
    const zm::platform::Resource icon = zm::platform::FindResource(kApplicationIcon);
    for (const int size : {16, 32, 48, 64}) {
      std::string image;
      if (!icon || !zm::utils::PickIconImage(icon.Text(), size, size, image)) continue;
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
      if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image.data()), image.size(), nullptr) &&
          gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader)) {
          pictures = g_list_append(pictures, g_object_ref(picture));
        }
      } else {
        gdk_pixbuf_loader_close(loader, nullptr);
      }
      g_object_unref(loader);
    }
    if (pictures) {
      gtk_window_set_icon_list(GTK_WINDOW(window_), pictures);
      g_list_free_full(pictures, g_object_unref);
    } else {
      zm::utils::WriteLog(zm::utils::LOG_WARNING, L"The window's icon cannot be read from the resources");
    }
  }
  const bool attention = overlay || iconId == kAttentionIconId || iconId == kAttentionOverlayId;
  gtk_window_set_urgency_hint(GTK_WINDOW(window_), attention ? TRUE : FALSE);
}

// Updater plug-in windows.

void* WebKitPageHost::CreatePluginWindow(const std::function<void*(void* parent)>& make, bool shown) {
  void* made = make(window_);
  if (!made) return nullptr;
  if (!GTK_IS_WINDOW(made)) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, L"post-update process: the plug-in's window is no toplevel window");
    // Nobody else would take it away.
    if (GTK_IS_WIDGET(made)) gtk_widget_destroy(GTK_WIDGET(made));
    return nullptr;
  }
  GtkWidget* window = GTK_WIDGET(g_object_ref(made));
  pluginWindows_.push_back(window);
  // The unscaled size that scaling starts from.
  std::pair<gint, gint>& size = pluginWindowSizes_[window];
  gtk_window_get_size(GTK_WINDOW(window), &size.first, &size.second);
  // Over the launcher, whatever the plug-in set.
  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(window_));
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  g_signal_connect(window, "destroy", G_CALLBACK(&WebKitPageHost::OnPluginWindowDestroyed), this);
  if (shown) ShowPluginWindow(window);
  return made;
}

void WebKitPageHost::ShowPluginWindow(void* window) {
  if (std::find(pluginWindows_.begin(), pluginWindows_.end(), window) == pluginWindows_.end()) return;
  // GTK centres a window on its parent only while the parent is mapped; a
  // plug-in can ask before the page has loaded and the launcher has shown.
  if (!gtk_widget_get_mapped(window_)) {
    if (std::find(pluginWindowsAwaitingLauncher_.begin(), pluginWindowsAwaitingLauncher_.end(), window) ==
        pluginWindowsAwaitingLauncher_.end()) {
      pluginWindowsAwaitingLauncher_.push_back(GTK_WIDGET(window));
    }
    return;
  }
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(GTK_WINDOW(window));
}

void WebKitPageHost::OnLauncherMapped(GtkWidget*, gpointer self) {
  auto* host = static_cast<WebKitPageHost*>(self);
  std::vector<GtkWidget*> awaiting;
  awaiting.swap(host->pluginWindowsAwaitingLauncher_);
  for (GtkWidget* window : awaiting) host->ShowPluginWindow(window);
}

void WebKitPageHost::ScalePluginWindow(void* window, std::int32_t percent) {
  const auto made = pluginWindowSizes_.find(static_cast<GtkWidget*>(window));
  if (made == pluginWindowSizes_.end()) return;
  WebKitWebView* view = FirstWebViewIn(made->first);
  if (!view) return;
  webkit_web_view_set_zoom_level(view, percent / 100.0);
  gtk_window_resize(GTK_WINDOW(made->first), made->second.first * percent / 100, made->second.second * percent / 100);
}

void WebKitPageHost::CenterPluginWindowOnDesktop(void* window) {
  if (std::find(pluginWindows_.begin(), pluginWindows_.end(), window) == pluginWindows_.end()) return;
  GdkRectangle area{};
  if (!PrimaryWorkArea(window_, area)) return;
  gint width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  // Not over the launcher, wherever that is now.
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_NONE);
  MoveToCentreOf(GTK_WINDOW(window), area, width, height);
}

bool WebKitPageHost::pvt_ForgetPluginWindow(GtkWidget* window) {
  const auto kept = std::find(pluginWindows_.begin(), pluginWindows_.end(), window);
  if (kept == pluginWindows_.end()) return false;
  pluginWindows_.erase(kept);
  pluginWindowSizes_.erase(window);
  pluginWindowsAwaitingLauncher_.erase(
      std::remove(pluginWindowsAwaitingLauncher_.begin(), pluginWindowsAwaitingLauncher_.end(), window),
      pluginWindowsAwaitingLauncher_.end());
  g_signal_handlers_disconnect_by_data(window, this);
  g_object_unref(window);
  return true;
}

void WebKitPageHost::DestroyPluginWindow(void* window) {
  const auto kept = std::find(pluginWindows_.begin(), pluginWindows_.end(), window);
  if (kept == pluginWindows_.end()) return;
  // Held past the forgetting, until it is destroyed.
  GtkWidget* widget = GTK_WIDGET(g_object_ref(*kept));
  pvt_ForgetPluginWindow(widget);
  gtk_widget_destroy(widget);
  g_object_unref(widget);
}

void WebKitPageHost::OnPluginWindowDestroyed(GtkWidget* window, gpointer self) {
  auto* host = static_cast<WebKitPageHost*>(self);
  if (host->pvt_ForgetPluginWindow(window) && host->reports_.pluginWindowGone) host->reports_.pluginWindowGone(window);
}

gboolean WebKitPageHost::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* host = static_cast<WebKitPageHost*>(self);
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && host->reports_.minimizedChanged) {
    host->reports_.minimizedChanged((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  }
  return FALSE;
}

void WebKitPageHost::BeginMoveDrag() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

bool WebKitPageHost::pvt_Ask(const PageNavigation& navigation) { return !events_ || events_->OnBeforeNavigate(navigation); }

bool WebKitPageHost::pvt_TakeRefused(const String& url) {
  const auto found = std::find(refused_.begin(), refused_.end(), url);
  if (found == refused_.end()) return false;
  refused_.erase(found);
  return true;
}

gboolean WebKitPageHost::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto* host = static_cast<WebKitPageHost*>(self);
  bool go = true;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      go = host->pvt_DecideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      break;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      go = host->pvt_DecideNewWindow(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      break;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      go = host->pvt_DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
      break;
    default:
      return FALSE;
  }
  if (go) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

bool WebKitPageHost::pvt_DecideNavigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const String url(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  if (pvt_TakeRefused(url)) return false;
  // Local files are no page of ours, in no frame.
  if (IsFileUrl(url)) return false;
  // The own pages load; posts to them are judged by the scheme handler,
  // which has their bodies. Frames load whatever they show; a top-level
  // navigation elsewhere is caught when its answer comes.
  return true;
}

bool WebKitPageHost::pvt_DecideNewWindow(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  PageNavigation navigation;
  navigation.url = String(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  navigation.frame = PageNavigation::Frame::Main;
  navigation.newWindow = true;
  pvt_Ask(navigation);
  return false;
}

GtkWidget* WebKitPageHost::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // Scripts ask for windows here, links by the policy above; none is made.
  PageNavigation navigation;
  navigation.url = String(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  navigation.frame = PageNavigation::Frame::Main;
  navigation.newWindow = true;
  static_cast<WebKitPageHost*>(self)->pvt_Ask(navigation);
  return nullptr;
}

bool WebKitPageHost::pvt_DecideResponse(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return true;
  PageNavigation navigation;
  navigation.url = String(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision)));
  navigation.frame = PageNavigation::Frame::Main;
  if (zm::utils::IsOwnPageUrl(navigation.url) || zm::utils::IsBlankPageUrl(navigation.url)) return true;
  return pvt_Ask(navigation);
}

void WebKitPageHost::OnRelayMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* host = static_cast<WebKitPageHost*>(self);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!message || !jsc_value_is_object(message)) return;
  const std::string kind = PropertyText(message, "kind");
  if (kind == "ready") {
    host->relayReady_ = true;
    return;
  }
  PageNavigation navigation;
  navigation.url = String(PropertyText(message, "url").c_str());
  navigation.frame = PageNavigation::Frame::Main;
  if (kind == "submit") {
    navigation.body = PropertyText(message, "body");
  } else if (kind != "link") {
    return;
  }
  if (!host->pvt_Ask(navigation)) host->pvt_Refused(navigation.url);
}

void WebKitPageHost::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<WebKitPageHost*>(self)->pvt_ServeRequest(request);
}

void WebKitPageHost::pvt_ServeRequest(WebKitURISchemeRequest* request) {
  const std::string url = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && g_ascii_strcasecmp(method, "POST") == 0) {
    // A post the relay did not carry: from a frame once the relay works,
    // from the top-level page (or a frame: the engine cannot tell) before.
    PageNavigation navigation;
    navigation.url = String(url.c_str());
    navigation.frame = relayReady_ ? PageNavigation::Frame::Sub : PageNavigation::Frame::Unknown;
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    navigation.body = ReadAll(body);
    if (body) g_object_unref(body);
    if (!pvt_Ask(navigation)) {
      // Taken as a command: the page stays as it is.
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "page command");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
  }
  const zm::platform::Resource resource = zm::platform::FindResourceByUrl(url);
  if (!resource) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No resource %s", url.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The resources live as long as the program.
  GInputStream* stream = g_memory_input_stream_new_from_data(resource.data, static_cast<gssize>(resource.size), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(resource.size), ContentType(url));
  g_object_unref(stream);
}

void WebKitPageHost::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* host = static_cast<WebKitPageHost*>(self);
  if (event == WEBKIT_LOAD_STARTED) host->loadFailed_ = false;
  // Announcements of the document that is gone are void.
  if (event == WEBKIT_LOAD_COMMITTED) host->refused_.clear();
  if (event != WEBKIT_LOAD_FINISHED || host->loadFailed_) return;
  GVariantBuilder none;
  g_variant_builder_init(&none, G_VARIANT_TYPE_VARDICT);
  webkit_web_view_call_async_javascript_function(view, kMeasureScript, -1, g_variant_builder_end(&none), nullptr,
                                                 nullptr, host->cancellable_, &WebKitPageHost::OnMeasured, host);
}

void WebKitPageHost::OnMeasured(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    // The host is gone.
    g_error_free(error);
    if (value) g_object_unref(value);
    return;
  }
  auto* host = static_cast<WebKitPageHost*>(self);
  PageDocument document;
  document.url = String(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)));
  if (value && jsc_value_is_array(value)) {
    document.title = TextAt(value, 0).value_or(String());
    document.bodyWidth = TextAt(value, 1);
    document.bodyHeight = TextAt(value, 2);
  }
  if (error) g_error_free(error);
  if (value) g_object_unref(value);
  host->hasDocument_ = true;
  if (host->events_) host->events_->OnDocumentComplete(document);
}

gboolean WebKitPageHost::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
  static_cast<WebKitPageHost*>(self)->loadFailed_ = true;
  // A post taken as a command shows no error page.
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? TRUE : FALSE;
}

gboolean WebKitPageHost::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* host = static_cast<WebKitPageHost*>(self);
  if (host->events_) host->events_->OnCloseRequest();
  // The launcher decides when its window goes.
  return TRUE;
}

gboolean WebKitPageHost::OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  PageInput input;
  input.kind = event->type == GDK_KEY_RELEASE ? PageInput::Kind::KeyUp : PageInput::Kind::KeyDown;
  input.key = KeyCode(event->keyval);
  input.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  return static_cast<WebKitPageHost*>(self)->pvt_Filter(input) ? TRUE : FALSE;
}

gboolean WebKitPageHost::OnButton(GtkWidget*, GdkEventButton* event, gpointer self) {
  PageInput input;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      input.kind = PageInput::Kind::ButtonDown;
      break;
    case GDK_2BUTTON_PRESS:
      input.kind = PageInput::Kind::ButtonDoubleClick;
      break;
    case GDK_BUTTON_RELEASE:
      input.kind = PageInput::Kind::ButtonUp;
      break;
    default:
      // The third press of a triple click adds nothing.
      return FALSE;
  }
  input.button = static_cast<int>(event->button);
  input.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  return static_cast<WebKitPageHost*>(self)->pvt_Filter(input) ? TRUE : FALSE;
}

gboolean WebKitPageHost::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
  PageInput input;
  input.kind = PageInput::Kind::Wheel;
  input.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  return static_cast<WebKitPageHost*>(self)->pvt_Filter(input) ? TRUE : FALSE;
}

gboolean WebKitPageHost::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

// X11 tells a new size or arrangement through the screen; other desktops
// through the display's monitors and each monitor's geometry. The window's
// scale factor changes what size the monitors have in its pixels.
void WebKitPageHost::pvt_WatchDisplay() {
  screen_ = gtk_widget_get_screen(window_);
  display_ = gdk_screen_get_display(screen_);
  g_signal_connect(screen_, "monitors-changed", G_CALLBACK(&WebKitPageHost::OnScreenChanged), this);
  g_signal_connect(screen_, "size-changed", G_CALLBACK(&WebKitPageHost::OnScreenChanged), this);
  g_signal_connect(display_, "monitor-added", G_CALLBACK(&WebKitPageHost::OnMonitorAdded), this);
  g_signal_connect(display_, "monitor-removed", G_CALLBACK(&WebKitPageHost::OnMonitorRemoved), this);
  for (int i = 0; i < gdk_display_get_n_monitors(display_); ++i) pvt_WatchMonitor(gdk_display_get_monitor(display_, i));
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&WebKitPageHost::OnScreenPropertyChanged), this);
}

void WebKitPageHost::pvt_WatchMonitor(GdkMonitor* monitor) {
  if (!monitor || std::find(monitors_.begin(), monitors_.end(), monitor) != monitors_.end()) return;
  monitors_.push_back(GDK_MONITOR(g_object_ref(monitor)));
  g_signal_connect(monitor, "notify::geometry", G_CALLBACK(&WebKitPageHost::OnScreenPropertyChanged), this);
}

void WebKitPageHost::pvt_UnwatchDisplay() {
  if (displaySettle_) g_source_remove(displaySettle_);
  displaySettle_ = 0;
  for (GdkMonitor* monitor : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_object_unref(monitor);
  }
  monitors_.clear();
  if (screen_) g_signal_handlers_disconnect_by_data(screen_, this);
  if (display_) g_signal_handlers_disconnect_by_data(display_, this);
}

void WebKitPageHost::pvt_DisplayChanged() {
  if (displaySettle_) g_source_remove(displaySettle_);
  displaySettle_ = g_timeout_add(kDisplaySettleMs, &WebKitPageHost::OnDisplaySettled, this);
}

void WebKitPageHost::OnScreenChanged(GdkScreen*, gpointer self) { static_cast<WebKitPageHost*>(self)->pvt_DisplayChanged(); }

void WebKitPageHost::OnMonitorAdded(GdkDisplay*, GdkMonitor* monitor, gpointer self) {
  auto* host = static_cast<WebKitPageHost*>(self);
  host->pvt_WatchMonitor(monitor);
  host->pvt_DisplayChanged();
}

void WebKitPageHost::OnMonitorRemoved(GdkDisplay*, GdkMonitor* monitor, gpointer self) {
  auto* host = static_cast<WebKitPageHost*>(self);
  const auto found = std::find(host->monitors_.begin(), host->monitors_.end(), monitor);
  if (found != host->monitors_.end()) {
    g_signal_handlers_disconnect_by_data(monitor, host);
    g_object_unref(monitor);
    host->monitors_.erase(found);
  }
  host->pvt_DisplayChanged();
}

void WebKitPageHost::OnScreenPropertyChanged(GObject*, GParamSpec*, gpointer self) {
  static_cast<WebKitPageHost*>(self)->pvt_DisplayChanged();
}

gboolean WebKitPageHost::OnDisplaySettled(gpointer self) {
  auto* host = static_cast<WebKitPageHost*>(self);
  host->displaySettle_ = 0;
  if (host->events_) host->events_->OnDisplayChange();
  return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<IPageHost> CreateWebKitPageHost(const WebKitPageHostOptions& options) {
  static const bool started = [] {
    // The window's application id (WM_CLASS, the Wayland app id) names the
    // launcher's desktop entry, so the desktop shows the window as that
    // entry and the dock's progress lands on it.
    g_set_prgname(kLauncherDesktopId);
    if (!gtk_init_check(nullptr, nullptr)) return false;
    // Set after the start, which makes the class the name with a capital.
    gdk_set_program_class(kLauncherDesktopId);
    return true;
  }();
  if (!started) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, L"The desktop cannot be reached: no display can be opened");
    return nullptr;
  }
  return std::make_unique<WebKitPageHost>(options);
}
