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

int TfmBaseMain::OpenLayoutSheet(const TLayoutSheet& sheet)
{
  delete fLayoutLoader;  // a new sheet takes over the arranging of windows still to come
  fLayoutLoader = new TLayoutSheetLoader(
      MdiArea(), [this](const QString& code) { return qobject_cast<TKelBrowseAction*>(FindAction(code)); },
      TKelActionEnvironment::BrowseOpener(), this);
  return fLayoutLoader->Open(sheet);
}

TLayoutSheetLoader* TfmBaseMain::LayoutLoader() const { return fLayoutLoader; }

QString TfmBaseMain::UserLayoutFile(const QString& user) const
{
  TVexalSettingsManager* s = GetSettings();
  if (!s || user.isEmpty() || s->Folder().isEmpty())
    return QString();
  return QDir(s->Folder()).filePath(TVexalProfile::UserFolderName(user) + QStringLiteral("/layout.xml"));
}

bool TfmBaseMain::SaveUserLayout()
{
  const QString file = UserLayoutFile(fLayoutUser);
  if (file.isEmpty() || fBadLayoutFiles.contains(file))
    return false;
  TLayoutSheet sheet = CaptureLayoutSheet(MdiArea());
  sheet.Name = fLayoutUser;
  sheet.MainMaximized = isMaximized();
  sheet.MainGeometry = sheet.MainMaximized ? normalGeometry() : geometry();
  QDir().mkpath(QFileInfo(file).path());
  QSaveFile out(file);
  const QByteArray bytes = WriteLayoutSheet(sheet);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    qWarning("Layout not saved to %s: %s", qPrintable(file), qPrintable(out.errorString()));
    return false;
  }
  return true;
}

bool TfmBaseMain::RestoreUserLayout()
{
  fLayoutUser = SessionValue(QStringLiteral("USERID")).toString();
  const QString file = UserLayoutFile(fLayoutUser);
  if (file.isEmpty() || fBadLayoutFiles.contains(file) || !QFileInfo::exists(file))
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
    fBadLayoutFiles << file;
    MessageDlg(this,
               QStringLiteral("The layout of the windows was not loaded (%1). The file is kept as it is.").arg(error),
               mtWarning, {mrOk});
    return false;
  }
  if (!sheet.MainGeometry.isEmpty()) {
    setGeometry(sheet.MainGeometry);
    if (sheet.MainMaximized)
      showMaximized();
  }
  OpenLayoutSheet(sheet);
  return true;
}
