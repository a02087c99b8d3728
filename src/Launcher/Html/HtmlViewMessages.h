#pragma once
// The registered messages of the HTML view and its host window. Every module
// that includes this header registers them by name during static
// initialisation; one name gives one number everywhere in the process.
//
//   WM_USER_DOCUMENT_COMPLETE  wparam 0, lparam 0: a page document other than
//                              "about:blank" has loaded and been measured.
//   WM_USER_ON_POST_CMD        wparam: a new zm::http::PostCmd, deleted by
//                              the receiver; lparam 0.
//   WM_USER_ON_REDIRECT        wparam: a new zm::String holding a URL for the
//                              system browser, deleted by the receiver; lparam 0.
//   WM_TASKBAR_BUTTON_CREATED  "TaskbarButtonCreated": the desktop made the
//                              window's taskbar button.

#include <cstdint>

#include "Platform/Messages/MessageIds.h"

inline const std::uint32_t WM_USER_DOCUMENT_COMPLETE = ::zm::platform::RegisterMessageId(L"WM_USER_DOCUMENT_COMPLETE");
inline const std::uint32_t WM_USER_ON_POST_CMD = ::zm::platform::RegisterMessageId(L"WM_USER_ON_POST_CMD");
inline const std::uint32_t WM_USER_ON_REDIRECT = ::zm::platform::RegisterMessageId(L"WM_USER_ON_REDIRECT");
inline const std::uint32_t WM_TASKBAR_BUTTON_CREATED = ::zm::platform::RegisterMessageId(L"TaskbarButtonCreated");

// The desktop's window commands keep their Windows numbers.
constexpr std::uint32_t kSysCommandMessage = 0x0112;
constexpr std::uintptr_t kScMinimize = 0xF020;
constexpr std::uintptr_t kScClose = 0xF060;
constexpr std::uintptr_t kScRestore = 0xF120;
// The screen changed (WM_DISPLAYCHANGE); wparam and lparam 0.
constexpr std::uint32_t kDisplayChangeMessage = 0x007E;
