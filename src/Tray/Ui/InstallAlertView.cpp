// The installation alert's window: the game's icon, "<game> update
// available", the countdown, the delay choices and the two buttons, placed
// near the taskbar. It has no close box; closing it in any other way only
// brings it to the front, and Escape does nothing.

#include "Tray/Ui/detail/DialogViews.h"

#include "Tray/Dialogs/InstallAlertDialog.h"
#include "Tray/Ui/detail/DialogParts.h"

namespace zm::tray::detail {
namespace {

// Create builds the hidden window, Show fills in the delays and places it, and Destroy takes it
// down. The widget pointers are null outside that span, and the other methods check them, so a
// late call from the model does nothing.
class InstallAlertView : public InstallAlertDialog::View {
 public:
  InstallAlertView(InstallAlertDialog& model, IconCache* icons) : model_(model), icons_(icons) {}
  // Removes the window and its handlers, which capture this object, before the object goes.
  ~InstallAlertView() override { Destroy(); }

  void Create() override {
    // The handler reads window_ when it runs, not when it is made, so it may be passed before the
    // assignment is done.
    window_ = NewDialogWindow(model_.Caption(), icons_, [this] { gtk_window_present(GTK_WINDOW(window_)); });
    gtk_window_set_deletable(GTK_WINDOW(window_), FALSE);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), DluX(7));
    gtk_grid_set_row_spacing(GTK_GRID(grid), DluY(4));
    // Spans the title, the countdown and the delay row.
    gtk_grid_attach(GTK_GRID(grid), NewIconImage(icons_, model_.IconPath(), kLargeIconSize), 0, 0, 1, 3);

    GtkWidget* title = NewLabel(String(), 1.1);
    {
      // The same 1.1 as the label's own scale. Measured at normal size, the lines would come out
      // too long for the larger font.
      PangoMetrics large(title, 1.1);
      String text = model_.UpdatesFoundText();
      std::vector<String> lines;
      TextRect rect{0, 0, DluX(185), 0};
      MeasureControlText(impl::DT_WORDBREAK | impl::DT_WORD_ELLIPSIS, large, text, rect, &lines);
      // The line breaks are fixed in the text here, so the label itself does not need to wrap.
      gtk_label_set_text(GTK_LABEL(title), Joined(lines).ToUtf8().c_str());
    }
    gtk_grid_attach(GTK_GRID(grid), title, 1, 0, 2, 1);
    countdown_ = NewLabel(model_.CountdownText(), 1.0, true);
    gtk_grid_attach(GTK_GRID(grid), countdown_, 1, 1, 2, 1);

