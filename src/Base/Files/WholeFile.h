#pragma once
// Whole-file reading and writing, and the proof that a folder is writable.
// They do not retry; every failure is raised.

#include <string>

#include "Base/Text/String.h"

namespace zm::utils {

// The file's bytes. A missing or empty file, or a folder, raises "read file"
// with error 2; a failed open or read raises zm::SysException.
void ReadFileSafe(const wchar_t* path, std::string& bytes);

// Replaces the file with the bytes: they go to a temporary file beside it
// ("<name>.<8 hexadecimal digits>.temp", a name no other process makes),
// which is flushed and then renamed over the target, so a crash or a full
// disk leaves either the old file or the new one, never a part.
void WriteFileSafe(const wchar_t* path, const void* data, std::size_t size);

// Deletes the temporary files of path that writers killed while writing
// left beside it; those still being written stay. Never raises.
void RemoveLeftoverTempFiles(const wchar_t* path);

// Writes, reads back and deletes a probe "<folder>/.test_file.txt.<8
// hexadecimal digits>.temp" made exclusively, so concurrent probes of one
// folder never meet; raises zm::SysException at the first failing step,
// and leaves no probe behind on any path.
void SysTestFolder(const wchar_t* folder);

}  // namespace zm::utils
