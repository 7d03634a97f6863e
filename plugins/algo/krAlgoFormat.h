#pragma once

// Image renderers of packet and iteration statuses, registered by name for the grid columns of the service's
// tables ("AlgoOrderStatus", "AlgoIterationStatus").

#include "krRenderers.h"

// A one-letter order status and its image, as the order windows show it; the status is shown as it stands.
class TAlgoStatusRenderer : public TImageRenderer
{
public:
  int GetImageIndex(const TKelColumn* column, const TKelRecord& row) const override;
  // The image of an order status: 'O' active, 'M' matched, 'W' withdrawn; -1 for any other.
  static int OrderStatusImage(const QString& status);

protected:
  static QString StatusOf(const TKelColumn* column, const TKelRecord& row);
};

class TAlgoOrderStatusRenderer : public TAlgoStatusRenderer
{
public:
  int GetImageIndex(const TKelColumn* column, const TKelRecord& row) const override;
};

class TAlgoIterStatusRenderer : public TAlgoStatusRenderer
{
public:
  int GetImageIndex(const TKelColumn* column, const TKelRecord& row) const override;
};

namespace krAlgoFormat {
void Initialization();
void Finalization();
}  // namespace krAlgoFormat
