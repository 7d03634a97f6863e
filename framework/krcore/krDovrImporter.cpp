#include "krDovrImporter.h"

#include "krDialogService.h"
#include "krErrors.h"
#include "qwData.h"
#include "qwFixed.h"
#include "qwVariant.h"

#include <QFile>
#include <QRegularExpression>

#include <exception>

QStringList SplitSeparatedLine(const QString& line, QChar separator, bool* ok)
{
  QStringList out;
  QString cur;
  bool quoted = false;
  bool wasQuoted = false;
  for (int i = 0; i < line.size(); ++i) {
    const QChar ch = line.at(i);
    if (quoted) {
      if (ch == QLatin1Char('"')) {
        if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
          cur += ch;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cur += ch;
      }
    } else if (ch == QLatin1Char('"') && cur.trimmed().isEmpty() && !wasQuoted) {
      cur.clear();
      quoted = wasQuoted = true;
    } else if (ch == separator) {
      out << (wasQuoted ? cur : cur.trimmed());
      cur.clear();
      wasQuoted = false;
    } else {
      cur += ch;
    }
  }
  out << (wasQuoted ? cur : cur.trimmed());
  if (ok)
    *ok = !quoted;
  return out;
}

TKelDovrImporter::TKelDovrImporter(TKelTable* table) : fTable(table) {}

bool TKelDovrImporter::Fail(QWidget* parent, const QString& caption, const QString& reason)
{
  fError = reason;
  if (fTable)
    fTable->Empty();
  MessageDlg(parent, QStringLiteral("Cannot load %1: %2").arg(caption, reason), mtError, {mrOk});
  return false;
}

bool TKelDovrImporter::LoadFromFile(QWidget* parent, const QString& fileName, const QString& caption, int, int,
                                    unsigned, IKelTextImporter* importer)
{
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    return Fail(parent, caption, QStringLiteral("%1: %2").arg(fileName, f.errorString()));
  const QByteArray bytes = f.readAll();
  QString text = QString::fromUtf8(bytes);
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  return LoadFromText(parent, text, caption, importer);
}

namespace {
// The value of a field for a column; false when it is no value of its type.
bool ConvertField(const TKelColumn* c, const QString& text, QVariant& value)
{
  if (text.isEmpty()) {
    value = QVariant();
    return true;
  }
  switch (c->DataType()) {
    case dtString:
    case dtChar:
    case dtMemo:
      if (c->Length() > 0 && text.size() > c->Length())
        return false;
      value = text;
      return true;
    case dtFixed:
    case dtCurrency:
    case dtBCD: {
      bool ok = false;
      text.toDouble(&ok);  // the fixed parser is lenient; insist on a number first
      if (!ok)
        return false;
      try {
        value = FixedToVar(StrToFixed(text));
      } catch (const std::exception&) {
        return false;
      }
      return true;
    }
    case dtFloat: {
      bool ok = false;
      const double d = text.toDouble(&ok);
      value = d;
      return ok;
    }
    case dtSmallint:
    case dtInteger:
    case dtLargeint:
    case dtWord:
    case dtByte:
    case dtLongWord: {
      bool ok = false;
      const qlonglong n = text.toLongLong(&ok);
      value = n;
      return ok;
    }
    default:
      value = text;
      return true;
  }
}
}  // namespace

bool TKelDovrImporter::LoadFromText(QWidget* parent, const QString& text, const QString& caption,
                                    IKelTextImporter* importer)
{
  fError.clear();
  if (!fTable)
    return Fail(parent, caption, QStringLiteral("no table"));
  QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
    lines.removeLast();
  if (importer)
    importer->BeforeLoading(lines);
  if (lines.isEmpty())
    return Fail(parent, caption, QStringLiteral("the file is empty"));

  const QString& head = lines.first();
  const QChar sep = head.contains(QLatin1Char('\t'))  ? QLatin1Char('\t')
                    : head.contains(QLatin1Char(';')) ? QLatin1Char(';')
                                                      : QLatin1Char(',');
  const QStringList names = SplitSeparatedLine(head, sep);
  QList<TKelColumn*> cols;
  for (const QString& n : names) {
    TKelColumn* c = fTable->FindColumn(n);
    if (!c || c->IsComputed() || c->IsLookupField())
      return Fail(parent, caption, QStringLiteral("line 1: unknown column \"%1\"").arg(n));
    if (cols.contains(c))
      return Fail(parent, caption, QStringLiteral("line 1: column \"%1\" given twice").arg(n));
    cols << c;
  }
  for (int k : fTable->KeyColumns())
    if (!cols.contains(fTable->Column(k)))
      return Fail(parent, caption, QStringLiteral("line 1: key column \"%1\" missing").arg(fTable->Column(k)->Name()));
  for (int i = 0; i < fTable->ColumnCount(); ++i) {
    TKelColumn* c = fTable->Column(i);
    if (!cols.contains(c) && !c->IsComputed() && !c->IsLookupField() && importer && !importer->NullsAllowed(c))
      return Fail(parent, caption, QStringLiteral("line 1: column \"%1\" missing").arg(c->Name()));
  }

  fTable->Empty();
  TKelFreezeGuard freeze(fTable);
  for (int li = 1; li < lines.size(); ++li) {
    const QString where = QStringLiteral("line %1").arg(li + 1);
    if (lines[li].trimmed().isEmpty())
      continue;
    bool ok = true;
    const QStringList fields = SplitSeparatedLine(lines[li], sep, &ok);
    if (!ok || fields.size() != cols.size())
      return Fail(parent, caption,
                  QStringLiteral("%1: %2 fields, %3 expected").arg(where).arg(fields.size()).arg(cols.size()));
    QVariantList key;
    QVector<QVariant> values(cols.size());
    for (int i = 0; i < cols.size(); ++i) {
      if (fields[i].isEmpty() && importer && !importer->NullsAllowed(cols[i]))
        return Fail(parent, caption, QStringLiteral("%1: no value of \"%2\"").arg(where, cols[i]->Caption()));
      if (!ConvertField(cols[i], fields[i], values[i]))
        return Fail(parent, caption,
                    QStringLiteral("%1: \"%2\" is no value of \"%3\"").arg(where, fields[i], cols[i]->Caption()));
    }
    for (int k : fTable->KeyColumns())
      key << values[cols.indexOf(fTable->Column(k))];
    if (!fTable->KeyColumns().isEmpty() && fTable->FindKey(key).IsValid())
      return Fail(parent, caption, QStringLiteral("%1: the row is given twice").arg(where));
    TKelRecord r = fTable->Append();
    for (int i = 0; i < cols.size(); ++i)
      r.SetValue(cols[i]->Index(), values[i]);
    try {
      if (importer) {
        importer->RecordLoaded(r);
        importer->CheckSecurity(r);
      }
    } catch (const EKrError& e) {
      r.Cancel();
      return Fail(parent, caption, QStringLiteral("%1: %2").arg(where, e.Message()));
    } catch (const std::exception& e) {
      r.Cancel();
      return Fail(parent, caption, QStringLiteral("%1: %2").arg(where, QString::fromUtf8(e.what())));
    }
    r.Post();
  }
  return true;
}
