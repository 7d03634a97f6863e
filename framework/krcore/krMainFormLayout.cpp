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
#include <QScreen>

#include <algorithm>
#include <functional>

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

namespace {

// A package's sheet is drawn for one screen; where the room is smaller its windows are scaled into it, so that no
// window lies beyond the main window's area (edges that meet in the sheet still meet).
void FitSheetToRoom(TfmBaseMain* main, TLayoutSheet& sheet)
{
  QSize room = main->MdiArea()->viewport()->size();
  if (!main->isVisible() || room.width() < 100 || room.height() < 100) {
    const QScreen* screen = main->screen();
    if (!screen)
      return;
    room = screen->availableGeometry().size();
  }
  int right = 0, bottom = 0;
  for (const TLayoutWindow& w : sheet.Windows)
    if (!w.Geometry.isEmpty()) {
      right = std::max(right, w.Geometry.x() + w.Geometry.width());
      bottom = std::max(bottom, w.Geometry.y() + w.Geometry.height());
    }
  if (right <= room.width() && bottom <= room.height())
    return;
  const double sx = right > room.width() ? double(room.width()) / right : 1.0;
  const double sy = bottom > room.height() ? double(room.height()) / bottom : 1.0;
  for (TLayoutWindow& w : sheet.Windows) {
    if (w.Geometry.isEmpty())
      continue;
    const QRect g = w.Geometry;
    const int x = qRound(g.x() * sx), y = qRound(g.y() * sy);
    w.Geometry = QRect(x, y, qRound((g.x() + g.width()) * sx) - x, qRound((g.y() + g.height()) * sy) - y);
  }
}

// Reads the package's sheet `name` (shown as `secondName` when one is given) and hands it on; a sheet missing
// from the package is logged.
void WithPackageSheet(TfmBaseMain* main, const QString& package, const QString& name, const QString& secondName,
                      const std::function<void(TLayoutSheet&)>& use)
{
  const QString path = package + QLatin1Char('/') + name.toUpper();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    main->LogException(QStringLiteral("The layout sheet %1 is not in the package").arg(path));
    return;
  }
  Guarded([&] {
    TLayoutSheet sheet = ReadLayoutSheet(f.readAll(), name);
    if (!secondName.isEmpty())
      sheet.Name = secondName;
    sheet.MainGeometry = QRect();  // a package's sheet arranges windows, not the user's main window
    FitSheetToRoom(main, sheet);
    use(sheet);
  });
}

}  // namespace

int LoadPackageLayoutSheet(TfmBaseMain* main, const QString& package, const QString& name, const QString& secondName,
                           bool onRequest)
{
  if (!main || name.isEmpty())
    return 0;
  if (!onRequest &&
      (!main->MdiArea()->subWindowList().isEmpty() || (LayoutLoader(main) && LayoutLoader(main)->Pending())))
    return 0;
  int asked = 0;
  WithPackageSheet(main, package, name, secondName, [&](TLayoutSheet& sheet) { asked = OpenLayoutSheet(main, sheet); });
  return asked;
}

QString UserLayoutFile(const QString& user)
{
  TVexalSettingsManager* s = GetSettings();
  if (!s || user.isEmpty() || s->Folder().isEmpty())
    return QString();
  return QDir(s->Folder()).filePath(TVexalProfile::UserFolderName(user) + QStringLiteral("/layout.xml"));
}

int CloseUserLayout(TfmBaseMain* main)
{
  if (!main)
    return 0;
  delete LayoutLoader(main);
  main->setProperty(kUserProperty, QString());
  int closed = 0;
  for (QMdiSubWindow* w : main->MdiArea()->subWindowList()) {
    QPointer<QMdiSubWindow> window(w);
    w->close();
    // Gone now, not later: nothing may reach the session's rows through it once this returns.
    delete window.data();
    ++closed;
  }
  return closed;
}

int UpdatePackageLayoutSheet(TfmBaseMain* main, const QString& package, const QString& name, const QString& secondName)
{
  if (!main || name.isEmpty())
    return 0;
  int asked = 0;
  WithPackageSheet(main, package, name, secondName, [&](TLayoutSheet& sheet) {
    // A window counts as open when one of the same code holds the values of every parameter the sheet names for
    // it, or is still to come from the sheet opening now (the user's layout): that sheet goes on arranging its
    // windows and takes these too.
    TLayoutSheet open = CaptureLayoutSheet(main->MdiArea());
    TLayoutSheetLoader* loader = LayoutLoader(main);
    if (loader)
      open.Windows << loader->PendingWindows();
    auto sameParams = [](const TLayoutWindow& shown, const TLayoutWindow& wanted) {
      for (int i = 0; i < wanted.Params.Count(); ++i) {
        const TKelParam& p = wanted.Params[i];
        if (shown.Params.AsString(p.Name()) != p.AsString())
          return false;
      }
      return true;
    };
    QList<TLayoutWindow> missing;
    for (const TLayoutWindow& w : sheet.Windows) {
      const bool shown = std::any_of(open.Windows.cbegin(), open.Windows.cend(), [&](const TLayoutWindow& o) {
        return o.Code.compare(w.Code, Qt::CaseInsensitive) == 0 && sameParams(o, w);
      });
      if (!shown)
        missing << w;
    }
    sheet.Windows = missing;
    if (!sheet.Windows.isEmpty())
      asked = loader && loader->Pending() ? loader->Open(sheet) : OpenLayoutSheet(main, sheet);
  });
  return asked;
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
    return false;  // a lost connection's windows, resumed, stay (and load again)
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
