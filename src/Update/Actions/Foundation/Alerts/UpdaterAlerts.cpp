/*
 * Tells how a plug-in run ended: it finished, it could not be loaded, or it gave an error of its
 * own. The first two use the base's Message, and the inner error adds two texts to it.
 * ActionInstall takes the completion alert as the sign that the launcher must be restarted.
 */
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"

#include <memory>

updater_alert::updater_alert(void* context, const wchar_t* updaterName) : Alert(context), updaterName_(updaterName) {}

zm::String updater_alert::Message() const { return zm::String::Format(L"name=\"%s\"", updaterName_); }

updater_complete_alert::updater_complete_alert(void* context, const wchar_t* updaterName)
    : updater_alert(context, updaterName) {}

const wchar_t* updater_complete_alert::What() const { return L"updater has finished"; }

zm::AlertPtr updater_complete_alert::Clone() const { return std::make_shared<updater_complete_alert>(*this); }

updater_load_error::updater_load_error(void* context, const wchar_t* updaterName)
    : updater_alert(context, updaterName) {}

const wchar_t* updater_load_error::What() const { return L"load updater error"; }

zm::AlertPtr updater_load_error::Clone() const { return std::make_shared<updater_load_error>(*this); }

updater_inner_error::updater_inner_error(void* context, const wchar_t* updaterName, const wchar_t* firstText,
                                         const wchar_t* secondText)
    : updater_alert(context, updaterName), firstText_(firstText), secondText_(secondText) {}

const wchar_t* updater_inner_error::What() const { return L"updater's inner error"; }

// Writes the name part itself instead of calling the base, so a change to the base's format has to
// be repeated here. Plug-in p with texts a and b gives name="p" (a : b).
zm::String updater_inner_error::Message() const {
  return zm::String::Format(L"name=\"%s\" (%s : %s)", GetUpdaterName(), firstText_, secondText_);
}

zm::AlertPtr updater_inner_error::Clone() const { return std::make_shared<updater_inner_error>(*this); }
