/*
 * Maps the first letter of a status column to an image number, and registers the renderers under
 * the names that grid columns refer to. Registration and removal are paired through one flag, so
 * repeating either has no effect.
 */
#include "krRFSFormat.h"

namespace {

// A missing column, an invalid row or an empty text gives a null character, which both ImageOf
// functions turn into -1.
QChar StatusOf(const TKelColumn* column, const TKelRecord& row)
{
  if (!column || !row.IsValid())
    return QChar();
  const QString s = row.AsString(column->Index());
  return s.isEmpty() ? QChar() : s.at(0);
}

bool gRegistered = false;

// Initialization picks these by index, so their order must match the renderers registered there.
const QString kNames[] = {QStringLiteral("AuctionStatus"), QStringLiteral("AuctionBuySell"),
                          QStringLiteral("RfsQuoteStatus")};

}  // namespace

int TAuctionStatusRenderer::ImageOf(QChar status)
{
  switch (status.toLatin1()) {
  case 'A':
    return 2;
  case 'M':
    return 3;
  case 'C':
  case 'F':
  case 'R':
    return 4;
  case 'V':
    return 5;
  default:
    return -1;
  }
}

int TAuctionStatusRenderer::GetImageIndex(const TKelColumn* column, const TKelRecord& row) const
{
  return ImageOf(StatusOf(column, row));
}

int TQuoteStatusRenderer::ImageOf(QChar status)
{
  // Letters differ from the auction's: 'M' has an image there but gives -1 here.
  switch (status.toLatin1()) {
  case 'O':
    return 2;
  case 'B':
  case 'S':
    return 3;
  case 'C':
  case 'F':
  case 'R':
  case 'E':
  case 'W':
    return 4;
  case 'V':
  case 'H':
    return 5;
  default:
    return -1;
  }
}

int TQuoteStatusRenderer::GetImageIndex(const TKelColumn* column, const TKelRecord& row) const
{
  return ImageOf(StatusOf(column, row));
}

void krRFSFormat::Initialization()
{
  if (gRegistered)
    return;
  gRegistered = true;
  RegisterKelInterface(kNames[0], std::make_shared<TAuctionStatusRenderer>());
  RegisterKelInterface(kNames[1], std::make_shared<TBuySellRenderer>());
  RegisterKelInterface(kNames[2], std::make_shared<TQuoteStatusRenderer>());
}

void krRFSFormat::Finalization()
{
  if (!gRegistered)
    return;
  gRegistered = false;
  for (const QString& name : kNames)
    UnregisterKelInterface(name);
}
