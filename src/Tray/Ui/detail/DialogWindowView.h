#pragma once
// The view of a dialog whose window is all there is to it: the model it
// shows, the icons it uses, and bringing the window up or taking it down.

#include <gtk/gtk.h>

#include "Tray/Icon/IconCache.h"
#include "Tray/Dialogs/TrayDialogs.h"
#include "Tray/Ui/detail/DialogParts.h"

namespace zm::tray::detail {

// Interface: the model's view, when it asks more of one than DialogView.
template <class Model, class Interface = DialogView>
class DialogWindowView : public Interface {
 public:
  DialogWindowView(Model& model, IconCache* icons) : model_(model), icons_(icons) {}

  void BringToFront() override {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  }

  void Destroy() override {
    if (!window_) return;
    GtkWidget* window = window_;
    window_ = nullptr;
    DetachDialogWindow(window);
    gtk_widget_destroy(window);
  }

 protected:
  Model& model_;
  IconCache* icons_;
  // Made by Show.
  GtkWidget* window_ = nullptr;
};

}  // namespace zm::tray::detail
