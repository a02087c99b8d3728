/*
 * Checks which answer a message box gives when no user can press a button. Environment variables
 * steer it: non-interactive boxes take a preset answer or else their default button, while an
 * interactive box that cannot be shown answers with the declining choice.
 */
#include "Platform/Processes/MessageBox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace zm::platform {
namespace {

class MessageBoxTest : public ::testing::Test {
 protected:
  // Test programs run non-interactive; each test starts and ends that way.
  void TearDown() override {
    setenv(kNonInteractiveVariable, "1", 1);
    unsetenv(kMessageBoxAnswerVariable);
  }
};

TEST_F(MessageBoxTest, NonInteractiveBoxesTakeTheirDefaultButton) {
  setenv(kNonInteractiveVariable, "1", 1);
  // The default is the first button unless the style names another: the third of Yes, No and
  // Cancel is Cancel. Icon bits do not change the answer.
  const struct {
    unsigned style;
    int answer;
  } cases[] = {
      {mb::MB_OK, mb::IDOK},
      {mb::MB_OKCANCEL | mb::MB_ICONERROR, mb::IDOK},
      {mb::MB_OKCANCEL | mb::MB_DEFBUTTON2, mb::IDCANCEL},
      {mb::MB_YESNO, mb::IDYES},
      {mb::MB_YESNOCANCEL | mb::MB_DEFBUTTON3, mb::IDCANCEL},
      {mb::MB_RETRYCANCEL, mb::IDRETRY},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowMessageBox("text", "caption", c.style), c.answer) << c.style;

  // A preset answer goes before the default button and may be a button's name or its number, 2
  // being Cancel.
  setenv(kMessageBoxAnswerVariable, "No", 1);
  EXPECT_EQ(ShowMessageBox("text", "caption", mb::MB_YESNO), mb::IDNO);
  setenv(kMessageBoxAnswerVariable, "2", 1);
  EXPECT_EQ(ShowMessageBox("text", "caption", mb::MB_OKCANCEL), mb::IDCANCEL);
}

TEST_F(MessageBoxTest, ABoxNobodyCanSeeDeclines) {
  // No helper program beside the test executable.
  unsetenv(kNonInteractiveVariable);
  EXPECT_FALSE(MessageBoxesAreNonInteractive());
  EXPECT_EQ(ShowMessageBox("text", "caption", mb::MB_OKCANCEL), mb::IDCANCEL);
  // With no Cancel button the declining answer is No, and a box with only OK can give nothing
  // else.
  EXPECT_EQ(ShowMessageBox("text", "caption", mb::MB_YESNO), mb::IDNO);
  EXPECT_EQ(ShowMessageBox("text", "caption", mb::MB_OK), mb::IDOK);
}

}  // namespace
}  // namespace zm::platform
