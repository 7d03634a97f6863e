/*
 * Maps one-letter status codes to image indexes for grid cells. The packet and iteration renderers
 * each test two letters of their own, then fall back to the base class for the letters they share.
 * Initialization and Finalization must use the same names, or a renderer stays registered.
 */
#include "krAlgoFormat.h"

#include "qwData.h"

namespace {
constexpr int kImageWaiting = 5;
constexpr int kImageLinked = 26;
constexpr int kImageActive = 22;
constexpr int kImageMatched = 23;
constexpr int kImageWithdrawn = 24;
}  // namespace

QString TAlgoStatusRenderer::StatusOf(const TKelColumn* column, const TKelRecord& row)
{
  // A null column or an invalid record gives an empty string, which matches no letter and ends as
  // -1.
  return column && row.IsValid() ? row.AsString(column->Index()) : QString();
}

int TAlgoStatusRenderer::OrderStatusImage(const QString& status)
{
  if (status == QLatin1String("O"))
    return kImageActive;
  if (status == QLatin1String("M"))
    return kImageMatched;
  if (status == QLatin1String("W"))
    return kImageWithdrawn;
  return -1;
}

int TAlgoStatusRenderer::GetImageIndex(const TKelColumn* column, const TKelRecord& row) const
{
  return OrderStatusImage(StatusOf(column, row));
}

int TAlgoOrderStatusRenderer::GetImageIndex(const TKelColumn* column, const TKelRecord& row) const
{
  const QString s = StatusOf(column, row);
  if (s == QLatin1String("I"))
    return kImageWaiting;
  if (s == QLatin1String("L"))
    return kImageLinked;
  return TAlgoStatusRenderer::GetImageIndex(column, row);
}

int TAlgoIterStatusRenderer::GetImageIndex(const TKelColumn* column, const TKelRecord& row) const
{
  const QString s = StatusOf(column, row);
  // Iterations use "P" where packets use "I" for the waiting image, so an "I" here falls through
  // to the base class and gives -1.
  if (s == QLatin1String("P"))
    return kImageWaiting;
  if (s == QLatin1String("L"))
    return kImageLinked;
  return TAlgoStatusRenderer::GetImageIndex(column, row);
}

namespace krAlgoFormat {

void Initialization()
{
  RegisterKelInterface(QStringLiteral("AlgoOrderStatus"), std::make_shared<TAlgoOrderStatusRenderer>());
  RegisterKelInterface(QStringLiteral("AlgoIterationStatus"), std::make_shared<TAlgoIterStatusRenderer>());
}

void Finalization()
{
  UnregisterKelInterface(QStringLiteral("AlgoOrderStatus"));
  UnregisterKelInterface(QStringLiteral("AlgoIterationStatus"));
}

}  // namespace krAlgoFormat
