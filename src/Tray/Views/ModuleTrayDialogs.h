#pragma once
// The tray's dialogs as the views module makes them: it is loaded when the
// first dialog is asked for, and without it the dialogs are the headless
// ones.

#include <memory>

#include "Tray/Dialogs/TrayDialogs.h"

std::unique_ptr<TrayDialogs> CreateModuleTrayDialogs();
