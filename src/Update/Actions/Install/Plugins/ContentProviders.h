#pragma once
// The content providers an updater plug-in of interface version 3 or later
// receives: through them it reads the chains this installation offers and
// the chain and auto-update choices, and changes the preferred chain or the
// auto-update type. Every change goes into the configuration and is saved
// at once; a chain change becomes the pending preferred chain.
//
// The providers hold no lock of their own: a plug-in calls them from one
// thread at a time. Configuration access goes through its locked accessor.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Update/Actions/Install/Plugins/UpdaterPluginAbi.h"

// Content version 1, for plug-ins of interface version 3 without
// Updater_Content2.
class ContentProvider final : public IContentTypeProvider {
 public:
  std::shared_ptr<CONTENT_TYPES> GetContentTypes() override;
  void SetContentType(const std::string& name) override;
};

// Content version 2.
class ContentProvider2 final : public IContentTypeProvider2 {
 public:
  ContentProvider2();
  ~ContentProvider2();
  ContentProvider2(const ContentProvider2&) = delete;
  ContentProvider2& operator=(const ContentProvider2&) = delete;

  // Frees the table handed out before and hands out a new one.
  CONTENT_TYPES2* GetContentTypes() override;
  void SetContentType(const char* name) override;

 private:
  struct Table;
  std::unique_ptr<Table> table_;
};

// Content version 3: getters and setters by number.
class ContentProvider3 final : public IContentTypeProvider3 {
 public:
  // Only content version 1 is known.
  bool Init(std::int32_t version) override;
  // Null for an unknown id. The text stays valid until the next Get of the
  // same id.
  const UpdaterChar* Get(std::int32_t id) override;
  bool Set(std::int32_t id, const UpdaterChar* value) override;

 private:
  std::vector<std::function<bool(const zm::String&)>> setters_;
  std::vector<std::function<zm::String()>> getters_;
  std::vector<std::u16string> answers_;
  std::int32_t version_ = 0;
};

// The chain choice of content versions 1 and 2: a UTF-8 chain name, legacy
// names mapped, becomes the pending preferred chain and the configuration
// is saved. An unknown name is logged and ignored by the content model.
void SetPreferredChainFromUpdater(const std::string& name);

// Makes the first available chain of the target the pending preferred
// chain and saves; false (logged) when no chain has that target or the
// change fails. Nothing is rolled back.
bool SetDesiredChain(const zm::String& target);

// A decimal auto-update type 0 to 3: stored, the option shown, saved.
// Anything else, or a failed save, gives false with the configuration as
// it was.
bool SetAutoUpdateTypeFromUpdater(const zm::String& text);
