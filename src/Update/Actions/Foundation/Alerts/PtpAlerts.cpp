/*
 * Builds the texts and the copies of the torrent alerts. The context goes on to zm::Alert, What
 * gives a fixed phrase and Message the details. The notifications share the base's name text,
 * while the errors leave the name empty and print a kind and a message instead. Clone copies an
 * alert under its own concrete type, so a receiver can still tell alerts apart by type after
 * copying.
 */
#include "Update/Actions/Foundation/Alerts/PtpAlerts.h"

#include <memory>

ptp_alert::ptp_alert(void* context) : Alert(context) {}

ptp_alert::ptp_alert(void* context, const wchar_t* name) : Alert(context), name_(name) {}

// A torrent called abc gives name="abc", which the three notifications return as their whole
// Message.
zm::String ptp_alert::NameMessage() const { return zm::String::Format(L"name=\"%s\"", name_); }

ptp_complete_alert::ptp_complete_alert(void* context, const wchar_t* name, std::int64_t seconds,
                                       std::int32_t statusValue)
    : ptp_alert(context, name), seconds_(seconds), statusValue_(statusValue) {}

const wchar_t* ptp_complete_alert::What() const { return L"torrent has completed"; }

// The seconds and the status value are not in the text; readers get them from the getters.
zm::String ptp_complete_alert::Message() const { return NameMessage(); }

zm::AlertPtr ptp_complete_alert::Clone() const { return std::make_shared<ptp_complete_alert>(*this); }

ptp_renamed_alert::ptp_renamed_alert(void* context, const wchar_t* name) : ptp_alert(context, name) {}

const wchar_t* ptp_renamed_alert::What() const { return L"torrent has been renamed"; }

zm::String ptp_renamed_alert::Message() const { return NameMessage(); }

zm::AlertPtr ptp_renamed_alert::Clone() const { return std::make_shared<ptp_renamed_alert>(*this); }

ptp_moved_alert::ptp_moved_alert(void* context, const wchar_t* name) : ptp_alert(context, name) {}

const wchar_t* ptp_moved_alert::What() const { return L"torrent has moved"; }

zm::String ptp_moved_alert::Message() const { return NameMessage(); }

zm::AlertPtr ptp_moved_alert::Clone() const { return std::make_shared<ptp_moved_alert>(*this); }

// The number and its category are kept together because the same number means different errors in
// different categories.
ptp_error::ptp_error(void* context, const wchar_t* kind, const wchar_t* message, int errorValue,
                     const boost::system::error_category& errorCategory)
    : ptp_alert(context), kind_(kind), message_(message), error_(errorValue, errorCategory) {}

const wchar_t* ptp_error::What() const { return L"torrent error"; }

zm::String ptp_error::Message() const { return zm::String::Format(L"what=\"%s\" msg=\"%s\"", kind_, message_); }

zm::AlertPtr ptp_error::Clone() const { return std::make_shared<ptp_error>(*this); }

const wchar_t* ptp_move_error::What() const { return L"move torrent error"; }

// Needed although the base has a Clone: the inherited one would make a plain ptp_error and lose
// both the type and What.
zm::AlertPtr ptp_move_error::Clone() const { return std::make_shared<ptp_move_error>(*this); }

const wchar_t* ptp_rename_error::What() const { return L"move torrent error"; }

zm::AlertPtr ptp_rename_error::Clone() const { return std::make_shared<ptp_rename_error>(*this); }
