// The exit confirmation's window: the question in a larger font, what it
// means, "Exit" and "Cancel", with the keyboard focus on "Cancel".

#include "Tray/Games/KnownApps.h"
#include "Tray/Ui/detail/DialogParts.h"
#include "Tray/Ui/detail/DialogViews.h"
#include "Tray/Ui/detail/DialogWindowView.h"

namespace zm::tray::detail {
namespace {

// Only the "Exit" button reaches OnExit; "Cancel", Escape and the window's close request all reach
// OnCancel, so leaving the dialog in any other way keeps the program running as far as this view
// is concerned.
class ExitDialogView : public DialogWindowView<ExitDialog> {
 public:
  using DialogWindowView::DialogWindowView;
  // Called here, where the virtual call still resolves within this class.
  ~ExitDialogView() override { Destroy(); }

  void Show() override {
    window_ = NewDialogWindow(model_.Caption(), icons_, [this] { model_.OnCancel(); });
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), DluX(7));
    gtk_grid_set_row_spacing(GTK_GRID(grid), DluY(3));
    // Spans two rows, so the question and its explanation stand one above the other beside it.
    gtk_grid_attach(GTK_GRID(grid), NewIconImage(icons_, GetCommonIconPath(), kLargeIconSize), 0, 0, 1, 2);
    GtkWidget* question = NewLabel(model_.Question(), 1.1);
    GtkWidget* info = NewLabel(model_.Info());
    for (GtkWidget* label : {question, info}) {
      gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
      // Keeps the text's length from setting the label's width; the size request below then fixes
      // the column, and longer text grows downwards.
      gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
      gtk_widget_set_size_request(label, DluX(154), -1);
    }
    gtk_grid_attach(GTK_GRID(grid), question, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), info, 1, 1, 1, 1);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, DluX(4));
    // The box shrinks to its buttons and sits at the right edge of the two columns it spans.
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    GtkWidget* exit = NewButton(model_.ExitButtonText(), [this] { model_.OnExit(); });
    GtkWidget* cancel = NewButton(model_.CancelButtonText(), [this] { model_.OnCancel(); });
    gtk_box_pack_start(GTK_BOX(buttons), exit, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), cancel, FALSE, FALSE, 0);
    gtk_grid_attach(GTK_GRID(grid), buttons, 0, 2, 2, 1);
    gtk_container_add(GTK_CONTAINER(window_), grid);
    gtk_widget_show_all(window_);
    // Return right after opening answers "Cancel".
    gtk_window_set_focus(GTK_WINDOW(window_), cancel);
  }
};

}  // namespace

std::unique_ptr<DialogView> MakeExitDialogView(ExitDialog& model, IconCache* icons) {
  return std::make_unique<ExitDialogView>(model, icons);
}

}  // namespace zm::tray::detail
