#pragma once
// How the install action reads the result of applying one diff: the classes
// of result codes, whether to try again or to skip the file, the text for
// its alerts, and its log lines for install and updater alerts. The library
// object comes in only as an argument.

#include "Base/Text/String.h"
#include "Engines/Keldiff/Keldiff.h"

class updater_alert;

namespace zm {

class Alert;

// Half-open ranges of result codes.
bool IsSomeFileError(int code);         // 100 to 199 ("IO error" included)
bool IsSourceFileError(int code);       // 200 to 299
bool IsDestinationFileError(int code);  // 300 to 399
bool IsDiffFileError(int code);         // 400 to 499
bool IsFileAccessError(int code);       // 100 to 499

// extension keeps its dot (".kelfc"); sourceExists was measured before the
// first try.
bool ShouldRetryDiff(const String& extension, bool sourceExists, int code);
// The one failure that stops the install: a file-access error on an
// existing source, for a real diff.
bool IsDiffFailureSkippable(const String& extension, bool sourceExists, int code);

String GetDiffErrorText(keldiff::keldiffInterface& library, const String& extension, int code);

// One error line each in the launcher's log: "apply bin-diffs. what: ..."
// for every alert the install action posts, the updater run's errors.
void LogInstallAlert(const Alert& alert);
void LogUpdaterAlert(const updater_alert& alert);

}  // namespace zm
