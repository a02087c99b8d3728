/*
 * Builds the widgets that the dialog views share and measures text in the font GTK will draw it
 * with. A window or button carries its callback as a heap-allocated Handler in the object's keyed
 * data, so the callback lives exactly as long as the widget or until it is detached. GTK signals
 * arrive in small static functions, which look the Handler up by key and run it. Closing never
 * destroys a window here; that is left to the callback.
 */
#include "Tray/Ui/detail/DialogParts.h"

#include <memory>

#include "Tray/Games/KnownApps.h"
#include "Tray/Ui/detail/Pixbufs.h"

namespace zm::tray::detail {
namespace {

constexpr char kCloseKey[] = "zm-dialog-close";
constexpr char kClickKey[] = "zm-button-click";

using Handler = std::function<void()>;

// GLib calls this when the data is replaced or its object is finalized, so nothing else may delete
// a Handler.
void DeleteHandler(gpointer data) { delete static_cast<Handler*>(data); }

// A missing or empty handler is skipped, which is what makes a detached window ignore close
// requests.
void RunHandler(GObject* object, const char* key) {
  auto* handler = static_cast<Handler*>(g_object_get_data(object, key));
  if (handler && *handler) {
    // A copy: the handler may destroy the window that holds it.
    const Handler copy = *handler;
    copy();
  }
}

// TRUE keeps GTK from destroying the window by itself, so the views' pointers stay valid until the
// handler decides.
gboolean OnDelete(GtkWidget* window, GdkEvent*, gpointer) {
  RunHandler(G_OBJECT(window), kCloseKey);
  return TRUE;
}

// Escape acts like a close request. FALSE for other keys lets GTK go on with them, so Tab and
// Return still work.
gboolean OnKey(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  RunHandler(G_OBJECT(window), kCloseKey);
  return TRUE;
}

void OnClicked(GtkButton* button, gpointer) { RunHandler(G_OBJECT(button), kClickKey); }

}  // namespace

// At scale 1.0 without bold the layout keeps the widget's own font. Otherwise a copy is changed,
// since the description belongs to the context: 10 points are 10240 Pango units, and a scale of
// 1.1 makes them 11264.
PangoMetrics::PangoMetrics(GtkWidget* widget, double scale, bool bold)
    : layout_(gtk_widget_create_pango_layout(widget, nullptr)) {
  if (scale == 1.0 && !bold) return;
  PangoFontDescription* font = pango_font_description_copy(pango_context_get_font_description(
      pango_layout_get_context(layout_)));
  if (scale != 1.0) pango_font_description_set_size(font, static_cast<gint>(pango_font_description_get_size(font) * scale));
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout_, font);
  // The layout has taken its own copy, so this one is freed.
  pango_font_description_free(font);
}

PangoMetrics::~PangoMetrics() { g_object_unref(layout_); }

// Width in pixels. The call overwrites the text of the one layout that LineHeight uses too, so the
// object cannot serve two threads at once.
int PangoMetrics::TextWidth(const String& text) const {
  pango_layout_set_text(layout_, text.ToUtf8().c_str(), -1);
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout_, &width, &height);
  return width;
}

int PangoMetrics::LineHeight() const {
  // A capital and a letter with a descender; the text must not be empty, but its width does not
  // matter.
  pango_layout_set_text(layout_, "Ag", -1);
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout_, &width, &height);
  return height;
}

// The window comes back hidden and empty. The caller fills and shows it and must destroy it later,
// because neither the close box nor Escape does.
GtkWidget* NewDialogWindow(const String& caption, IconCache* icons, std::function<void()> onClose) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), caption.ToUtf8().c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_set_border_width(GTK_CONTAINER(window), 12);
  if (icons) {
    if (GdkPixbuf* picture = PixbufOf(icons->GetIcon(GetCommonIconPath(), kLargeIconSize, kLargeIconSize))) {
      gtk_window_set_icon(GTK_WINDOW(window), picture);
    }
  }
  g_object_set_data_full(G_OBJECT(window), kCloseKey, new Handler(std::move(onClose)), DeleteHandler);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), nullptr);
  return window;
}

// Setting null under the key frees the handler at once. Call it before destroying a window whose
// handler refers to an object that may go away.
void DetachDialogWindow(GtkWidget* window) { g_object_set_data(G_OBJECT(window), kCloseKey, nullptr); }

GtkWidget* NewIconImage(IconCache* icons, const String& name, int size) {
  GdkPixbuf* picture = icons ? PixbufOf(icons->GetIcon(name, size, size)) : nullptr;
  GtkWidget* image = picture ? gtk_image_new_from_pixbuf(picture) : gtk_image_new();
  // Reserves the space even when no picture was found, so the layout beside it stays the same.
  gtk_widget_set_size_request(image, size, size);
  gtk_widget_set_valign(image, GTK_ALIGN_START);
  return image;
}

GtkWidget* NewLabel(const String& text, double scale, bool bold) {
  GtkWidget* label = gtk_label_new(text.ToUtf8().c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  if (scale != 1.0 || bold) {
    PangoAttrList* attributes = pango_attr_list_new();
    if (scale != 1.0) pango_attr_list_insert(attributes, pango_attr_scale_new(scale));
    if (bold) pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    // The label holds its own reference to the list, and the list owns the attributes put into it.
    pango_attr_list_unref(attributes);
  }
  return label;
}

GtkWidget* NewButton(const String& text, std::function<void()> onClicked) {
  GtkWidget* button = gtk_button_new_with_label(text.ToUtf8().c_str());
  // Only a minimum width: a longer caption still widens the button.
  gtk_widget_set_size_request(button, DluX(50), -1);
  g_object_set_data_full(G_OBJECT(button), kClickKey, new Handler(std::move(onClicked)), DeleteHandler);
  g_signal_connect(button, "clicked", G_CALLBACK(OnClicked), nullptr);
  return button;
}

std::string Escaped(const String& text) {
  gchar* escaped = g_markup_escape_text(text.ToUtf8().c_str(), -1);
  std::string result = escaped;
  g_free(escaped);
  return result;
}

}  // namespace zm::tray::detail
