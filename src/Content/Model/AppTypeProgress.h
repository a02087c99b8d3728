#pragma once
// Which application type the completed parts of the selected chain give:
// the part that gives it, whether a part or the whole chain is ready, and
// how far the installed versions carry an application type found in
// app_type.xml.

#include "Base/Text/String.h"
#include "Content/Model/ChainSelection.h"
#include "Content/Model/ContentEnvironment.h"
#include "Content/Model/PartProgress.h"

namespace zm::content {

class AppTypeProgress {
 public:
  // Without an environment no integrity check waits and no version is known.
  AppTypeProgress(const ChainSelection& selection, const PartProgress& progress,
                  const ContentEnvironment* environment)
      : selection_(selection), progress_(progress), environment_(environment) {}

  // The first part of the selected chain whose effective type is the value.
  String FindPartByAppType(const String& appType) const;
  // In the selected chain, and this part and all before it completed
  // without a waiting integrity check.
  bool IsPartReady(const String& part) const;
  bool IsChainCompleted() const;
  // The last part of a type of its own among the ready ones at the start.
  String GetLastAppTypePart() const;
  // The type of that part; the initial type when there is none.
  String GetAppTypeToSave(const String& initialType) const;
  // The last part of a type of its own, up to the last one that gives the
  // active type, that an installed version and no waiting integrity check
  // justify; -1 when none does.
  int FindJustifiedPart(const String& activeType) const;

 private:
  bool IsIntegrityRequested(const String& part) const;

  const ChainSelection& selection_;
  const PartProgress& progress_;
  const ContentEnvironment* environment_;
};

}  // namespace zm::content
