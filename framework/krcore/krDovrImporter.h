#pragma once

// Loads a separated text file into a table of a store: a header line names
// the columns, every further line is one row. The caller takes part through
// IKelTextImporter (which columns may be empty, a check of every row). The
// load is all or nothing: a line that cannot be read or that the caller
// refuses is reported (with its line number) and the table is left empty.

#include <QString>
#include <QStringList>

class QWidget;
class TKelRecord;
class TKelTable;
class TKelColumn;

class IKelTextImporter
{
public:
  virtual ~IKelTextImporter() = default;
  // The file's lines, before any is read.
  virtual void BeforeLoading(QStringList& lines) {}
  // May a column of a row be left empty?
  virtual bool NullsAllowed(const TKelColumn* column) { return true; }
  // A row with its values; raising refuses it (the message is reported).
  virtual void RecordLoaded(const TKelRecord& row) {}
  virtual void CheckSecurity(const TKelRecord& row) {}
};

class TKelDovrImporter
{
public:
  explicit TKelDovrImporter(TKelTable* table);

  // Reads the file into the table; true when every row was loaded. A failure
  // is told to the user through the dialog service, naming what was loaded
  // (caption), and leaves the table empty. marketType, mode and options are
  // the framework's import settings; 0 is the plain load.
  bool LoadFromFile(QWidget* parent, const QString& fileName, const QString& caption, int marketType, int mode,
                    unsigned options, IKelTextImporter* importer);
  // The same from text already read (the separator is found in the header:
  // ';' or a tab when the header holds one, else ',').
  bool LoadFromText(QWidget* parent, const QString& text, const QString& caption, IKelTextImporter* importer);
  // The reason of the last failure (empty after a success).
  QString ErrorText() const { return fError; }

private:
  bool Fail(QWidget* parent, const QString& caption, const QString& reason);
  TKelTable* fTable;
  QString fError;
};

// One line of separated text: fields split at the separator, quotes around a
// field removed and doubled quotes inside it taken as one. ok becomes false
// when a quote is left open.
QStringList SplitSeparatedLine(const QString& line, QChar separator, bool* ok = nullptr);
