#pragma once

// The reports action module: sent, received and all settlement reports.
// The main window creates it through the class reference mdlReportsClass
// (a Qt meta-object with an invokable (QObject* owner) constructor), which
// the currency package points at its own subclass at start-up.

#include "krModules.h"
#include "qwData.h"

#include <functional>

class TmdlReports;
extern TmdlReports* mdlReports;

class TmdlReports : public TmdlFormModule<TmdlReports>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlReports(QObject* owner = nullptr);

  // Whether a report can be sent for the unsettled trade, under the two
  // flags of the settlement-report rules. The rules belong to the report
  // dialogs; until they are installed no report is offered.
  static std::function<bool(const TKelRecord& row, bool first, bool second)> CanSendReport;
};

extern const QMetaObject* mdlReportsClass;

// Creates the module of mdlReportsClass owned by owner.
TmdlReports* CreateReportsModule(QObject* owner);

// True when a report can be sent for the unsettled-trade row with both flags
// off, only the first or only the second (tried in this order); false for no row.
bool CanSendReportForUsTrade(const TKelRecord& row);
