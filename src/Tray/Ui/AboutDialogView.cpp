// The About window: icon, name and version, description, the game list
// with its folder links, the log folder's link, "Close" and the copyright.

#include "Tray/Games/KnownApps.h"
#include "Tray/Ui/detail/DialogParts.h"
#include "Tray/Ui/detail/DialogViews.h"
#include "Tray/Ui/detail/DialogWindowView.h"

namespace zm::tray::detail {
namespace {

// Key under which LinkLabel stores the model on a label and the link handlers find it again.
constexpr char kModelKey[] = "zm-about-model";

// Joins the layout's pieces into one markup string. A piece starts a new line unless same_line is
// set, and the first piece gets no break before it: pieces A, B with same_line, and C give "AB", a
// line break and "C".
std::string Markup(const LinkLayout& layout) {
  std::string markup;
  bool any = false;
  for (const LinkLayoutItem& piece : layout.pieces) {
    if (any && !piece.same_line) markup += "\n";
    any = true;
    if (piece.link.empty()) {
      // Text and link target are both escaped, because a bare "&" in a name or path would make GTK
      // reject the whole markup.
      markup += Escaped(piece.text);
    } else {
      markup += "<a href=\"" + Escaped(piece.link) + "\">" + Escaped(piece.text) + "</a>";
    }
  }
  return markup;
}

// Answering TRUE tells GTK that the link is handled; with FALSE the label would try to open the
// address itself.
gboolean OnStatusLink(GtkLabel* label, gchar* uri, gpointer) {
  auto* model = static_cast<AboutDialog*>(g_object_get_data(G_OBJECT(label), kModelKey));
  if (model) model->OnStatusLinkClick(String(uri));
  return TRUE;
}

gboolean OnLogLink(GtkLabel* label, gchar*, gpointer) {
  auto* model = static_cast<AboutDialog*>(g_object_get_data(G_OBJECT(label), kModelKey));
  if (model) model->OnLogLocationClick();
  return TRUE;
}

// The label only borrows the model, so the model must outlive it. It starts without text; the
// caller sets the markup.
GtkWidget* LinkLabel(AboutDialog& model, GCallback onLink) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_widget_set_can_focus(label, TRUE);
  g_object_set_data(G_OBJECT(label), kModelKey, &model);
  g_signal_connect(label, "activate-link", onLink, nullptr);
  return label;
}

class AboutDialogView : public DialogWindowView<AboutDialog, AboutDialog::View> {
 public:
  using DialogWindowView::DialogWindowView;
  // Destroy runs here because a virtual call from the base destructor would no longer reach this
  // class's version.
  ~AboutDialogView() override { Destroy(); }

  void Show() override {
    window_ = NewDialogWindow(model_.Caption(), icons_, [this] { model_.Close(); });
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), DluX(7));
    gtk_grid_set_row_spacing(GTK_GRID(grid), DluY(3));
    gtk_grid_attach(GTK_GRID(grid), NewIconImage(icons_, GetCommonIconPath(), kLargeIconSize), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), NewLabel(model_.Header()), 1, 0, 1, 1);
    int row = 1;
    // Each separator takes the next free row of column 1, so the order of the calls is the order
    // from top to bottom.
    auto line = [&] { gtk_grid_attach(GTK_GRID(grid), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 1, row++, 1, 1); };
    line();
    GtkWidget* description = NewLabel(model_.Description());
    gtk_label_set_line_wrap(GTK_LABEL(description), TRUE);
    // A wrapping label would otherwise ask for a width that follows its text; with one character
    // as the maximum, the size request below sets the width.
    gtk_label_set_max_width_chars(GTK_LABEL(description), 1);
    gtk_widget_set_size_request(description, DluX(243), -1);
    gtk_grid_attach(GTK_GRID(grid), description, 1, row++, 1, 1);
    line();
    status_ = LinkLabel(model_, G_CALLBACK(OnStatusLink));
    gtk_grid_attach(GTK_GRID(grid), status_, 1, row++, 1, 1);
    // Measures with the status label's font, so that label must exist first. The log link is laid
    // out with the same metrics.
    metrics_ = std::make_unique<PangoMetrics>(status_);
    SetStatusList(model_.LayoutStatusList(*metrics_, TextRect{0, 0, DluX(249), 0}));
    line();
    GtkWidget* log = LinkLabel(model_, G_CALLBACK(OnLogLink));
    gtk_label_set_markup(GTK_LABEL(log),
                         Markup(model_.LayoutLogLocation(*metrics_, TextRect{0, 0, DluX(249), 0})).c_str());
    gtk_grid_attach(GTK_GRID(grid), log, 1, row++, 1, 1);
    GtkWidget* close = NewButton(model_.CloseButtonText(), [this] { model_.Close(); });
    gtk_widget_set_halign(close, GTK_ALIGN_END);
    gtk_grid_attach(GTK_GRID(grid), close, 1, row++, 1, 1);
    GtkWidget* copyright = NewLabel(model_.Copyright());
    gtk_label_set_xalign(GTK_LABEL(copyright), 1.0f);
    gtk_grid_attach(GTK_GRID(grid), copyright, 1, row++, 1, 1);
    gtk_container_add(GTK_CONTAINER(window_), grid);
    gtk_widget_set_can_default(close, TRUE);
    gtk_window_set_default(GTK_WINDOW(window_), close);
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(close);
  }

  // Replaces the whole list. Before Show has made the label, and after Destroy has cleared it, the
  // call does nothing.
  void SetStatusList(const LinkLayout& layout) override {
    if (status_) gtk_label_set_markup(GTK_LABEL(status_), Markup(layout).c_str());
  }

  void Destroy() override {
    // Cleared before the window goes, so that a status update arriving during the teardown finds
    // no label to write to.
    status_ = nullptr;
    DialogWindowView::Destroy();
    metrics_.reset();
  }

 private:
  GtkWidget* status_ = nullptr;
  std::unique_ptr<PangoMetrics> metrics_;
};

}  // namespace

std::unique_ptr<AboutDialog::View> MakeAboutDialogView(AboutDialog& model, IconCache* icons) {
  return std::make_unique<AboutDialogView>(model, icons);
}

}  // namespace zm::tray::detail
