/*
 * Turns the body of one integrity list into records. Each line is decoded, split into folder and
 * name, checked to stay inside the game folder, tied to the list's source by request id and
 * compared with the files already held. Only a line that passes all of this adds a record and its
 * size to the total; a refused one is logged and the reading goes on.
 */
#include "Update/Actions/Integrity/ListedFiles/IntegrityRecords.h"

#include <utility>

#include "Base/Files/RelativePath.h"
#include "Base/Log/Log.h"
#include "Platform/Text/Utf8.h"
#include "Update/Actions/Integrity/ListedFiles/FolderHash.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityList.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

void ReadIntegrityList(std::uint32_t requestId, const char* data, std::uint64_t size,
                       const std::vector<IntegrityListSource>& sources, IntegrityRecords& records,
                       zm::utils::LockedCounter64& total) {
  if (!data || size == 0) return;
  std::uint32_t next = static_cast<std::uint32_t>(records.size());
  // Folder and name of every record held: a list names each file once.
  std::map<std::pair<String, String>, const IntegrityFileRecord*> held;
  // Seeded with the records of lists read earlier, so a file named by two lists is caught as well
  // as one named twice in the same list.
  for (const auto& entry : records) held.emplace(std::make_pair(entry.second->folder, entry.second->name), entry.second.get());

  ForEachIntegrityListLine(data, static_cast<std::size_t>(size), [&](const IntegrityListLine& line) {
    auto record = std::make_unique<IntegrityFileRecord>();
    const String path(zm::unicode::DecodeUtf8Lenient(line.path.data(), line.path.size()));
    // Either separator counts, and the last one splits: "data\maps/a.pak" gives folder "data\maps"
    // and name "a.pak". "/a.pak" gives an empty folder and so lies at the top.
    const std::size_t separator = path.find_last_of(L"/\\");
    if (separator == String::npos) {
      record->name = path;
    } else {
      record->name = path.substr(separator + 1);
      record->listedFolder = path.substr(0, separator);
    }
    // A name that would lead out of the game folder is no list line.
    if (!record->listedFolder.empty() && !zm::utils::NormalizeRelativePath(record->listedFolder, record->folder)) {
      WriteLog(LOG_WARNING, String::Format(L"Unusable file name in integrity list: \"%s\"", path));
      return;
    }
    // The check above covers the folder alone; this one covers the name and the two joined.
    if (!record->GetGameRelativePath()) {
      WriteLog(LOG_WARNING, String::Format(L"Unusable file name in integrity list: \"%s\"", path));
      return;
    }
    record->index = next++;
    record->state = IntegrityFileRecord::LISTED;
    // Hashes the folder as listed, so a list that spells the folder differently also changes the
    // download's name, and earlier downloads are no longer found under it.
    record->uniqueName = FormatFolderHash(record->listedFolder) + record->name;
    record->size = line.size;
    record->checksum = line.checksum;
    // Otherwise available stays unset, meaning not yet known.
    if (line.missing) record->available = false;

    const IntegrityListSource* source = nullptr;
    for (const IntegrityListSource& candidate : sources) {
      if (candidate.requestId == requestId) {
        source = &candidate;
        break;
      }
    }
    // Without a source prefix no download URL could be built, so the line is dropped.
    if (!source || source->prefix.empty()) {
      WriteLog(LOG_ERROR, String::Format(L"Can't find http request for id = %u", requestId));
      return;
    }
    record->listSource = source->prefix;
    // The key takes the normalized folder, not the listed spelling.
    const auto key = std::make_pair(record->folder, record->name);
    const auto found = held.find(key);
    // The record held first stays; the later line changes neither it nor the total.
    if (found != held.end()) {
      WriteLog(LOG_ERROR, String::Format(L"Found duplicate: file=\"%s\", crc1=%.0f, crc2=%.0f", record->name,
                                         static_cast<double>(record->checksum),
                                         static_cast<double>(found->second->checksum)));
      return;
    }
    total.Add(record->size);
    held.emplace(key, record.get());
    const std::uint32_t index = record->index;
    records[index] = std::move(record);
  });
}
