/*
 * Builds the texts and copies of the alerts about applying binary diffs and starting updaters. The
 * shared base stores a file name and a detail text; each concrete alert chooses which of them, or
 * which fixed phrase, What and Message return. Clone copies the concrete type, which is what
 * DispatchAlert later tests to pick a handler.
 */
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"

#include <memory>

// Leaves text_ empty, so GetText returns an empty string for alerts built this way.
install_patch_alert::install_patch_alert(void* context, const wchar_t* fileName)
    : Alert(context), fileName_(fileName) {}

// Protected, so only derived alerts can supply a detail text.
install_patch_alert::install_patch_alert(void* context, const wchar_t* fileName, const wchar_t* text)
    : Alert(context), fileName_(fileName), text_(text) {}

// The default message, which carries the file name but never the detail text: "a.bin" gives
// name="a.bin".
zm::String install_patch_alert::Message() const { return zm::String::Format(L"name=\"%s\"", fileName_); }

// Concerns the whole phase, so it carries neither a context nor a file name; the completed and
// updaters-started alerts are built the same way.
install_patch_bindiff_started_alert::install_patch_bindiff_started_alert() : install_patch_alert(nullptr, nullptr) {}

const wchar_t* install_patch_bindiff_started_alert::What() const { return L"applying bin-diffs has started"; }

zm::AlertPtr install_patch_bindiff_started_alert::Clone() const {
  return std::make_shared<install_patch_bindiff_started_alert>(*this);
}

install_patch_bindiff_complete_alert::install_patch_bindiff_complete_alert()
    : install_patch_alert(nullptr, nullptr) {}

const wchar_t* install_patch_bindiff_complete_alert::What() const { return L"applying bin-diffs has completed"; }

zm::AlertPtr install_patch_bindiff_complete_alert::Clone() const {
  return std::make_shared<install_patch_bindiff_complete_alert>(*this);
}

install_patch_bindiff_not_enough_space_error::install_patch_bindiff_not_enough_space_error(void* context,
                                                                                           const wchar_t* fileName,
                                                                                           const wchar_t* text)
    : install_patch_alert(context, fileName, text) {}

// The pointer leads into this alert's own text, so it is valid only while the alert lives. Keep
// the alert, or copy the string, when the text is needed longer. The two apply errors below return
// theirs in the same way.
const wchar_t* install_patch_bindiff_not_enough_space_error::What() const { return GetText().c_str(); }

zm::AlertPtr install_patch_bindiff_not_enough_space_error::Clone() const {
  return std::make_shared<install_patch_bindiff_not_enough_space_error>(*this);
}

// Passes no file name, since the failure concerns the library and not one file.
install_patch_bindiff_init_error::install_patch_bindiff_init_error(void* context, const wchar_t* text)
    : install_patch_alert(context, nullptr, text) {}

const wchar_t* install_patch_bindiff_init_error::What() const { return L"bin-diff library initialization error"; }

// Replaces the base's message, which would show only a name that this alert does not have; the
// fixed phrase in What leaves the detail to be reported here.
zm::String install_patch_bindiff_init_error::Message() const { return GetText(); }

zm::AlertPtr install_patch_bindiff_init_error::Clone() const {
  return std::make_shared<install_patch_bindiff_init_error>(*this);
}

// Takes no detail text: What is a fixed phrase and the inherited Message names the file. The
// checksum error works alike.
install_patch_bindiff_format_error::install_patch_bindiff_format_error(void* context, const wchar_t* fileName)
    : install_patch_alert(context, fileName) {}

const wchar_t* install_patch_bindiff_format_error::What() const { return L"invalid file name format."; }

zm::AlertPtr install_patch_bindiff_format_error::Clone() const {
  return std::make_shared<install_patch_bindiff_format_error>(*this);
}

install_patch_bindiff_checksum_error::install_patch_bindiff_checksum_error(void* context, const wchar_t* fileName)
    : install_patch_alert(context, fileName) {}

const wchar_t* install_patch_bindiff_checksum_error::What() const { return L"invalid file check sum."; }

zm::AlertPtr install_patch_bindiff_checksum_error::Clone() const {
  return std::make_shared<install_patch_bindiff_checksum_error>(*this);
}

install_patch_bindiff_apply_error::install_patch_bindiff_apply_error(void* context, const wchar_t* fileName,
                                                                     const wchar_t* text)
    : install_patch_alert(context, fileName, text) {}

const wchar_t* install_patch_bindiff_apply_error::What() const { return GetText().c_str(); }

zm::AlertPtr install_patch_bindiff_apply_error::Clone() const {
  return std::make_shared<install_patch_bindiff_apply_error>(*this);
}

// Derives from the common base and not from install_patch_bindiff_apply_error, so a handler for
// the skippable error does not take this one. Code that must react to both has to name both types,
// in either order.
install_patch_bindiff_apply_error_noskip::install_patch_bindiff_apply_error_noskip(void* context,
                                                                                   const wchar_t* fileName,
                                                                                   const wchar_t* text)
    : install_patch_alert(context, fileName, text) {}

const wchar_t* install_patch_bindiff_apply_error_noskip::What() const { return GetText().c_str(); }

// The type is all that separates this alert from the skippable one, so the copy must be made as
// this type; a copy of the other type would turn the failure into a skippable one.
zm::AlertPtr install_patch_bindiff_apply_error_noskip::Clone() const {
  return std::make_shared<install_patch_bindiff_apply_error_noskip>(*this);
}

install_patch_bindiff_mark_integrity_error::install_patch_bindiff_mark_integrity_error(void* context,
                                                                                       const wchar_t* fileName)
    : install_patch_alert(context, fileName) {}

const wchar_t* install_patch_bindiff_mark_integrity_error::What() const {
  return L"bindiff applying failed, can not mark content for integrity";
}

// Returns the bare name, without the name="..." wrapping of the base: "a.bin" stays a.bin.
zm::String install_patch_bindiff_mark_integrity_error::Message() const { return GetFileName(); }

zm::AlertPtr install_patch_bindiff_mark_integrity_error::Clone() const {
  return std::make_shared<install_patch_bindiff_mark_integrity_error>(*this);
}

install_patch_updaters_started_alert::install_patch_updaters_started_alert()
    : install_patch_alert(nullptr, nullptr) {}

const wchar_t* install_patch_updaters_started_alert::What() const { return L"applying updaters has started"; }

zm::AlertPtr install_patch_updaters_started_alert::Clone() const {
  return std::make_shared<install_patch_updaters_started_alert>(*this);
}
