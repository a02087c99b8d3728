/*
 * Creates the settings on first use, once even with concurrent callers.
 */
#include "Tray/Settings/TraySettings.h"

TraySettings& TraySettings::Instance() {
  static TraySettings settings;
  return settings;
}
