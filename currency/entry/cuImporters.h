#pragma once

// The line importers of the external Zeb order and deal files: each line is
// rearranged into the packet table's column order (the files carry no
// header; the importer names the columns in the locale's list separator).

#include "krDovrImporter.h"

#include <QString>

// The longest line the files may hold.
constexpr int kZebMaxLine = 2042;

// An order line in column order: field 4 split into its first three
// characters and the rest, field 8 dropped, fields 9 and 10 joined by "/"
// (when 10 is not empty). Raises for a line over kZebMaxLine characters and
// for a field 4 of fewer than three characters (the columns after it would
// shift).
QString ZebOrderLine(const QString& line, QChar separator);
// A deal line: fields 3, 6, 9 and 11 dropped. Raises for a line over kZebMaxLine.
QString ZebNegdealLine(const QString& line, QChar separator);

class TKelZebOrdersImporter : public TKelDovrImporter
{
public:
  explicit TKelZebOrdersImporter(TKelTable* table);
  QString GetHeader() override;
  bool GetLine(QString& line) override;
};

class TKelZebNegdealsImporter : public TKelDovrImporter
{
public:
  explicit TKelZebNegdealsImporter(TKelTable* table);
  QString GetHeader() override;
  bool GetLine(QString& line) override;
};

namespace cuImporters {
void Initialization();
}
