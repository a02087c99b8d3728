/*
 * Carries the outcome of unpacking a package, with the package id stored inside the alert's
 * context pointer. ContextOf puts the id in and GetPackageId takes it out, so the two must stay
 * exact inverses. The errors add a kind number, and the file error also adds its file, its target
 * folder and a What text of its own.
 */
#include "Update/Actions/Foundation/Alerts/UnpackAlerts.h"

#include <cstdint>
#include <memory>

unpack_alert::unpack_alert(void* context, const wchar_t* packageName) : Alert(context), packageName_(packageName) {}

// The result is a number in pointer form and must not be dereferenced. Going through intptr_t
// first gives the integer the pointer's width, with the sign kept.
void* unpack_alert::ContextOf(std::int32_t packageId) {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(packageId));
}

// Undoes ContextOf: narrowing to 32 bits drops the sign extension, so 7 comes back as 7 and -1 as
// -1.
UnpackPackageId unpack_alert::GetPackageId() const {
  return static_cast<UnpackPackageId>(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(GetContext())));
}

zm::String unpack_alert::Message() const { return zm::String::Format(L"name=\"%s\"", packageName_); }

unpack_complete_alert::unpack_complete_alert(void* context, const wchar_t* packageName)
    : unpack_alert(context, packageName) {}

const wchar_t* unpack_complete_alert::What() const { return L"install has completed"; }

zm::AlertPtr unpack_complete_alert::Clone() const { return std::make_shared<unpack_complete_alert>(*this); }

unpack_error::unpack_error(std::int32_t errorKind, void* context, const wchar_t* packageName)
    : unpack_alert(context, packageName), errorKind_(errorKind) {}

unpack_extractor_error::unpack_extractor_error(std::int32_t errorKind, void* context, const wchar_t* packageName)
    : unpack_error(errorKind, context, packageName) {}

const wchar_t* unpack_extractor_error::What() const { return L"open patch error"; }

zm::AlertPtr unpack_extractor_error::Clone() const { return std::make_shared<unpack_extractor_error>(*this); }

// The What text is joined once here and stored, because What returns a bare pointer and needs text
// that lives as long as the alert.
unpack_file_extract_error::unpack_file_extract_error(std::int32_t errorKind, void* context,
                                                     const wchar_t* packageName, const wchar_t* file,
                                                     const wchar_t* targetFolder, const wchar_t* detail)
    : unpack_error(errorKind, context, packageName),
      file_(file),
      targetFolder_(targetFolder),
      what_(zm::String(L"extract file error: ") + zm::String(detail)) {}

// Points into what_, so it is valid only while this alert lives; copy the text to keep it longer.
const wchar_t* unpack_file_extract_error::What() const { return what_.c_str(); }

// The qualified call picks the base's text; a plain Message() would call this override again
// without end. Package p, file a.bin and folder d give name="p" file="a.bin" to="d".
zm::String unpack_file_extract_error::Message() const {
  return zm::String::Format(L"%s file=\"%s\" to=\"%s\"", unpack_alert::Message(), file_, targetFolder_);
}

zm::AlertPtr unpack_file_extract_error::Clone() const { return std::make_shared<unpack_file_extract_error>(*this); }
