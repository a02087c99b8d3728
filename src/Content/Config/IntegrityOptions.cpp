/*
 * Builds and takes apart option names whose pieces are joined by "_", and rewrites legacy names to
 * current ones. Parsing splits at every underscore and then checks the number of pieces and the
 * fixed words, so a part name that itself contains "_" can be built into an option but not parsed
 * back.
 */
#include "Content/Config/IntegrityOptions.h"

namespace zm::utils {
namespace {

// Adjacent separators give empty pieces.
std::vector<String> SplitAtUnderscores(const String& text) {
  // Starting with one piece means that text without a separator comes back whole, as a single
  // piece.
  std::vector<String> pieces(1);
  for (const wchar_t unit : text) {
    if (unit == L'_') {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(unit);
    }
  }
  return pieces;
}

}  // namespace

String MakeIntegrityOption(const String& part) { return String::Format(L"integrity_%s", part); }

String MakeIntegrityStartedOption(const String& part) { return String::Format(L"integrity_%s_started", part); }

String MakeSubchainKey(const String& chain, const String& part) {
  return String::Format(L"subchain_%s_%s", chain, part);
}

bool ParseIntegrityOption(const String& option, std::vector<String>& pieces) {
  // The mapping works on a copy, so the caller's option stays as it was.
  // "force_integrity_default_client" becomes "integrity_client" and then the pieces "integrity"
  // and "client".
  String mapped = option;
  MapLegacyIntegrityOption(mapped);
  pieces = SplitAtUnderscores(mapped);
  return pieces.size() == 2 && pieces[0] == L"integrity";
}

bool ParseIntegrityStartedOption(const String& option, std::vector<String>& pieces) {
  pieces = SplitAtUnderscores(option);
  // The count of three keeps the two kinds apart: "integrity_sd1_started" fails the plain test,
  // and "integrity_sd1" fails this one.
  return pieces.size() == 3 && pieces[0] == L"integrity" && pieces[2] == L"started";
}

bool IsIntegrityOption(const String& option) {
  std::vector<String> pieces;
  return ParseIntegrityOption(option, pieces);
}

bool IsIntegrityStartedOption(const String& option) {
  std::vector<String> pieces;
  return ParseIntegrityStartedOption(option, pieces);
}

// The whole set is compared, not its members: "client" becomes "f0" alone but "sd1" beside
// "hdcontent", and a set with any further name is left unchanged.
void MapLegacySupportedChains(std::set<String>& names) {
  if (names == std::set<String>{L"client"}) {
    names = {L"f0"};
  } else if (names == std::set<String>{L"client", L"hdcontent"}) {
    names = {L"sd1", L"hd1"};
  }
}

void MapLegacyContentName(String& name) {
  if (name == L"content" || name == L"client") {
    name = L"sd1";
  } else if (name == L"hdcontent") {
    name = L"hd1";
  }
}

void MapLegacyIntegrityOption(String& option) {
  if (option == L"integrity_default_client" || option == L"force_integrity_default_client") {
    option = MakeIntegrityOption(L"client");
  } else if (option == L"integrity_additional_client" || option == L"force_integrity_additional_client") {
    option = MakeIntegrityOption(L"hdcontent");
  }
}

}  // namespace zm::utils
