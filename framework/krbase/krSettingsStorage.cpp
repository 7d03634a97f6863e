#include "krSettingsStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

std::function<void(const TSettingsLoadError&)> TSettingsStorage::OnLoadError;

QString TSettingsLoadError::Text() const
{
  if (Line > 0)
    return QStringLiteral("%1:%2:%3: %4").arg(FileName).arg(Line).arg(Column).arg(Reason);
  return QStringLiteral("%1: %2").arg(FileName, Reason);
}

TSettingsStorage::TSettingsStorage(const QString& rootName) : fRootName(rootName) { ResetDocument(); }

QString TSettingsStorage::FileName() const
{
  if (fFileName.isEmpty() || QDir::isAbsolutePath(fFileName) || !fManager || fManager->Folder().isEmpty())
    return fFileName;
  return QDir(fManager->Folder()).filePath(fFileName);
}

void TSettingsStorage::SetManager(TSettingsManager* manager)
{
  fManager = manager;
  if (fManager)
    Load();
}

void TSettingsStorage::ResetDocument()
{
  fDocument = QDomDocument();
  fDocument.appendChild(fDocument.createProcessingInstruction(QStringLiteral("xml"),
                                                              QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
  fDocument.appendChild(fDocument.createElement(fRootName));
}

QDomElement TSettingsStorage::DocumentElement()
{
  QDomElement root = fDocument.documentElement();
  if (root.isNull()) {
    root = fDocument.createElement(fRootName);
    fDocument.appendChild(root);
  }
  return root;
}

bool TSettingsStorage::Load()
{
  fLoadError = TSettingsLoadError();
  fBadFile = false;
  fModified = false;
  fBackupFileName.clear();
  ResetDocument();

  const QString name = FileName();
  if (name.isEmpty() || !QFileInfo::exists(name))
    return true;

  TSettingsLoadError error;
  error.FileName = name;
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) {
    error.Reason = file.errorString();
  } else {
    const QByteArray bytes = file.readAll();
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (doc.setContent(bytes, false, &message, &line, &column)) {
      fDocument = doc;
      return true;
    }
    error.Reason = message.isEmpty() ? QStringLiteral("not a well-formed XML document") : message;
    error.Line = line;
    error.Column = column;
  }
  fLoadError = error;
  fBadFile = true;
  qWarning("Settings file not loaded: %s", qPrintable(error.Text()));
  if (OnLoadError)
    OnLoadError(error);
  return false;
}

QString TSettingsStorage::MakeBackupName() const
{
  const QString base =
      FileName() + QLatin1Char('.') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
  QString candidate = base + QStringLiteral(".bad");
  for (int n = 1; QFileInfo::exists(candidate); ++n)
    candidate = base + QStringLiteral("-%1.bad").arg(n);
  return candidate;
}

bool TSettingsStorage::Save()
{
  const QString name = FileName();
  if (name.isEmpty())
    throw ESettingsError(QStringLiteral("Settings storage has no file name"));
  if (fBadFile) {
    if (!fModified)
      return false;
    if (QFileInfo::exists(name)) {
      const QString backup = MakeBackupName();
      if (!QFile::copy(name, backup))
        throw ESettingsError(
            QStringLiteral("Cannot keep a copy of the damaged settings file %1 as %2").arg(name, backup));
      fBackupFileName = backup;
    }
  }

  const QFileInfo info(name);
  if (!QDir().mkpath(info.absolutePath()))
    throw ESettingsError(QStringLiteral("Cannot create the folder of the settings file %1").arg(name));
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly))
    throw ESettingsError(QStringLiteral("Cannot write the settings file %1: %2").arg(name, file.errorString()));
  const QByteArray bytes = fDocument.toByteArray(2);
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw ESettingsError(QStringLiteral("Cannot write the settings file %1: %2").arg(name, reason));
  }
  if (!file.commit())
    throw ESettingsError(QStringLiteral("Cannot write the settings file %1: %2").arg(name, file.errorString()));
  fBadFile = false;
  fModified = false;
  fLoadError = TSettingsLoadError();
  return true;
}
