#pragma once

// Loads a separated text file into a table of a store: a header line (or the
// importer's own GetHeader) names the columns, every further line is one row. The caller takes part through
// IKelTextImporter (which columns may be empty, a check of every row). The
// load is all or nothing: a line that cannot be read or that the caller
// refuses is reported (with its line number) and the table is left empty.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TKelRecord;
class TKelTable;
class TKelColumn;

class IKelTextImporter
{
public:
  virtual ~IKelTextImporter() = default;
  // The file's columns, before any row is read.
  virtual void BeforeLoading(const QStringList& columns) {}
  // May a column of a row be left empty?
  virtual bool NullsAllowed(const TKelColumn* column) { return true; }
  // A row with its values; raising refuses it (the message is reported).
  virtual void RecordLoaded(const TKelRecord& row) {}
  virtual void CheckSecurity(const TKelRecord& row) {}
};

class TKelDovrImporter
{
public:
  using TFactory = std::function<std::unique_ptr<TKelDovrImporter>(TKelTable*)>;

  explicit TKelDovrImporter(TKelTable* table);
  virtual ~TKelDovrImporter() = default;
  TKelDovrImporter(const TKelDovrImporter&) = delete;
  TKelDovrImporter& operator=(const TKelDovrImporter&) = delete;

  // Importers by class name (a packet kind names its own); the plain one
  // answers to "TKelDovrImporter" and to an empty name.
  static void Register(const QString& className, TFactory factory);
  static std::unique_ptr<TKelDovrImporter> Create(const QString& className, TKelTable* table);

  // The columns of the file, separated by Separator(); empty (the default):
  // the file's first line names them. A ".TEXT" column takes the text its
  // lookup shows and stores the key that shows it; fields past the last
  // column are ignored.
  virtual QString GetHeader() { return QString(); }
  // The next line of the file (false at its end). A subclass rearranges the
  // raw line it reads through this; raising refuses the line (reported by
  // its number, nothing loaded).
  virtual bool GetLine(QString& line);
  // The number (1-based) of the line GetLine read last.
  int LineNumber() const { return fNext; }
  // The columns of an own header (GetHeader) are separated by the locale's
  // list separator (';' where ',' is the decimal point, else ','), whatever
  // the lines use.
  static QChar ListSeparator();
  // The field separator of the lines: the importer's setting. Null (the
  // default) finds it in the file's header line (a tab or ';' when it holds
  // one, else ','); with an own header it is ';'.
  QChar Separator() const { return fSeparator; }
  void SetSeparator(QChar separator) { fSeparator = separator; }
  // The separator the lines of the load under way are split at (a subclass's
  // GetLine rearranges by it).
  QChar LineSeparator() const { return fLineSeparator; }
  // Append: rows join those of the table, and a failure removes only the
  // rows of this load. Off (the default): the table is emptied first.
  void SetAppend(bool append) { fAppend = append; }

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
  bool Load(QWidget* parent, const QString& caption, IKelTextImporter* importer);
  TKelTable* fTable;
  QString fError;
  QStringList fLines;
  int fNext = 0;
  QChar fSeparator;
  QChar fLineSeparator = QLatin1Char(';');
  bool fAppend = false;
  QList<quint32> fAdded;
};

// One line of separated text: fields split at the separator, quotes around a
// field removed and doubled quotes inside it taken as one. ok becomes false
// when a quote is left open.
QStringList SplitSeparatedLine(const QString& line, QChar separator, bool* ok = nullptr);
