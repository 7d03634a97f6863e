/*
 * Keeps what the terminal configures at start-up in globals and function-local statics, for
 * callers to write and read back. The export module is built on first use and lives until it is
 * freed explicitly.
 */
#include "krFrameworkServices.h"

#include "krActions.h"

#include <memory>

bool UseAlerts = false;
quint8 YRBTradeEngineID = 0;
bool UseRTDE = false;
qint32 DefaultCpFirmTypeMask = 0;
const QMetaObject* PluginManagerClass = nullptr;
const QMetaObject* SetupDialogClass = nullptr;
TmdlBaseResources* mdlBaseResources = nullptr;

namespace {
QString gVersion;
TmdlRtde* gRtde = nullptr;
}  // namespace

void SetApplicationVersion() { gVersion = QStringLiteral("1.0.0"); }

QString ApplicationVersion() { return gVersion; }

TmdlBaseResources::TmdlBaseResources(QObject* owner) : QObject(owner)
{
  setObjectName(QStringLiteral("mdlBaseResources"));
}

TmdlBaseResources::~TmdlBaseResources()
{
  // Only the instance the global points to clears it; destroying another leaves the pointer
  // intact. The constructor does not set it.
  if (mdlBaseResources == this)
    mdlBaseResources = nullptr;
}

void TmdlRtde::AddRTDEActions(const QList<TKelBrowseAction*>& actions)
{
  QStringList codes;
  // A null action is recorded as an empty code, keeping list positions aligned with the input.
  for (TKelBrowseAction* a : actions)
    codes << (a ? a->GetCode() : QString());
  Calls << codes;
}

TmdlRtde* mdlRTDE()
{
  if (!gRtde)
    gRtde = new TmdlRtde;
  return gRtde;
}

void FreeRTDE()
{
  // The next mdlRTDE() call builds a fresh object with empty Calls; pointers obtained earlier
  // dangle.
  delete gRtde;
  gRtde = nullptr;
}

QList<int>& MainImageAppends()
{
  static QList<int> list;
  return list;
}

QList<QPointer<TKelContextAction>>& MainStateActions()
{
  static QList<QPointer<TKelContextAction>> list;
  return list;
}
