#include "krReportsModule.h"

#include "krBaseMainForm.h"
#include "krErrors.h"

const QMetaObject* mdlReportsClass = &TmdlReports::staticMetaObject;
TmdlReports* mdlReports = nullptr;

bool EnableCcpRepo2SimpleClearing = false;
bool DisableDefaultReportNetting = false;

TmdlReports::TmdlReports(QObject* owner)
    : TmdlFormModule(owner, mdlReports, QStringLiteral("mdlReports"), QStringLiteral(":/forms/mdlReports.xml"))
{
}

TmdlReports* CreateReportsModule(QObject* owner)
{
  const QMetaObject* meta = mdlReportsClass ? mdlReportsClass : &TmdlReports::staticMetaObject;
  QObject* o = meta->newInstance(Q_ARG(QObject*, owner));
  auto* module = qobject_cast<TmdlReports*>(o);
  if (!module) {
    delete o;
    throw EKrError(
        QStringLiteral("The reports module class %1 cannot be created").arg(QLatin1String(meta->className())));
  }
  return module;
}

namespace {

// A column of the row, or the default when USTRADES lacks it.
QString Letter(const TKelRecord& row, const char* column, const QString& absent = QString())
{
  TKelTable* t = row.Table();
  if (!t || t->ColumnIndex(QLatin1String(column)) < 0)
    return absent;
  return row.AsString(QLatin1String(column));
}

}  // namespace

bool CanSendReportForUsTrade(const TKelRecord& row, bool urgent, bool complex, const TReportRuleContext& context)
{
  if (!row.IsValid())
    return false;
  const QString type = Letter(row, "TYPE");
  const QString side = Letter(row, "BUYSELL");
  // A member's complex report settles margin calls, and the buy legs of
  // central-counterparty REPO of instrument type 'Z'.
  if (complex && !context.Administrator)
    return type == QLatin1String("D") ||
           (type == QLatin1String("r") && side == QLatin1String("B") && context.InstrumentType == QLatin1String("Z"));
  if (type == QLatin1String("F")) {
    const bool hasTranType = row.Table()->ColumnIndex(QStringLiteral("TRANTYPE")) >= 0;
    if (!hasTranType || Letter(row, "TRANTYPE").trimmed() == QLatin1String("344"))
      return side == QLatin1String("S");
    return true;
  }
  if (type == QLatin1String("H"))
    return false;
  if (type == QLatin1String("h"))
    return urgent && EnableCcpRepo2SimpleClearing && Letter(row, "URGENCYFLAG").startsWith(QLatin1Char('Y'));
  return true;
}

bool CanSendReportForUsTrade(const TKelRecord& row, bool urgent, bool complex)
{
  TReportRuleContext context;
  if (TfmBaseMain* main = TfmBaseMain::MainForm()) {
    context.Administrator = main->IsAdministrator();
    if (row.IsValid())
      context.InstrumentType = main->GetInstrumentType(row);
  }
  return CanSendReportForUsTrade(row, urgent, complex, context);
}

bool CanSendReportForUsTrade(const TKelRecord& row)
{
  return CanSendReportForUsTrade(row, false, false) || CanSendReportForUsTrade(row, true, false) ||
         CanSendReportForUsTrade(row, false, true);
}
