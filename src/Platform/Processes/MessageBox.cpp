/*
 * Answers a message box either by running a separate helper program or, in non-interactive mode,
 * from the environment without showing anything. The ordinary form reads the environment and finds
 * the helper on each call. The signal-safe form cannot do that, so PrepareMessageBoxes stores the
 * mode, one answer per button set and the helper path in globals beforehand. Both forms share
 * RunHelper, which turns any failure into the declining answer.
 */
#include "Platform/Processes/MessageBox.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Platform/Processes/ProcessImage.h"
#include "Platform/Processes/SignalSafeSpawn.h"

namespace zm::platform {
namespace {

// Captured by PrepareMessageBoxes for the signal-safe form.
bool g_nonInteractive = false;
// Indexed by the button bits of the style, 0 to 5.
int g_nonInteractiveAnswer[6];
char g_helperPath[PATH_MAX];

int ButtonsOf(unsigned style) { return static_cast<int>(style & 0xF); }

int DefaultButton(unsigned style) {
  // The row is the button set, the column the default button. Sets with fewer than three buttons
  // repeat their last answer, so Yes/No with MB_DEFBUTTON3 still gives IDNO.
  static const int kButtons[][3] = {
      {mb::IDOK, mb::IDOK, mb::IDOK},
      {mb::IDOK, mb::IDCANCEL, mb::IDCANCEL},
      {mb::IDABORT, mb::IDRETRY, mb::IDIGNORE},
      {mb::IDYES, mb::IDNO, mb::IDCANCEL},
      {mb::IDYES, mb::IDNO, mb::IDNO},
      {mb::IDRETRY, mb::IDCANCEL, mb::IDCANCEL},
  };
  const int buttons = ButtonsOf(style);
  if (buttons > 5) return mb::IDOK;
  // The third button is tested first and wins when both bits are set.
  const int index = (style & mb::MB_DEFBUTTON3) ? 2 : (style & mb::MB_DEFBUTTON2) ? 1 : 0;
  return kButtons[buttons][index];
}

int DecliningAnswer(unsigned style) {
  switch (ButtonsOf(style)) {
    case 1:
    case 3:
    case 5: return mb::IDCANCEL;
    case 2: return mb::IDABORT;
    case 4: return mb::IDNO;
    default: return mb::IDOK;
  }
}

// Returns 0 when there is no usable answer, which no real answer equals. Names match in any case;
// other text is read as a number, so "6" gives IDYES, while "9" or an unknown word gives 0.
int ParseAnswer(const char* text) {
  if (!text || !*text) return 0;
  static const struct {
    const char* name;
    int answer;
  } kNames[] = {{"ok", mb::IDOK},       {"cancel", mb::IDCANCEL}, {"abort", mb::IDABORT}, {"retry", mb::IDRETRY},
                {"ignore", mb::IDIGNORE}, {"yes", mb::IDYES},     {"no", mb::IDNO}};
  for (const auto& entry : kNames) {
    if (strcasecmp(text, entry.name) == 0) return entry.answer;
  }
  const int number = std::atoi(text);
  return number >= mb::IDOK && number <= mb::IDNO ? number : 0;
}

// Digits come out lowest first and are then copied in reverse. The do loop makes zero print as
// "0". The caller's buffer must hold all digits and the NUL, at most 11 bytes for a 32-bit value.
void AppendDecimal(char* out, unsigned value) {
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
}

// Runs in signal handlers too, so it must not allocate: the style text and the argument array live
// on the stack.
int RunHelper(const char* helper, const char* text, const char* caption, unsigned style) {
  if (!helper || !*helper || ::access(helper, X_OK) != 0) return DecliningAnswer(style);
  char styleText[16];
  AppendDecimal(styleText, style);
  char* argv[] = {const_cast<char*>(helper),  const_cast<char*>("--style"), styleText,
                  const_cast<char*>("--caption"), const_cast<char*>(caption), const_cast<char*>("--text"),
                  const_cast<char*>(text),   nullptr};
  pid_t pid = 0;
  if (SpawnSignalSafe(helper, argv, &pid) != 0) return DecliningAnswer(style);
  const int answer = WaitSignalSafe(pid);
  // Only 1 to 7 are answers; any other result, such as that of a failed helper, becomes the
  // declining one.
  return answer >= mb::IDOK && answer <= mb::IDNO ? answer : DecliningAnswer(style);
}

std::string HelperPath() {
  std::string path;
  if (!ExecutablePath(0, path)) return std::string();
  return path.substr(0, path.rfind('/') + 1) + kMessageBoxHelper;
}

}  // namespace

bool MessageBoxesAreNonInteractive() {
  const char* value = std::getenv(kNonInteractiveVariable);
  return value && *value && std::strcmp(value, "0") != 0;
}

int NonInteractiveAnswer(unsigned style) {
  const int forced = ParseAnswer(std::getenv(kMessageBoxAnswerVariable));
  return forced ? forced : DefaultButton(style);
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) {
  if (MessageBoxesAreNonInteractive()) return NonInteractiveAnswer(style);
  const std::string helper = HelperPath();
  return RunHelper(helper.c_str(), text.c_str(), caption.c_str(), style);
}

void PrepareMessageBoxes() {
  g_nonInteractive = MessageBoxesAreNonInteractive();
  // These styles carry no default-button bits, so each entry is the first button unless the
  // environment forces an answer.
  for (unsigned buttons = 0; buttons < 6; ++buttons) g_nonInteractiveAnswer[buttons] = NonInteractiveAnswer(buttons);
  const std::string helper = HelperPath();
  // A path that does not fit is not copied. On a first call the buffer then stays empty, and
  // RunHelper declines.
  if (helper.size() < sizeof g_helperPath) std::memcpy(g_helperPath, helper.c_str(), helper.size() + 1);
}

int ShowMessageBoxSignalSafe(const char* text, const char* caption, unsigned style) {
  if (g_nonInteractive) {
    // The default-button bits are not captured; crash boxes use the first button.
    const int buttons = ButtonsOf(style);
    // A style of 0x14 (Yes/No with the error icon) uses entry 4; button values above 5 have no
    // entry and answer OK.
    return buttons < 6 ? g_nonInteractiveAnswer[buttons] : mb::IDOK;
  }
  return RunHelper(g_helperPath, text, caption, style);
}

}  // namespace zm::platform
