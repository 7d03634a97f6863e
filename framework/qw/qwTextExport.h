#pragma once

// Writes a view as separated text for spreadsheets: one header line (column
// names, or their display labels with pretty names), then one line per row,
// each ended by CR LF. Numbers are written as plain numbers ('.' decimals);
// texts are written so that a spreadsheet takes them as the text they are:
// a text that begins with a digit 0 or with a character that would start a
// formula ("=", "+", "-", "@", tab, CR) gets an apostrophe in front, and a
// field holding the separator, a quote or a line break is quoted with its
// quotes doubled.

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QTextStream;
class TKelView;
class TKelColumn;
class TKelRecord;

// A text field as a spreadsheet keeps it.
QString SpreadsheetText(const QString& text);
// Quotes a field when it holds the separator, a quote or a line break.
QString QuoteField(const QString& field, QChar separator);
// A line of fields, quoted as needed and joined by the separator (no line end).
QString JoinFields(const QStringList& fields, QChar separator);

// Saved tables offer two formats, in this filter order: CSV and tab-separated.
extern const char* const kTableFileFilter;
// The separator of the format chosen in kTableFileFilter (1-based): CSV takes
// the locale's list separator (';' where ',' is the decimal point), else tab.
QChar TableFileSeparator(int filterIndex);
// A grid's visible columns in grid order, as TKelTextExporter::SetColumns takes them.
class TKelGrid;
QStringList GridVisibleColumns(const TKelGrid* grid);
// Writes text as a UTF-8 file with a byte-order mark, whole or not at all: a
// short write (a full disk) leaves any old file as it was. False with the reason.
bool WriteTableFile(const QString& fileName, const QString& text, QString* error);

class TKelTextExporter
{
public:
  explicit TKelTextExporter(TKelView* view);

  void SetSeparator(QChar separator) { fSeparator = separator; }
  QChar Separator() const { return fSeparator; }
  // The header carries the columns' display labels instead of their names.
  void SetPrettyNames(bool on) { fPrettyNames = on; }
  bool PrettyNames() const { return fPrettyNames; }
  // The columns written, in order (empty: every visible column of the table).
  void SetColumns(const QStringList& names) { fColumns = names; }
  // The value written for a cell, where it differs from the stored one (a
  // sign the grid shows, say); written as the column's values are.
  using TValueFunc = std::function<QVariant(const TKelRecord& row, const TKelColumn* column)>;
  void SetOnGetValue(TValueFunc f) { fOnGetValue = std::move(f); }

  // The header and the rows, each line ended by CR LF.
  QString ExportToString() const;
  void ExportToStream(QTextStream& out) const;

private:
  QList<TKelColumn*> Columns() const;
  TKelView* fView;
  QChar fSeparator = QLatin1Char(',');
  bool fPrettyNames = false;
  QStringList fColumns;
  TValueFunc fOnGetValue;
};
