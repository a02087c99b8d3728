#pragma once
// Modal message boxes with the Windows styles and answers. A box is shown by
// the helper program "velmora-message-box" beside the executable, so it works
// from any thread, without a display connection of our own, and from a crash
// handler. With VELMORA_NONINTERACTIVE set nothing is shown and the box
// answers at once with its default button, or with the answer named by
// VELMORA_MESSAGEBOX_ANSWER ("ok", "cancel", "yes", "no", ... or a number).

#include <string>

namespace zm::platform {

namespace mb {
// Buttons (low 4 bits).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
// Icons.
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
// Default button.
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
}  // namespace mb

constexpr const char* kNonInteractiveVariable = "VELMORA_NONINTERACTIVE";
constexpr const char* kMessageBoxAnswerVariable = "VELMORA_MESSAGEBOX_ANSWER";
constexpr const char* kMessageBoxHelper = "velmora-message-box";

bool MessageBoxesAreNonInteractive();

// The answer of a box nobody can see: the override, else the default button.
int NonInteractiveAnswer(unsigned style);

// Text and caption are UTF-8. Blocks until the user answers. When the box
// cannot be shown the answer is the one that declines (Cancel, No, or OK for
// a box with OK alone).
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style);

// The same from a signal handler. PrepareMessageBoxes must have run before.
int ShowMessageBoxSignalSafe(const char* text, const char* caption, unsigned style);

// Reads the settings and locates the helper for the signal-safe form.
void PrepareMessageBoxes();

}  // namespace zm::platform
