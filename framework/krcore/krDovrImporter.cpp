/*
 * Turns separated text into table rows: the text is cut into lines, a header binds fields to
 * columns, and each line is split, converted, checked and posted. LoadFromFile decodes a file and
 * hands it to LoadFromText, which sets up the lines and the cursor that GetLine advances, then
 * runs Load. Load stops at the first bad line and leaves through Fail, which undoes rows, keeps
 * the reason and shows it. Subclasses, found by name in a registry, may supply the header or
 * rearrange lines.
 */
#include "krDovrImporter.h"

#include "krDialogService.h"
#include "krErrors.h"
#include "qwData.h"
#include "qwFixed.h"
#include "qwVariant.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <exception>
#include <limits>

// Walks the line once, tracking whether it is inside quotes, where a separator is plain text. With
// ';' the line a ; "x;y" gives a and x;y. Unquoted fields are trimmed, while quoted ones keep
// their inner blanks. An empty line gives one empty field.
QStringList SplitSeparatedLine(const QString& line, QChar separator, bool* ok)
{
  QStringList out;
  QString cur;
  bool quoted = false;
  // Stays set until the field ends, so that the field is not trimmed and a later quote in it does
  // not open a second quoted part.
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
      // A quote opens a quoted field only after nothing but blanks, which are dropped here. In 5"
      // pipe the quote comes after text and stays an ordinary character.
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
  // No separator follows the last field, so it is added here: a;b; gives three fields, the last
  // one empty.
  out << (wasQuoted ? cur : cur.trimmed());
  if (ok)
    *ok = !quoted;
  return out;
}

TKelDovrImporter::TKelDovrImporter(TKelTable* table) : fTable(table) {}

// Returns false so that callers can return its result directly. Without append the table is
// emptied whatever step failed, a bad header or a file that would not open included, so rows from
// before the load go too.
bool TKelDovrImporter::Fail(QWidget* parent, const QString& caption, const QString& reason)
{
  fError = reason;
  if (fTable && !fAppend)
    fTable->Empty();
  // Appending: the rows that were there stay, only this load's go.
  if (fTable && fAppend)
    for (quint32 id : std::as_const(fAdded))
      if (fTable->IsAlive(id))
        fTable->Delete(id);
  fAdded.clear();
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
  // A byte order mark left in the text would become part of the first column's name, and that
  // column would not be found.
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  return LoadFromText(parent, text, caption, importer);
}

namespace {
// A number a numeric column can hold: finite ("nan" and "inf" are text QString::toDouble takes), and below
// 10^Length in magnitude where the column has a length.
bool FitsColumn(const TKelColumn* c, double d)
{
  // A Length of 5 admits magnitudes below 100000. From 308 on the power of ten nears the largest
  // double, so the bound is skipped.
  return std::isfinite(d) && (c->Length() <= 0 || c->Length() >= 308 || std::fabs(d) < std::pow(10.0, c->Length()));
}

// The range of each integer type: a larger number would wrap in the column.
bool FitsIntegerType(int dataType, qlonglong n)
{
  // 40000 fits dtWord but not dtSmallint. dtLargeint falls to the default, as toLongLong has
  // already held the number to 64 bits.
  switch (dataType) {
  case dtSmallint:
    return n >= std::numeric_limits<qint16>::min() && n <= std::numeric_limits<qint16>::max();
  case dtInteger:
    return n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max();
  case dtWord:
    return n >= 0 && n <= std::numeric_limits<quint16>::max();
  case dtByte:
    return n >= 0 && n <= std::numeric_limits<quint8>::max();
  case dtLongWord:
    return n >= 0 && n <= qlonglong(std::numeric_limits<quint32>::max());
  default:
    return true;
  }
}

// The value of a field for a column; false when it is no value of its type or one the column cannot hold.
bool ConvertField(const TKelColumn* c, const QString& text, QVariant& value)
{
  // An empty field is null for each type. Whether the column may be null is asked of the importer
  // in Load, before this call.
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
    const double d = text.toDouble(&ok);  // the fixed parser is lenient; insist on a number first
    if (!ok || !FitsColumn(c, d))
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
    return ok && FitsColumn(c, d);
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
    // Length limits integers as well: with a Length of 2 the number 100 is refused even where its
    // type could hold it.
    return ok && FitsIntegerType(c->DataType(), n) && FitsColumn(c, double(n));
  }
  default:
    value = text;
    return true;
  }
}
}  // namespace

