#pragma once
// The two functions of the rsync-style engine's library ("librsync.dll"),
// as the engine looks them up by name. Paths are null-terminated wide texts;
// the progress counter grows while the call runs and the call stops when the
// cancel flag holds 1. Results are codes of the diff library's table.

extern "C" {

using RsyncApplyPatch = int (*)(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int* progress,
                                int* cancel);
using RsyncMakePatch = int (*)(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                               const wchar_t* signature, int blockLength, int strongLength, int* progress,
                               int* cancel);
}
