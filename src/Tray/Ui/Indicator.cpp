/*
 * Defines an AppIndicator subclass that supplies its own status icon for desktops without a
 * status-notifier host. The library calls the fallback hook to get that icon and the unfallback
 * hook to give it back when a host takes over. In between, signals from the indicator redraw the
 * icon, and clicks on the icon open the indicator's menu. Each redraw reads the indicator's
 * present state, not the signal's arguments, so the order of the signals does not matter.
 */
#include "Tray/Ui/detail/Indicator.h"

#include <gtk/gtk.h>

namespace {

// The parent must be the first member, because GObject casts between the two pointer types.
struct ZmTrayIndicator {
  AppIndicator parent;
};

struct ZmTrayIndicatorClass {
  AppIndicatorClass parent;
};

// Status icons are deprecated, yet they are what XEmbed notification areas show.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void ShowIndicatorState(AppIndicator* indicator, GtkStatusIcon* icon) {
  const AppIndicatorStatus status = app_indicator_get_status(indicator);
  const gchar* attention = app_indicator_get_attention_icon(indicator);
  // The attention picture is used only in the attention state and only if one is set; otherwise
  // the normal icon stays.
  const gchar* name = status == APP_INDICATOR_STATUS_ATTENTION && attention && *attention
                          ? attention
                          : app_indicator_get_icon(indicator);
  // An absolute path is loaded as a file and another name is looked up in the icon theme. With no
  // name the old picture stays.
  if (name && g_path_is_absolute(name)) {
    gtk_status_icon_set_from_file(icon, name);
  } else if (name && *name) {
    gtk_status_icon_set_from_icon_name(icon, name);
  }
  // The title is the item's tooltip text; an XEmbed area shows it on hover.
  if (const gchar* title = app_indicator_get_title(indicator)) {
    gtk_status_icon_set_title(icon, title);
    gchar* shown = gtk_status_icon_get_tooltip_text(icon);
    // Written only when it differs, which spares needless tooltip updates. The comparison accepts
    // null, the value before a tooltip is set.
    if (g_strcmp0(shown, title) != 0) gtk_status_icon_set_tooltip_text(icon, title);
    // The getter returned a copy that belongs to the caller.
    g_free(shown);
  }
  gtk_status_icon_set_visible(icon, status != APP_INDICATOR_STATUS_PASSIVE);
}

// This handler and the next two differ only in the arguments their signals pass.
void OnIndicatorChanged(AppIndicator* indicator, gpointer icon) {
  ShowIndicatorState(indicator, GTK_STATUS_ICON(icon));
}

void OnIndicatorStatus(AppIndicator* indicator, const gchar*, gpointer icon) {
  ShowIndicatorState(indicator, GTK_STATUS_ICON(icon));
}

void OnIndicatorTitle(GObject* indicator, GParamSpec*, gpointer icon) {
  ShowIndicatorState(APP_INDICATOR(indicator), GTK_STATUS_ICON(icon));
}

void PopUpIndicatorMenu(AppIndicator* indicator) {
  // Without an event given, GTK uses the one it is handling now to find the pointer.
  if (GtkMenu* menu = app_indicator_get_menu(indicator)) gtk_menu_popup_at_pointer(menu, nullptr);
}

void OnStatusIconActivated(GtkStatusIcon*, gpointer indicator) { PopUpIndicatorMenu(APP_INDICATOR(indicator)); }

void OnStatusIconMenu(GtkStatusIcon*, guint, guint, gpointer indicator) {
  PopUpIndicatorMenu(APP_INDICATOR(indicator));
}

GtkStatusIcon* MakeStatusIcon(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(OnIndicatorChanged), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ATTENTION_ICON, G_CALLBACK(OnIndicatorChanged), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(OnIndicatorStatus), icon);
  g_signal_connect(indicator, "notify::title", G_CALLBACK(OnIndicatorTitle), icon);
  g_signal_connect(icon, "activate", G_CALLBACK(OnStatusIconActivated), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(OnStatusIconMenu), indicator);
  // The signals report only later changes, so the present state is shown once by hand.
  ShowIndicatorState(indicator, icon);
  return icon;
}

// Each object holds the other as bare signal data, so both directions are disconnected before the
// icon's reference is dropped; a later signal would otherwise reach a freed icon.
void DropStatusIcon(AppIndicator* indicator, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(indicator, icon);
  g_signal_handlers_disconnect_by_data(icon, indicator);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

// Generates zm_tray_indicator_get_type and expects the class_init and init functions below under
// exactly these names.
G_DEFINE_TYPE(ZmTrayIndicator, zm_tray_indicator, APP_INDICATOR_TYPE)

static void zm_tray_indicator_class_init(ZmTrayIndicatorClass* type) {
  type->parent.fallback = MakeStatusIcon;
  type->parent.unfallback = DropStatusIcon;
}

static void zm_tray_indicator_init(ZmTrayIndicator*) {}

namespace zm::tray::detail {

// The caller owns the returned reference and releases it with g_object_unref.
AppIndicator* NewIndicator(const char* id) {
  return APP_INDICATOR(g_object_new(zm_tray_indicator_get_type(), "id", id, "category", "ApplicationStatus",
                                    "icon-name", "", nullptr));
}

}  // namespace zm::tray::detail
