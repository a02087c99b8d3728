#pragma once
// Updater plug-ins arrive with the patches, so they are code from the
// network: one runs only when the detached signature beside it verifies
// against the publisher's key from the configuration. The signature is
// Ed25519 over the plug-in file's bytes, 64 raw bytes in "<file>.sig"; the
// key is the 32-byte Ed25519 public key written as 64 hexadecimal digits.

#include <string>

#include "Base/Text/String.h"

// The signature file of a plug-in file name.
zm::String UpdaterSignatureName(const zm::String& pluginName);

// True when signature is a valid Ed25519 signature of data under the key.
// An empty or malformed key trusts nothing. On false, reason says why.
bool VerifyUpdaterSignature(const std::string& data, const std::string& signature, const zm::String& publicKeyHex,
                            zm::String* reason);
