#pragma once

// What the service's grids draw with: the images of auction and quote statuses, registered by name for the
// columns that refer to them.

#include "krRenderers.h"

// An auction's status: 2 active, 3 matched, 4 cancelled, finished or rejected, 5 waiting for an outside maker.
class TAuctionStatusRenderer : public TImageRenderer
{
public:
  int GetImageIndex(const TKelColumn* column, const TKelRecord& row) const override;
  static int ImageOf(QChar status);
};

// A quote's status: 2 open, 3 traded on a side, 4 ended (cancelled, finished, rejected, expired, withdrawn), 5
// waiting or held.
class TQuoteStatusRenderer : public TImageRenderer
{
public:
  int GetImageIndex(const TKelColumn* column, const TKelRecord& row) const override;
  static int ImageOf(QChar status);
};

namespace krRFSFormat {
// The renderers by name ("AuctionStatus", "AuctionBuySell", "RfsQuoteStatus"); once, however often it runs.
void Initialization();
void Finalization();
}  // namespace krRFSFormat
