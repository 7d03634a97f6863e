#include "krSettingsStorage.h"
#include "krXmlDepth.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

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
// carriage return, U+FFFE, U+FFFF, unpaired surrogates). Qt's reader lets them
// through in the target of a processing instruction, but a file written with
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

// A lone surrogate is what a damaged encoding (UTF-7 among them) decodes to:
// it stands for a character that was there, so it becomes U+FFFD, the
// replacement character; the other characters are dropped.
QString WithoutCharactersXmlCannotHold(const QString& text)
{
  QString out;
  bool changed = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (!XmlCannotHold(text, i)) {
      out.append(c);
      continue;
    }
    changed = true;
    if (c.isSurrogate())
      out.append(QChar::ReplacementCharacter);
  }
  return changed ? out : text;
}

// One node made writable: its text, data or attribute values.
void DropCharactersXmlCannotHoldIn(QDomNode n)
{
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
  }
}

bool HasCharacterXmlCannotHold(const QString& text)
{
  for (qsizetype i = 0; i < text.size(); ++i)
    if (XmlCannotHold(text, i))
      return true;
  return false;
}

// Qt's reader takes a target up to "?>" that its own reader refuses once the
// writer puts a space after it ("x~"): only a target that reads back as
// written is a name a file can carry.
bool TargetReadsBack(const QString& target)
{
  if (target == QLatin1String("xml"))
    return true;  // the declaration, written by the storage itself
  QXmlStreamReader reader(QStringLiteral("<?") + target + QStringLiteral(" ?><r/>"));
  while (!reader.atEnd())
    reader.readNext();
  return !reader.hasError();
}

// The writer ends every processing instruction with a line break; a text right
// after one would gain a break at each save, so the break is taken for the
// writer's own and dropped at load.
void DropWritersBreakAfterInstruction(QDomNode n)
{
  if (!n.isText() || n.isCDATASection() || !n.previousSibling().isProcessingInstruction())
    return;
  QDomText text = n.toText();
  if (text.data().startsWith(QLatin1Char('\n')))
    text.setData(text.data().mid(1));
}

// What a loaded document holds, made writable, so that saving it gives a file
// that loads to the same document and saves to the same bytes: bad characters
// leave texts and values, a processing instruction whose target holds one or
// does not read back (a name cannot be mended) goes, and a text after an
// instruction loses the writer's line break. The walk keeps no stack of its own.
void DropCharactersXmlCannotHold(const QDomNode& root)
{
  QList<QDomNode> unwritable;
  QDomNode n = root.firstChild();
  while (!n.isNull()) {
    if (n.isProcessingInstruction() && (HasCharacterXmlCannotHold(n.toProcessingInstruction().target()) ||
                                        !TargetReadsBack(n.toProcessingInstruction().target())))
      unwritable.append(n);
    DropCharactersXmlCannotHoldIn(n);
    DropWritersBreakAfterInstruction(n);
    if (n.isElement() && n.hasChildNodes()) {
      n = n.firstChild();
      continue;
    }
    while (n != root && n.nextSibling().isNull())
      n = n.parentNode();
    if (n == root)
      break;
    n = n.nextSibling();
  }
  for (QDomNode& bad : unwritable)
    bad.parentNode().removeChild(bad);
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
    if (XmlNestsTooDeep(bytes, kMaxXmlDepth, &line, &column)) {
      message = QStringLiteral("elements nested more than %1 levels deep").arg(kMaxXmlDepth);
    } else if (doc.setContent(bytes, false, &message, &line, &column)) {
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
