#pragma once
// The records of one check, keyed by their place in the lists, with the
// byte counts the check and the repair keep of them, and the bodies of the
// integrity lists read into them.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Base/Threads/LockedCounter64.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityFileRecord.h"

using IntegrityRecords = std::map<std::uint32_t, std::unique_ptr<IntegrityFileRecord>>;

struct IntegritySizes {
  // Every listed file; from the repair on, what was damaged or missing.
  zm::utils::LockedCounter64 total;
  // Partial downloads an earlier run left, which the repair resumes.
  zm::utils::LockedCounter64 partial;
  // Files found or restored whole.
  zm::utils::LockedCounter64 valid;

  void Reset() {
    total.Set(0);
    partial.Set(0);
    valid.Set(0);
  }
};

// Adds a record for every usable line of the list that the request with
// this id brought, from the source of that request, and counts its size in
// total. A line naming a file already held, or a path that would lead out of
// the game folder, is logged and skipped.
void ReadIntegrityList(std::uint32_t requestId, const char* data, std::uint64_t size,
                       const std::vector<IntegrityListSource>& sources, IntegrityRecords& records,
                       zm::utils::LockedCounter64& total);