namespace {
// Built on first use, so a Register call made while static objects are being initialised finds the
// map ready.
QHash<QString, TKelDovrImporter::TFactory>& Factories()
{
  static QHash<QString, TKelDovrImporter::TFactory> f;
  return f;
}

// A ".TEXT" column: the lookup's key whose shown text is the field (the key
// itself when the field is one); false when neither.
bool ResolveLookup(const TKelColumn* c, const QString& text, QVariant& key)
{
  // Shown texts are searched first and keys only when no text matched, so a field that is one
  // row's text and another row's key resolves by the text.
  key = QVariant();
  if (text.isEmpty())
    return true;
  TKelTable* t = c->LookupTable();
  if (!t)
    return false;
  TKelColumn* k = t->FindColumn(c->LookupKeyField());
  TKelColumn* r = t->FindColumn(c->LookupResultField());
  if (!k)
    return false;
  bool found = false;
  // The walk visits all rows; found makes the first match stand when several rows show the same
  // text.
  t->ForEachRow([&](const TKelRecord& row) {
    if (!found && r && row.AsString(r->Index()) == text) {
      key = row.Value(k->Index());
      found = true;
    }
  });
  if (!found)
    t->ForEachRow([&](const TKelRecord& row) {
      if (!found && row.AsString(k->Index()) == text) {
        key = row.Value(k->Index());
        found = true;
      }
    });
  return found;
}
}  // namespace

// Registering a name again replaces its earlier factory.
void TKelDovrImporter::Register(const QString& className, TFactory factory)
{
  Factories().insert(className, std::move(factory));
}

// A name without a factory gives null, which the caller must test for. The plain name is answered
// before the registry is asked, so registering it has no effect.
std::unique_ptr<TKelDovrImporter> TKelDovrImporter::Create(const QString& className, TKelTable* table)
{
  if (className.isEmpty() || className == QLatin1String("TKelDovrImporter"))
    return std::make_unique<TKelDovrImporter>(table);
  const TFactory f = Factories().value(className);
  return f ? f(table) : nullptr;
}

QChar TKelDovrImporter::ListSeparator()
{
  return QLocale().decimalPoint() == QLatin1String(",") ? QLatin1Char(';') : QLatin1Char(',');
}

// Blank lines are skipped but counted, so fNext is the number of the line just returned: for the
// lines A, blank, B the second call returns B with fNext at 3.
bool TKelDovrImporter::GetLine(QString& line)
{
  while (fNext < fLines.size()) {
    line = fLines[fNext++];
    if (!line.trimmed().isEmpty())
      return true;
  }
  return false;
}

bool TKelDovrImporter::LoadFromText(QWidget* parent, const QString& text, const QString& caption,
                                    IKelTextImporter* importer)
{
  fError.clear();
  fAdded.clear();
  if (!fTable)
    return Fail(parent, caption, QStringLiteral("no table"));
  // The pair \r\n comes first in the pattern so that it counts as one break; taken singly it would
  // double the line numbers reported. Lines are cut before quotes are read, so a quoted field
  // cannot hold a line break.
  fLines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  while (!fLines.isEmpty() && fLines.last().trimmed().isEmpty())
    fLines.removeLast();
  fNext = 0;
  const bool ok = Load(parent, caption, importer);
  fLines.clear();
  return ok;
}

