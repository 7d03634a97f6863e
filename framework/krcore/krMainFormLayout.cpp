// The main window's layout sheets: a package's sheet opened on request or at a
// user's first session, and the user's own layout kept across runs.

#include "krActions.h"
#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krErrors.h"
#include "krLayoutSheet.h"
#include "krSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSaveFile>

namespace {

constexpr char kLoaderName[] = "LayoutSheetLoader";
constexpr char kUserProperty[] = "krLayoutUser";  // whose layout the windows are

// Files told as unreadable in this run: never told again, never written over.
QStringList& BadLayoutFiles()
{
  static QStringList files;
  return files;
}

}  // namespace

int OpenLayoutSheet(TfmBaseMain* main, const TLayoutSheet& sheet)
{
  if (!main)
    return 0;
  delete LayoutLoader(main);  // a new sheet takes over arranging the windows still to come
  auto* loader = new TLayoutSheetLoader(
      main->MdiArea(), [main](const QString& code) { return main->FindAction(code); },
      TKelActionEnvironment::BrowseOpener(), main);
  loader->setObjectName(QLatin1String(kLoaderName));
  return loader->Open(sheet);
}

TLayoutSheetLoader* LayoutLoader(const TfmBaseMain* main)
{
  return main ? main->findChild<TLayoutSheetLoader*>(QLatin1String(kLoaderName), Qt::FindDirectChildrenOnly) : nullptr;
}

int LoadPackageLayoutSheet(TfmBaseMain* main, const QString& package, const QString& name, const QString& secondName,
                           bool onRequest)
{
  if (!main || name.isEmpty())
    return 0;
  if (!onRequest && !main->MdiArea()->subWindowList().isEmpty())
    return 0;
  const QString path = package + QLatin1Char('/') + name.toUpper();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    main->LogException(QStringLiteral("The layout sheet %1 is not in the package").arg(path));
    return 0;
  }
  int asked = 0;
  Guarded([&] {
    TLayoutSheet sheet = ReadLayoutSheet(f.readAll(), name);
    if (!secondName.isEmpty())
      sheet.Name = secondName;
    sheet.MainGeometry = QRect();  // a package's sheet arranges windows, not the user's main window
    asked = OpenLayoutSheet(main, sheet);
  });
  return asked;
}

QString UserLayoutFile(const QString& user)
{
  TVexalSettingsManager* s = GetSettings();
  if (!s || user.isEmpty() || s->Folder().isEmpty())
    return QString();
  return QDir(s->Folder()).filePath(TVexalProfile::UserFolderName(user) + QStringLiteral("/layout.xml"));
}

bool SaveUserLayout(TfmBaseMain* main)
{
  const QString user = main ? main->property(kUserProperty).toString() : QString();
  const QString file = UserLayoutFile(user);
  if (file.isEmpty() || BadLayoutFiles().contains(file))
    return false;
  TLayoutSheet sheet = CaptureLayoutSheet(main->MdiArea());
  sheet.Name = user;
  sheet.MainMaximized = main->isMaximized();
  sheet.MainGeometry = sheet.MainMaximized ? main->normalGeometry() : main->geometry();
  QDir().mkpath(QFileInfo(file).path());
  QSaveFile out(file);
  const QByteArray bytes = WriteLayoutSheet(sheet);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    qWarning("Layout not saved to %s: %s", qPrintable(file), qPrintable(out.errorString()));
    return false;
  }
  return true;
}

bool RestoreUserLayout(TfmBaseMain* main)
{
  if (!main)
    return false;
  const QString user = main->SessionValue(QStringLiteral("USERID")).toString();
  main->setProperty(kUserProperty, user);
  if (!main->MdiArea()->subWindowList().isEmpty())
    return false;  // over a user change the open windows stay (and load again)
  const QString file = UserLayoutFile(user);
  if (file.isEmpty() || BadLayoutFiles().contains(file) || !QFileInfo::exists(file))
    return false;
  QFile in(file);
  TLayoutSheet sheet;
  QString error;
  if (!in.open(QIODevice::ReadOnly)) {
    error = in.errorString();
  } else {
    try {
      sheet = ReadLayoutSheet(in.readAll(), file);
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
  }
  if (!error.isEmpty()) {
    BadLayoutFiles() << file;
    MessageDlg(main,
               QStringLiteral("The layout of the windows was not loaded (%1). The file is kept as it is.").arg(error),
               mtWarning, {mrOk});
    return false;
  }
  if (!sheet.MainGeometry.isEmpty()) {
    main->setGeometry(sheet.MainGeometry);
    if (sheet.MainMaximized)
      main->showMaximized();
  }
  OpenLayoutSheet(main, sheet);
  return true;
}
