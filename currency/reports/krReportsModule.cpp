#include "krReportsModule.h"

#include "krErrors.h"

const QMetaObject* mdlReportsClass = &TmdlReports::staticMetaObject;
TmdlReports* mdlReports = nullptr;

std::function<bool(const TKelRecord&, bool, bool)> TmdlReports::CanSendReport;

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

bool CanSendReportForUsTrade(const TKelRecord& row)
{
  if (!row.IsValid() || !TmdlReports::CanSendReport)
    return false;
  return TmdlReports::CanSendReport(row, false, false) || TmdlReports::CanSendReport(row, true, false) ||
         TmdlReports::CanSendReport(row, false, true);
}
