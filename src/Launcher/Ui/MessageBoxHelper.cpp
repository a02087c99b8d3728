// velmora-message-box: shows one modal message box and exits with the
// answer (the Windows IDOK ... IDNO numbers), or 0 when it cannot be shown.
//   velmora-message-box --style <n> --caption <text> --text <text>

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Processes/MessageBox.h"

namespace {

namespace mb = zm::platform::mb;

// The underscore in a label marks its shortcut key for GTK. The answer serves as both the dialog's
// response and the exit code.
struct Button {
  const char* label;
  int answer;
};

// The low four bits choose the set. The list is never empty, which ClosedAnswer relies on, and its
// order is what the default button's index counts in.
std::vector<Button> ButtonsOf(unsigned style) {
  switch (style & 0xF) {
    case mb::MB_OKCANCEL: return {{"_OK", mb::IDOK}, {"_Cancel", mb::IDCANCEL}};
    case mb::MB_ABORTRETRYIGNORE: return {{"_Abort", mb::IDABORT}, {"_Retry", mb::IDRETRY}, {"_Ignore", mb::IDIGNORE}};
    case mb::MB_YESNOCANCEL: return {{"_Yes", mb::IDYES}, {"_No", mb::IDNO}, {"_Cancel", mb::IDCANCEL}};
    case mb::MB_YESNO: return {{"_Yes", mb::IDYES}, {"_No", mb::IDNO}};
    case mb::MB_RETRYCANCEL: return {{"_Retry", mb::IDRETRY}, {"_Cancel", mb::IDCANCEL}};
    default: return {{"_OK", mb::IDOK}};
  }
}

// The next four bits choose the icon; an unknown value shows the text without one.
GtkMessageType TypeOf(unsigned style) {
  switch (style & 0xF0) {
    case mb::MB_ICONERROR: return GTK_MESSAGE_ERROR;
    case mb::MB_ICONQUESTION: return GTK_MESSAGE_QUESTION;
    case mb::MB_ICONWARNING: return GTK_MESSAGE_WARNING;
    case mb::MB_ICONINFORMATION: return GTK_MESSAGE_INFO;
    default: return GTK_MESSAGE_OTHER;
  }
}

// Closing the window is the declining answer, as Escape is on Windows.
int ClosedAnswer(const std::vector<Button>& buttons) {
  for (const Button& button : buttons) {
    if (button.answer == mb::IDCANCEL) return mb::IDCANCEL;
  }
  // Without a Cancel button, Yes/No closes as No, a lone OK as OK, and Abort/Retry/Ignore as
  // Abort, its first button.
  return buttons.back().answer == mb::IDNO ? mb::IDNO : buttons.front().answer;
}

// Windows line ends "\r\n" become "\n"; a lone carriage return vanishes without leaving a break.
std::string WithoutCarriageReturns(const char* text) {
  std::string result;
  for (const char* p = text; *p; ++p) {
    if (*p != '\r') result += *p;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned style = 0;
  const char* caption = "";
  const char* text = "";
  // Reads the arguments in pairs: an unknown option is skipped with its value, a last option
  // without a value is ignored, and a repeated one overrides the earlier.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--style") == 0) style = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    if (std::strcmp(argv[i], "--caption") == 0) caption = argv[i + 1];
    if (std::strcmp(argv[i], "--text") == 0) text = argv[i + 1];
  }
  // GTK sees only the program name, so a caption or text that looks like a GTK option is not taken
  // for one.
  int gtkArgc = 1;
  if (!gtk_init_check(&gtkArgc, &argv)) return 0;

  const std::vector<Button> buttons = ButtonsOf(style);
  // The text goes through "%s", so percent signs in it are shown as they are.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, TypeOf(style), GTK_BUTTONS_NONE, "%s",
                                             WithoutCarriageReturns(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  for (const Button& button : buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), button.label, button.answer);
  // A default beyond the list falls back to the first button: OK/Cancel with the third as default
  // gives index 2 of 2 buttons, hence OK.
  const std::size_t defaultIndex = (style & mb::MB_DEFBUTTON3) ? 2 : (style & mb::MB_DEFBUTTON2) ? 1 : 0;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  buttons[defaultIndex < buttons.size() ? defaultIndex : 0].answer);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // GTK's own responses, such as the one for a closed window, are negative, so a positive value is
  // a button's answer.
  return response > 0 ? response : ClosedAnswer(buttons);
}
