#pragma once
// The main window's ties to the process's application object, looked up at
// each call: the window may outlive the application in tests, and a window
// made without one gets the answers of no application.

#include "Launcher/Window/MainWindowApplication.h"

MainWindowApplication ApplicationOfProcess();
