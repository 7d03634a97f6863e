/*
 * Turns a view's rows into separated text, and saves finished text to disk. The exporter picks its
 * columns, converts each cell to text and hands each line to JoinFields, which quotes where
 * needed. The apostrophe is added to a cell before quoting, so it ends up inside the quotes.
 * WriteTableFile does not depend on the exporter: it takes any text and replaces the target only
 * when the commit succeeds.
 */
#include "qwTextExport.h"

#include "qwData.h"
#include "qwFixed.h"
#include "qwVariant.h"

#include "qwKelGrid.h"

#include <QLocale>
#include <QSaveFile>
#include <QTextStream>

const char* const kTableFileFilter = "CSV (comma-separated) (*.csv)|*.csv|Text files (tab-separated) (*.txt)|*.txt";

QChar TableFileSeparator(int filterIndex)
{
  if (filterIndex != 1)
    return QLatin1Char('\t');
  return QLocale().decimalPoint() == QLatin1String(",") ? QLatin1Char(';') : QLatin1Char(',');
}

QStringList GridVisibleColumns(const TKelGrid* grid)
{
  QStringList cols;
  for (int p = 0; grid && p < grid->ColumnCount(); ++p)
    if (grid->ColumnOptions(p) & GridColumnOption(gcoVisible))
      cols << grid->ColumnName(p);
  return cols;
}

bool WriteTableFile(const QString& fileName, const QString& text, QString* error)
{
  QSaveFile f(fileName);
  QString why;
  // Unbuffered: a short write is seen here; a buffered one would be flushed
  // short and committed as if whole.
  if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    // The byte-order mark is part of the buffer, so the length check below covers mark and text
    // together.
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += text.toUtf8();
    const qint64 written = f.write(bytes);
    if (written == bytes.size() && f.commit())
      return true;
    // A negative count means the write itself failed, and a full count means the commit did; both
    // take their reason from the file object.
    why = written >= 0 && written < bytes.size()
              ? QStringLiteral("Only part of the file could be written (is the disk full?).")
              : f.errorString();
    f.cancelWriting();
  } else {
    why = f.errorString();
  }
  if (error)
    *error = why;
  return false;
}

QString SpreadsheetText(const QString& text)
{
  if (text.isEmpty())
    return text;
  // Only the first character decides: 007 becomes '007 and keeps its zeros, while 1-2 passes
  // unchanged.
  switch (text.at(0).unicode()) {
  case '0':
  case '=':
  case '+':
  case '-':
  case '@':
  case '\t':
  case '\r':
    return QLatin1Char('\'') + text;
  default:
    return text;
  }
}

QString QuoteField(const QString& field, QChar separator)
{
  if (!field.contains(separator) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n')) &&
      !field.contains(QLatin1Char('\r')))
    return field;
  QString q = field;
  // Inner quotes are doubled before the outer ones are added, so a"b becomes "a""b".
  q.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

QString JoinFields(const QStringList& fields, QChar separator)
{
  QStringList out;
  out.reserve(fields.size());
  for (const QString& f : fields)
    out << QuoteField(f, separator);
  return out.join(separator);
}

TKelTextExporter::TKelTextExporter(TKelView* view) : fView(view) {}

QList<TKelColumn*> TKelTextExporter::Columns() const
{
  QList<TKelColumn*> cols;
  TKelTable* t = fView ? fView->Table() : nullptr;
  if (!t)
    return cols;
  if (fColumns.isEmpty()) {
    for (int i = 0; i < t->ColumnCount(); ++i)
      if (t->Column(i)->Visible())
        cols << t->Column(i);
  } else {
    // Columns chosen by name are written even when hidden, and names the table lacks are skipped
    // without an error.
    for (const QString& n : fColumns)
      if (TKelColumn* c = t->FindColumn(n))
        cols << c;
  }
  return cols;
}

namespace {
QString CellText(const TKelRecord& r, const TKelColumn* c, const TKelTextExporter::TValueFunc& value)
{
  const QVariant v = value ? value(r, c) : r.Value(c->Index());
  if (VarIsClear(v))
    return QString();
  // Numeric columns get no apostrophe, so -5 stays a number in the spreadsheet instead of becoming
  // text.
  if (c->IsNumeric()) {
    if (c->DataType() == dtFixed || c->DataType() == dtCurrency || c->DataType() == dtBCD || VarIsFixed(v))
      return FixedToStr(VarToFixed(v));
    return VarToStr(v);
  }
  return SpreadsheetText(VarToStr(v));
}
}  // namespace

void TKelTextExporter::ExportToStream(QTextStream& out) const
{
  const QList<TKelColumn*> cols = Columns();
  QStringList header;
  for (TKelColumn* c : cols)
    header << (fPrettyNames ? c->Caption() : c->Name());
  // Without a view there are no columns, and the whole output is one empty line.
  out << JoinFields(header, fSeparator) << "\r\n";
  if (!fView)
    return;
  for (int i = 0; i < fView->Count(); ++i) {
    const TKelRecord r = fView->Record(i);
    QStringList line;
    for (TKelColumn* c : cols)
      line << CellText(r, c, fOnGetValue);
    out << JoinFields(line, fSeparator) << "\r\n";
  }
}

QString TKelTextExporter::ExportToString() const
{
  QString s;
  QTextStream out(&s);
  ExportToStream(out);
  out.flush();
  return s;
}
