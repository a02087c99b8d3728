#pragma once
// The confirmation of the tray menu's "Exit": leaving stops the automatic
// checks. It reports exactly once, after its window is gone: true only when
// "Exit" was pressed; any other way of closing it is a no. A view draws it
// with the focus on "Cancel".

#include <functional>

#include "Base/Text/String.h"
#include "Tray/Dialogs/TrayDialogs.h"

class IconCache;

class ExitDialog : public ModelessDialog {
 public:
  // resultHandler must not be empty.
  ExitDialog(IconCache* icons, std::function<void(bool)> resultHandler);
  ~ExitDialog() override;

  // "Exit".
  void OnExit();
  // "Cancel", Escape and the close box.
  void OnCancel() { Close(); }

  zm::String Caption() const;
  zm::String Question() const;
  zm::String Info() const;
  zm::String ExitButtonText() const;
  zm::String CancelButtonText() const;

 protected:
  void OnPostNcDestroy() override;

 private:
  IconCache* icon_cache_;
  std::function<void(bool)> result_handler_;
  bool exit_chosen_ = false;
};
