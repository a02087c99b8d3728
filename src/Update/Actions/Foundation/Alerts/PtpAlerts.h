#pragma once
// Alerts of the torrent transfers; the context is the id of the action's
// torrent record (null for the session, -1 for a torrent that could not be
// added).

#include <cstdint>

#include <boost/system/error_code.hpp>

#include "Base/Errors/Alert.h"
#include "Base/Text/String.h"

// Base of the torrent alerts.
class ptp_alert : public zm::Alert {
 public:
  explicit ptp_alert(void* context);

  // The torrent's name in the notifications; empty in the errors.
  const zm::String& GetName() const { return name_; }

 protected:
  ptp_alert(void* context, const wchar_t* name);
  // name="<torrent name>"
  zm::String NameMessage() const;

 private:
  zm::String name_;
};

class ptp_complete_alert : public ptp_alert {
 public:
  // statusValue: the torrent's status value minus the one recorded for it
  // at an earlier event.
  ptp_complete_alert(void* context, const wchar_t* name, std::int64_t seconds, std::int32_t statusValue);

  const wchar_t* What() const override;
  zm::String Message() const override;
  int Category() const override { return kCategoryNotification; }
  zm::AlertPtr Clone() const override;

  // Since the torrent was added.
  std::int64_t GetSeconds() const { return seconds_; }
  std::int32_t GetStatusValue() const { return statusValue_; }

 private:
  std::int64_t seconds_;
  std::int32_t statusValue_;
};

class ptp_renamed_alert : public ptp_alert {
 public:
  ptp_renamed_alert(void* context, const wchar_t* name);

  const wchar_t* What() const override;
  zm::String Message() const override;
  int Category() const override { return kCategoryNotification; }
  zm::AlertPtr Clone() const override;
};

class ptp_moved_alert : public ptp_alert {
 public:
  ptp_moved_alert(void* context, const wchar_t* name);

  const wchar_t* What() const override;
  zm::String Message() const override;
  int Category() const override { return kCategoryNotification; }
  zm::AlertPtr Clone() const override;
};

// A failure of the torrent library or of the session: its kind, its message
// and its error code (cleared for failures of our own).
class ptp_error : public ptp_alert {
 public:
  ptp_error(void* context, const wchar_t* kind, const wchar_t* message, int errorValue,
            const boost::system::error_category& errorCategory);

  const wchar_t* What() const override;
  zm::String Message() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;

  const zm::String& GetKind() const { return kind_; }
  const zm::String& GetMessageText() const { return message_; }
  const boost::system::error_code& GetError() const { return error_; }

 private:
  zm::String kind_;
  zm::String message_;
  boost::system::error_code error_;
};

class ptp_move_error : public ptp_error {
 public:
  using ptp_error::ptp_error;

  const wchar_t* What() const override;
  zm::AlertPtr Clone() const override;
};

// Reads like a move error; only the type tells the two apart.
class ptp_rename_error : public ptp_error {
 public:
  using ptp_error::ptp_error;

  const wchar_t* What() const override;
  zm::AlertPtr Clone() const override;
};
