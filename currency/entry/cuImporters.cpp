/*
 * Turns lines of the Zeb order and deal files into rows that match the column lists given by
 * GetHeader. Each importer's GetLine reads a line through the base class and passes it with the
 * current separator to ZebOrderLine or ZebNegdealLine. Fields are counted from 0 by the separators
 * passed, so a change to either function must be matched in the header's columns.
 */
#include "cuImporters.h"

#include "krErrors.h"
#include "krTranslateConst.h"

namespace {

void CheckLength(const QString& line)
{
  // A line of exactly 2042 characters still passes; 2043 raises.
  if (line.size() > kZebMaxLine)
    throw EKrError(Format(TranslateConst(QStringLiteral("ZebLineTooLong")), {kZebMaxLine}));
}

// The column list in the locale's list separator, as the importer reads its own header.
QString Header(const char* columns)
{
  QString h = QLatin1String(columns);
  return h.replace(QLatin1Char(';'), TKelDovrImporter::ListSeparator());
}

}  // namespace

QString ZebOrderLine(const QString& line, QChar sep)
{
  CheckLength(line);
  // The position after the fourth separator, or -1 when the line is too short to have flags, which
  // skips the check. This is field 4 here and field 5 in the message, which counts from 1.
  const int flagsStart = [&] {
    int f = 0;
    for (int i = 0; i < line.size(); ++i)
      if (line[i] == sep && ++f == 4)
        return i + 1;
    return -1;
  }();
  if (flagsStart >= 0) {
    const int end = line.indexOf(sep, flagsStart);
    if ((end < 0 ? line.size() : end) - flagsStart < 3)
      throw EKrError(TranslateConst(QStringLiteral("ZebShortFlags")));
  }
  // Traced with semicolons: a;b;c;B;LSNQ;5;6;7;8;9;10 becomes a;b;c;B;L;S;N;Q;5;6;7;9/10, the
  // twelve columns of the header.
  QString out;
  // Room for the three separators that the flags add.
  out.reserve(line.size() + 3);
  int field = 0;
  int pos = 0;
  for (int i = 0; i < line.size(); ++i) {
    const QChar ch = line[i];
    if (ch == sep) {
      ++field;
      pos = 0;
      if (field == 10 && i + 1 < line.size() && line[i + 1] != sep) {
        out += QLatin1Char('/');
        continue;
      }
      // Field 8 loses its leading separator along with its text, so no empty column is left.
      if (field != 8)
        out += ch;
      continue;
    }
    ++pos;
    if (field == 8)
      continue;
    out += ch;
    if (field == 4 && pos <= 3)
      out += sep;
  }
  return out;
}

QString ZebNegdealLine(const QString& line, QChar sep)
{
  CheckLength(line);
  QString out;
  out.reserve(line.size());
  int field = 0;
  for (const QChar ch : line) {
    if (ch == sep)
      ++field;
    // The separator is counted before this test, so a dropped field takes its leading one with it:
    // 0;1;2;3;4 becomes 0;1;2;4.
    if (field == 3 || field == 6 || field == 9 || field == 11)
      continue;
    out += ch;
  }
  return out;
}

TKelZebOrdersImporter::TKelZebOrdersImporter(TKelTable* table) : TKelDovrImporter(table) {}

QString TKelZebOrdersImporter::GetHeader()
{
  return Header("SECCODE.TEXT;SECBOARD.TEXT;ACCOUNT;BUYSELL;MKTLIMIT;SPLITFLAG;IMMCANCEL;PRICEYIELDENTERTYPE;PRICE;"
                "QUANTITY;HIDDEN;BROKERREF");
}

bool TKelZebOrdersImporter::GetLine(QString& line)
{
  if (!TKelDovrImporter::GetLine(line))
    return false;
  line = ZebOrderLine(line, LineSeparator());
  return true;
}

TKelZebNegdealsImporter::TKelZebNegdealsImporter(TKelTable* table) : TKelDovrImporter(table) {}

QString TKelZebNegdealsImporter::GetHeader()
{
  return Header("SECCODE.TEXT;SECBOARD.TEXT;ACCOUNT;CPFIRMID;BUYSELL;PRICE;QUANTITY;BROKERREF;MATCHREF");
}

bool TKelZebNegdealsImporter::GetLine(QString& line)
{
  if (!TKelDovrImporter::GetLine(line))
    return false;
  line = ZebNegdealLine(line, LineSeparator());
  return true;
}

namespace cuImporters {
void Initialization()
{
  RegisterConst(QStringLiteral("ZebLineTooLong"), QStringLiteral("the line is longer than %d characters"));
  RegisterConst(QStringLiteral("ZebShortFlags"),
                QStringLiteral("the order flags (field 5) have fewer than three characters"));
  TKelDovrImporter::Register(QStringLiteral("TKelZebOrdersImporter"),
                             [](TKelTable* t) { return std::make_unique<TKelZebOrdersImporter>(t); });
  TKelDovrImporter::Register(QStringLiteral("TKelZebNegdealsImporter"),
                             [](TKelTable* t) { return std::make_unique<TKelZebNegdealsImporter>(t); });
}
}  // namespace cuImporters
