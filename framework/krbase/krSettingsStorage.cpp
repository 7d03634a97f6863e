#include "krSettingsStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

std::function<void(const TSettingsLoadError&)> TSettingsStorage::OnLoadError;

namespace {

const QString kXmlDeclaration = QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"");

// Files are always written as UTF-8. Whatever a loaded file's declaration
// named (UTF-7, Latin-1, UTF-16) is replaced, so the written bytes and their
// declaration agree and the next load reads the same text.
void UseUtf8Declaration(QDomDocument& doc)
{
  const QDomNode first = doc.firstChild();
  const QDomProcessingInstruction declaration = doc.createProcessingInstruction(QStringLiteral("xml"), kXmlDeclaration);
  if (first.isProcessingInstruction() && first.toProcessingInstruction().target() == QLatin1String("xml"))
    doc.replaceChild(declaration, first);
  else
    doc.insertBefore(declaration, first);
}

// A character XML 1.0 cannot carry (controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF, unpaired surrogates). The reader lets some
// through in processing instructions and comments, but a file written with
// them no longer loads.
bool XmlCannotHold(const QString& text, qsizetype i)
{
  const char16_t c = text.at(i).unicode();
  if (c < 0x20)
    return c != 0x09 && c != 0x0A && c != 0x0D;
  if (c == 0xFFFE || c == 0xFFFF)
    return true;
  if (QChar::isHighSurrogate(c))
    return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
  if (QChar::isLowSurrogate(c))
    return i == 0 || !text.at(i - 1).isHighSurrogate();
  return false;
}

QString WithoutCharactersXmlCannotHold(const QString& text)
{
  qsizetype i = 0;
  while (i < text.size() && !XmlCannotHold(text, i))
    ++i;
  if (i == text.size())
    return text;
  QString out = text.left(i);
  for (; i < text.size(); ++i)
    if (!XmlCannotHold(text, i))
      out.append(text.at(i));
  return out;
}

// What a loaded document holds, made writable, so that saving it gives a file
// that loads to the same document.
void DropCharactersXmlCannotHold(QDomNode node)
{
  for (QDomNode n = node.firstChild(); !n.isNull(); n = n.nextSibling()) {
    if (n.isCharacterData()) {
      QDomCharacterData d = n.toCharacterData();
      const QString clean = WithoutCharactersXmlCannotHold(d.data());
      if (clean != d.data())
        d.setData(clean);
    } else if (n.isProcessingInstruction()) {
      QDomProcessingInstruction pi = n.toProcessingInstruction();
      const QString clean = WithoutCharactersXmlCannotHold(pi.data());
      if (clean != pi.data())
        pi.setData(clean);
    } else if (n.isElement()) {
      const QDomNamedNodeMap attributes = n.attributes();
      for (int i = 0; i < attributes.count(); ++i) {
        QDomAttr attr = attributes.item(i).toAttr();
        const QString clean = WithoutCharactersXmlCannotHold(attr.value());
        if (clean != attr.value())
          attr.setValue(clean);
      }
      DropCharactersXmlCannotHold(n);
    }
  }
}

}  // namespace

QString TSettingsLoadError::Text() const
{
  // One arg() call: a '%' in the file name or the reason is never read as a marker.
  const QString reason = Reason.isEmpty() ? QStringLiteral("the file was not taken") : Reason;
  if (Line > 0)
    return QStringLiteral("%1:%2:%3: %4").arg(FileName, QString::number(Line), QString::number(Column), reason);
  return QStringLiteral("%1: %2").arg(FileName, reason);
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
  fDocument.appendChild(fDocument.createProcessingInstruction(QStringLiteral("xml"), kXmlDeclaration));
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
    error.Reason = file.errorString().isEmpty() ? QStringLiteral("cannot be read") : file.errorString();
  } else {
    const QByteArray bytes = file.readAll();
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (doc.setContent(bytes, false, &message, &line, &column)) {
      UseUtf8Declaration(doc);
      DropCharactersXmlCannotHold(doc);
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
  UseUtf8Declaration(fDocument);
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
