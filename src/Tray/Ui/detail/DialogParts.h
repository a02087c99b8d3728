#pragma once
// What the tray's dialog views share: their window, pictures, fonts and
// how wide texts are in a label's font.

#include <gtk/gtk.h>

#include <functional>

#include "Base/Text/String.h"
#include "Tray/Icon/IconCache.h"
#include "Tray/Dialogs/MeasureControlText.h"

namespace zm::tray::detail {

// Pixels of the dialogs' layout units (a quarter of the font's average
// character width across, an eighth of its height down).
inline int DluX(int units) { return units * 6 / 4; }
inline int DluY(int units) { return units * 13 / 8; }

// Widths in a widget's font, scaled and bold as asked.
class PangoMetrics : public TextMetrics {
 public:
  explicit PangoMetrics(GtkWidget* widget, double scale = 1.0, bool bold = false);
  ~PangoMetrics() override;
  PangoMetrics(const PangoMetrics&) = delete;
  PangoMetrics& operator=(const PangoMetrics&) = delete;
  int TextWidth(const String& text) const override;
  int LineHeight() const override;

 private:
  PangoLayout* layout_;
};

// A top-level dialog window with its own taskbar button, not resizable,
// with the tray updater's icon. onClose: the close box and Escape (the
// window itself stays); a dialog's model decides what closing means.
GtkWidget* NewDialogWindow(const String& caption, IconCache* icons, std::function<void()> onClose);
// The handler of NewDialogWindow is held by the window; this drops it, for
// windows destroyed by their model.
void DetachDialogWindow(GtkWidget* window);

// The icon of the cache at the size, or an empty image.
GtkWidget* NewIconImage(IconCache* icons, const String& name, int size);
// A label showing the text as is, in the label's font scaled and bold as asked.
GtkWidget* NewLabel(const String& text, double scale = 1.0, bool bold = false);
GtkWidget* NewButton(const String& text, std::function<void()> onClicked);
// Markup-safe text.
std::string Escaped(const String& text);

}  // namespace zm::tray::detail