bool TKelDovrImporter::Load(QWidget* parent, const QString& caption, IKelTextImporter* importer)
{
  QString head = GetHeader();
  const bool ownHeader = !head.isEmpty();
  if (!ownHeader) {
    if (fLines.isEmpty())
      return Fail(parent, caption, QStringLiteral("the file is empty"));
    head = fLines.first();
    // The header line is used up, so GetLine starts at the second line.
    fNext = 1;
  }
  // A set separator wins over what the header holds, and a tab wins over ';': the header A;B,C is
  // split at ';' into A and B,C.
  const QChar sep = !fSeparator.isNull()               ? fSeparator
                    : ownHeader                        ? QLatin1Char(';')
                    : head.contains(QLatin1Char('\t')) ? QLatin1Char('\t')
                    : head.contains(QLatin1Char(';'))  ? QLatin1Char(';')
                                                       : QLatin1Char(',');
  fLineSeparator = sep;
  const QString headWhere = ownHeader ? QStringLiteral("columns") : QStringLiteral("line 1");
  const QStringList names = SplitSeparatedLine(head, ownHeader ? ListSeparator() : sep);
  QList<TKelColumn*> cols;     // where each field goes (the key column of a ".TEXT" field)
  QList<TKelColumn*> lookups;  // the ".TEXT" column of a field, else null
  for (const QString& n : names) {
    TKelColumn* c = fTable->FindColumn(n);
    TKelColumn* lookup = nullptr;
    // A lookup column's value is stored in its source column, and the lookup is kept aside to
    // translate the text. Naming both the source and its lookup in one header therefore fails as a
    // column given twice.
    if (c && c->IsLookupField()) {
      lookup = c;
      c = c->LookupSource();
    }
    if (!c || c->IsComputed() || c->IsLookupField())
      return Fail(parent, caption, QStringLiteral("%1: unknown column \"%2\"").arg(headWhere, n));
    if (cols.contains(c))
      return Fail(parent, caption, QStringLiteral("%1: column \"%2\" given twice").arg(headWhere, n));
    cols << c;
    lookups << lookup;
  }
  // The duplicate check below builds a key from each row and finds the key columns' positions in
  // cols, which requires them all to be there.
  for (int k : fTable->KeyColumns())
    if (!cols.contains(fTable->Column(k)))
      return Fail(parent, caption,
                  QStringLiteral("%1: key column \"%2\" missing").arg(headWhere, fTable->Column(k)->Name()));
  // A stored column the file leaves out stays unset in each row, so the caller must allow nulls in
  // it. Without an importer this is not asked.
  for (int i = 0; i < fTable->ColumnCount(); ++i) {
    TKelColumn* c = fTable->Column(i);
    if (!cols.contains(c) && !c->IsComputed() && !c->IsLookupField() && importer && !importer->NullsAllowed(c))
      return Fail(parent, caption, QStringLiteral("%1: column \"%2\" missing").arg(headWhere, c->Name()));
  }
  if (importer) {
    QStringList columns;
    // For a lookup field this gives the name of the source column, not the name in the header.
    for (TKelColumn* c : cols)
      columns << c->Name();
    importer->BeforeLoading(columns);
  }

  if (!fAppend)
    fTable->Empty();
  // Held until Load returns, so Fail undoes the rows while the guard is still in place.
  TKelFreezeGuard freeze(fTable);
  QString line;
  while (true) {
    // A subclass refuses a line by raising here. If it read the line through the base method,
    // fNext already names that line.
    try {
      if (!GetLine(line))
        break;
    } catch (const EKrError& e) {
      return Fail(parent, caption, QStringLiteral("line %1: %2").arg(fNext).arg(e.Message()));
    } catch (const std::exception& e) {
      return Fail(parent, caption, QStringLiteral("line %1: %2").arg(fNext).arg(QString::fromUtf8(e.what())));
    }
    const QString where = QStringLiteral("line %1").arg(fNext);
    bool ok = true;
    QStringList fields = SplitSeparatedLine(line, sep, &ok);
    if (!ok || fields.size() < cols.size())
      return Fail(parent, caption,
                  QStringLiteral("%1: %2 fields, %3 expected").arg(where).arg(fields.size()).arg(cols.size()));
    // Too few fields were refused above, extra ones are dropped: with two columns a;b; splits into
    // three fields and the empty third goes.
    fields = fields.mid(0, cols.size());
    QVariantList key;
    QVector<QVariant> values(cols.size());
    for (int i = 0; i < cols.size(); ++i) {
      if (fields[i].isEmpty() && importer && !importer->NullsAllowed(cols[i]))
        return Fail(parent, caption, QStringLiteral("%1: no value of \"%2\"").arg(where, cols[i]->Caption()));
      const bool good =
          lookups[i] ? ResolveLookup(lookups[i], fields[i], values[i]) : ConvertField(cols[i], fields[i], values[i]);
      if (!good)
        return Fail(parent, caption,
                    QStringLiteral("%1: \"%2\" is no value of \"%3\"")
                        .arg(where, fields[i], (lookups[i] ? lookups[i] : cols[i])->Caption()));
    }
    // The key follows the order of the table's key columns, which may differ from the order in the
    // file.
    for (int k : fTable->KeyColumns())
      key << values[cols.indexOf(fTable->Column(k))];
    // When appending, this also refuses a key that was in the table before the load.
    if (!fTable->KeyColumns().isEmpty() && fTable->FindKey(key).IsValid())
      return Fail(parent, caption, QStringLiteral("%1: the row is given twice").arg(where));
    TKelRecord r = fTable->Append();
    for (int i = 0; i < cols.size(); ++i)
      r.SetValue(cols[i]->Index(), values[i]);
    // The caller judges the row with its values set but before Post. A refused row is cancelled
    // here because Fail knows only the ids noted in fAdded after Post.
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
    fAdded << r.RowId();
  }
  return true;
}