    GtkWidget* remind = NewLabel(GetText(L"DIALOG_INSTALLALERT_REMIND_IN"));
    gtk_label_set_xalign(GTK_LABEL(remind), 1.0f);
    // Takes up the spare width, which pushes the caption and the list to the right edge.
    gtk_widget_set_hexpand(remind, TRUE);
    gtk_grid_attach(GTK_GRID(grid), remind, 1, 2, 1, 1);
    combo_ = gtk_combo_box_text_new();
    gtk_widget_set_size_request(combo_, DluX(48), -1);
    gtk_grid_attach(GTK_GRID(grid), combo_, 2, 2, 1, 1);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, DluX(4));
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    GtkWidget* update = NewButton(GetText(L"DIALOG_INSTALLALERT_BUTTON_START"), [this] { model_.OnUpdate(); });
    // The choice is read at the moment of the click. GTK answers -1 when no entry is selected, and
    // that value goes to the model as it is.
    GtkWidget* postpone = NewButton(GetText(L"DIALOG_INSTALLALERT_BUTTON_DELAY"), [this] {
      model_.OnPostpone(gtk_combo_box_get_active(GTK_COMBO_BOX(combo_)));
    });
    gtk_box_pack_start(GTK_BOX(buttons), update, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), postpone, FALSE, FALSE, 0);
    gtk_grid_attach(GTK_GRID(grid), buttons, 0, 3, 3, 1);
    gtk_container_add(GTK_CONTAINER(window_), grid);
    // A widget must be allowed to be the default before the window accepts it; Return then
    // triggers the update unless the focused widget uses the key itself.
    gtk_widget_set_can_default(update, TRUE);
    gtk_window_set_default(GTK_WINDOW(window_), update);
  }

  void SetCountdownText(const String& text) override {
    if (countdown_) gtk_label_set_text(GTK_LABEL(countdown_), text.ToUtf8().c_str());
  }

  void Show() override {
    if (!window_) return;
    // Entries are appended, not replaced, so Show is meant to run once for each Create.
    for (const String& text : model_.DelayTexts()) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo_), text.ToUtf8().c_str());
    }
    // With no delays there is nothing to select, and the index is not asked for.
    if (!model_.DelayTexts().empty()) gtk_combo_box_set_active(GTK_COMBO_BOX(combo_), model_.DelayIndex());
    gtk_widget_show_all(window_);
    // Comes after the widgets are shown, so that the measured size counts their content.
    pvt_placeNearTaskbar();
    // Draws the user's eye without taking the keyboard from what they do.
    gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
  }

  void Destroy() override {
    if (!window_) return;
    GtkWidget* window = window_;
    // The members are cleared before GTK destroys the widgets, so a second or nested call returns
    // at once and SetCountdownText finds no label.
    window_ = nullptr;
    countdown_ = nullptr;
    combo_ = nullptr;
    // Frees the close handler, which refers to this object, before the window goes.
    DetachDialogWindow(window);
    gtk_widget_destroy(window);
  }

 private:
  // Puts breaks only between lines: "a" and "b" give "a", a break and "b", and an empty list gives
  // an empty text.
  static String Joined(const std::vector<String>& lines) {
    String text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? L"\n" : L"") + lines[i];
    return text;
  }

  // The taskbar's edge is where the work area leaves room on the monitor.
  void pvt_placeNearTaskbar() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Some desktops, Wayland ones among them, name no primary monitor; the first one serves
    // instead.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    std::optional<InstallAlertDialog::TaskbarEdge> edge;
    TextRect area;
    if (monitor) {
      GdkRectangle screen;
      GdkRectangle work;
      gdk_monitor_get_geometry(monitor, &screen);
      gdk_monitor_get_workarea(monitor, &work);
      // The last two values are the right and bottom edges, not a width and a height.
      area = TextRect{work.x, work.y, work.x + work.width, work.y + work.height};
      // The first side that matches wins, in the order left, top, right, bottom. On a 1920x1080
      // screen at 0,0 with a work area of 1920x1040 at 0,0, the first three tests fail and 1040 <
      // 1080 gives the bottom. A work area as large as the screen leaves the edge unset.
      if (work.x > screen.x) {
        edge = InstallAlertDialog::TaskbarEdge::kLeft;
      } else if (work.y > screen.y) {
        edge = InstallAlertDialog::TaskbarEdge::kTop;
      } else if (work.x + work.width < screen.x + screen.width) {
        edge = InstallAlertDialog::TaskbarEdge::kRight;
      } else if (work.y + work.height < screen.y + screen.height) {
        edge = InstallAlertDialog::TaskbarEdge::kBottom;
      }
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    const auto place = InstallAlertDialog::PlaceNearTaskbar(edge, area, width, height);
    // Without a place the window stays where NewDialogWindow asked for it, in the centre.
    if (place) gtk_window_move(GTK_WINDOW(window_), place->first, place->second);
  }

  // Borrowed; the model must outlive this view.
  InstallAlertDialog& model_;
  IconCache* icons_;
  GtkWidget* window_ = nullptr;
  GtkWidget* countdown_ = nullptr;
  GtkWidget* combo_ = nullptr;
};

}  // namespace

std::unique_ptr<InstallAlertDialog::View> MakeInstallAlertView(InstallAlertDialog& model, IconCache* icons) {
  return std::make_unique<InstallAlertView>(model, icons);
}

}  // namespace zm::tray::detail
