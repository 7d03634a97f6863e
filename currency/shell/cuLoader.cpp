#include "cuLoader.h"

#include "cuMainForm.h"
#include "cuSettings.h"
#include "krBaseMainForm.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krFrameworkServices.h"

#include <QApplication>
#include <QTimer>
#include <QtDebug>

namespace cuLoader {

std::function<bool(quintptr)> StartPermission;
std::function<TfmMain*()> MainFormFactory;

TfmMain* CreateMainForm()
{
  auto* form = new TfmMain;
  // Set before form creation runs, so whatever runs during it finds the window in fmMain; a window that
  // fails is deleted, and its destructor clears fmMain again.
  fmMain = form;
  try {
    form->FormCreate(form);
  } catch (...) {
    delete form;
    throw;
  }
  return form;
}

int QuitAfterMs()
{
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("KR_QUIT_AFTER_MS", &ok);
  return ok && ms > 0 ? ms : 0;
}

// The connections of config.xml; a file without any offers the default one
// (the embedded demo market).
static void LoadGlobalSettings()
{
  TCXSettingsManager* settings = Settings();
  if (!settings)
    return;
  TTEGlobals* globals = settings->GetGlobals();
  globals->Load();
  if (TVexalConnections* list = globals->GetBaseConnections(); list && list->Count() == 0)
    list->InitDefaultConnectionItem();
}

static void Report(const QString& message)
{
  qCritical().noquote() << "VexalInitialize:" << message;
  MessageDlg(nullptr, message, mtError, {mrOk});
}

void Initialization() {}
void Finalization()
{
  StartPermission = {};
  MainFormFactory = {};
}

}  // namespace cuLoader

extern "C" bool VexalInitialize(quintptr window, const char* title, const char* interfaceId, const char* helpFile,
                                const char* roles)
{
  const QString titleText = QString::fromUtf8(title ? title : "");
  const QString iface = QString::fromUtf8(interfaceId ? interfaceId : "");
  bool started = false;
  const bool ran = Guarded(
      "VexalInitialize",
      [&] {
        const bool trov = titleText.contains(QLatin1String("Trov"), Qt::CaseSensitive);
        InterfaceID = iface;
        if (iface == QLatin1String("IFC_TradeXX"))
          SoftwareID = trov ? QStringLiteral("11") : QStringLiteral("01");
        if (iface == QLatin1String("IFC_Analytic"))
          SoftwareID = trov ? QStringLiteral("12") : QStringLiteral("02");
        if (iface == QLatin1String("IFC_TradeXXR"))
          SoftwareID = trov ? QStringLiteral("13") : QStringLiteral("03");
        if (iface != QLatin1String("IFC_TradeXXR"))
          RiskIfaceID = QStringLiteral("IFC_TradeXXR");
        AllowedUserRoles = QString::fromUtf8(roles ? roles : "");

        TfmMain::UnitInitialization();

        // The name only: a display name would be appended once more to every
        // window title, which already starts with it.
        QCoreApplication::setApplicationName(titleText);
        qApp->setProperty("HelpFile", QString::fromUtf8(helpFile ? helpFile : ""));

        const bool allowed =
            cuLoader::StartPermission ? cuLoader::StartPermission(window) : AllowApplicationStart(window);
        if (!allowed)
          return;

        mdlBaseResources = new TmdlBaseResources(qApp);
        cuLoader::LoadGlobalSettings();
        fmMain = cuLoader::MainFormFactory ? cuLoader::MainFormFactory() : cuLoader::CreateMainForm();
        // The resources are the package's window's: a later start in this process makes its own.
        mdlBaseResources->setParent(fmMain);
        fmMain->show();
        // A settings file that could not be read is told once the window is up.
        QTimer::singleShot(0, fmMain, [] {
          if (fmMain)
            fmMain->ReportSettingsLoadErrors();
        });
        if (const int ms = cuLoader::QuitAfterMs())
          QTimer::singleShot(ms, fmMain, [] {
            if (fmMain)
              fmMain->close();
          });
        started = true;
      },
      [](const char*, const std::exception* e, const QString& message) {
        cuLoader::Report(e ? message : QStringLiteral("unknown failure while the terminal was starting"));
      });
  if (ran)
    return started;  // refused to start: nothing was made
  delete mdlBaseResources;
  mdlBaseResources = nullptr;
  return false;
}

extern "C" void VexalRun()
{
  if (!fmMain)
    return;
  QApplication::exec();
  // The window frees its modules, storage and calculators before the package unloads.
  delete fmMain;
}
