// The broken game's window: the error icon, the message on as many lines as
// it needs (a long folder path widens the window instead of breaking) and
// "OK".

#include "Tray/Ui/detail/DialogParts.h"
#include "Tray/Ui/detail/DialogViews.h"
#include "Tray/Ui/detail/DialogWindowView.h"

namespace zm::tray::detail {
namespace {

// The button, the window's close request and Escape all end in the model's OnCancel, so the model
// sees a single way out.
class BrokenAppDialogView : public DialogWindowView<BrokenAppDialog> {
 public:
  using DialogWindowView::DialogWindowView;
  // Called here so that it runs while this class is still whole.
  ~BrokenAppDialogView() override { Destroy(); }

  void Show() override {
    window_ = NewDialogWindow(model_.Caption(), icons_, [this] { model_.OnCancel(); });
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), DluX(7));
    gtk_grid_set_row_spacing(GTK_GRID(grid), DluY(3));
    // Taken from the desktop's icon theme, unlike the window's own icon, which NewDialogWindow
    // gets from icons_.
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), icon, 0, 0, 1, 1);
    // Created empty because PangoMetrics needs a widget whose font it can measure with; the text
    // follows once the model has laid it out.
    GtkWidget* message = NewLabel(String());
    {
      PangoMetrics metrics(message);
      TextRect rect;
      // Set as plain text, so characters such as "&" in a path need no escaping here.
      gtk_label_set_text(GTK_LABEL(message), model_.LayoutMessage(metrics, DluX(154), rect).ToUtf8().c_str());
    }
    gtk_grid_attach(GTK_GRID(grid), message, 1, 0, 1, 1);
    GtkWidget* ok = NewButton(model_.ButtonText(), [this] { model_.OnCancel(); });
    gtk_widget_set_halign(ok, GTK_ALIGN_END);
    gtk_grid_attach(GTK_GRID(grid), ok, 1, 1, 1, 1);
    gtk_container_add(GTK_CONTAINER(window_), grid);
    gtk_widget_show_all(window_);
    gtk_window_set_focus(GTK_WINDOW(window_), ok);
  }
};

}  // namespace

std::unique_ptr<DialogView> MakeBrokenAppDialogView(BrokenAppDialog& model, IconCache* icons) {
  return std::make_unique<BrokenAppDialogView>(model, icons);
}

}  // namespace zm::tray::detail
