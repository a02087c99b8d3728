/*
 * Hands out the one settings object, built on first use.
 */
#include "Tray/TraySettings.h"

TraySettings& TraySettings::Instance() {
  static TraySettings settings;
  return settings;
}
