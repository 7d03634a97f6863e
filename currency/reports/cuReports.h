#pragma once

// The currency market's reports module.

#include "krReportsModule.h"

class TmdlReportsCur : public TmdlReports
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlReportsCur(QObject* owner = nullptr) : TmdlReports(owner) {}
};

namespace cuReports {
// Points mdlReportsClass at TmdlReportsCur.
void Initialization();
void Finalization();
}  // namespace cuReports
