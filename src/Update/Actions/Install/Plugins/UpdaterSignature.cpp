/*
 * Checks a detached signature through OpenSSL's EVP interface. The key text is trimmed and
 * decoded, and both lengths are checked, before OpenSSL gets any of it. Every refusal goes through
 * one helper that returns false, so true is reached only after the final verification.
 */
#include "Update/Actions/Install/Plugins/UpdaterSignature.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The length test comes first, so hex[i + 1] stays in range. After a bad digit key holds only the
// bytes decoded so far, so use it only when the result is true.
bool ParseKey(const zm::String& hex, std::vector<unsigned char>& key) {
  if (hex.size() != kKeyBytes * 2) return false;
  key.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    // Two digits make one byte, the high one first: "af" gives 10 * 16 + 15 = 175.
    key.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

zm::String UpdaterSignatureName(const zm::String& pluginName) { return pluginName + L".sig"; }

bool VerifyUpdaterSignature(const std::string& data, const std::string& signature, const zm::String& publicKeyHex,
                            zm::String* reason) {
  // reason may be null, and it is left untouched on success.
  const auto refuse = [reason](const wchar_t* why) {
    if (reason) *reason = why;
    return false;
  };
  zm::String keyText = publicKeyHex;
  keyText.Trim(L" \t\r\n");
  if (keyText.empty()) return refuse(L"no updater publisher key is configured");
  std::vector<unsigned char> key;
  if (!ParseKey(keyText, key)) return refuse(L"the configured updater publisher key is malformed");
  if (signature.size() != kSignatureBytes) return refuse(L"the signature file is not an Ed25519 signature");

  const std::unique_ptr<EVP_PKEY, KeyFree> publicKey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!publicKey) return refuse(L"the configured updater publisher key is malformed");
  const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  // The digest type is null because Ed25519 does its own hashing and OpenSSL takes the whole
  // message in one call.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) {
    return refuse(L"the signature cannot be checked");
  }
  const int verified =
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // A mismatch gives 0 and other errors may give a negative value, so a plain test for non-zero
  // would accept failures.
  if (verified != 1) return refuse(L"the signature does not match the file");
  return true;
}
