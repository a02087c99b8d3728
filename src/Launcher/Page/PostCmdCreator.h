#pragma once
// Turns a navigation of the page to the command pseudo-URL into a command
// record. The page submits a form: the command's name in the field "cmd",
// one field per argument, values percent-encoded UTF-8.

#include <cstdint>
#include <memory>

#include "Launcher/Page/PostCmd.h"

namespace zm::http {

class PostCmdCreator {
 public:
  virtual ~PostCmdCreator() = default;

  // The number of the named command; -1 when it is not one of ours.
  virtual std::int32_t GetCommandIndex(const wchar_t* name) const = 0;
  // The pseudo-URL that marks a command navigation.
  virtual const wchar_t* GetPrefix() const = 0;

  // Null when the URL does not begin with the prefix: the navigation is not
  // a command. body is the posted form, zero-terminated; null counts as empty.
  std::unique_ptr<PostCmd> Create(const wchar_t* url, const char* body) const;
};

}  // namespace zm::http
