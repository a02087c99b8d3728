#pragma once
// The message that a registered game's launcher is no longer where the game
// was registered; the game's registration goes once the user closed it. A
// view draws it, as wide as the message's longest word needs.

#include <functional>

#include "Base/Text/String.h"
#include "Tray/Dialogs/MeasureControlText.h"
#include "Tray/Dialogs/TrayDialogs.h"

class AppRegistry;
class IconCache;

class BrokenAppDialog : public ModelessDialog {
 public:
  BrokenAppDialog(AppRegistry& registry, IconCache* icons, std::function<void()> closeHandler,
                  const zm::String& locUid);
  // Destroying the dialog does not run the close handler.
  ~BrokenAppDialog() override;

  // "OK", Escape and the close box.
  void OnCancel() { Close(); }

  zm::String Caption() const;
  // The game's title and folder in the message (empty for a game that is
  // not registered).
  zm::String Message() const;
  zm::String ButtonText() const;
  // The message broken into lines ("\n") within width pixels, and the size
  // it takes: wider than width when a word (a long path) needs it.
  zm::String LayoutMessage(const TextMetrics& metrics, int width, TextRect& rect) const;

 protected:
  void OnPostNcDestroy() override;

 private:
  AppRegistry& registry_;
  IconCache* icon_cache_;
  std::function<void()> close_handler_;
  zm::String locUid_;
};
