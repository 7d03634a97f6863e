#pragma once

// The reports action module: sent, received and all settlement reports.
// The main window creates it through the class reference mdlReportsClass
// (a Qt meta-object with an invokable (QObject* owner) constructor), which
// the currency package points at its own subclass at start-up.

#include "krModules.h"
#include "qwData.h"

class TmdlReports;
extern TmdlReports* mdlReports;

class TmdlReports : public TmdlFormModule<TmdlReports>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlReports(QObject* owner = nullptr);
};

// Off in the terminal; kept for markets that settle the second leg of central-counterparty REPO simply.
extern bool EnableCcpRepo2SimpleClearing;
// Set: the report dialog starts in ordinary-report mode whether or not a counterparty is given.
extern bool DisableDefaultReportNetting;

// What the report rule asks of the session: whether the user is an
// administrator, and the instrument type of the row's security.
struct TReportRuleContext
{
  bool Administrator = false;
  QString InstrumentType;
};

// Whether a report of the kind (urgent, complex) may be entered for one
// USTRADES row; false for no row.
bool CanSendReportForUsTrade(const TKelRecord& row, bool urgent, bool complex, const TReportRuleContext& context);
// The same, asking the running main window (no main window: a member, no instrument type).
bool CanSendReportForUsTrade(const TKelRecord& row, bool urgent, bool complex);

extern const QMetaObject* mdlReportsClass;

// Creates the module of mdlReportsClass owned by owner.
TmdlReports* CreateReportsModule(QObject* owner);

// True when an ordinary, an urgent or a complex report (tried in this order)
// may be entered for the row; false for no row.
bool CanSendReportForUsTrade(const TKelRecord& row);
