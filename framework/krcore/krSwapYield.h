#pragma once

// Conversion of swap prices to yields and back, answered by the package that
// knows the market's rates; the framework's frames and grids ask for it by
// interface.

#include <QVariant>

class TKelRecord;

class ISwapYieldConverter
{
public:
  static constexpr const char* IID = "{74196845-A9F1-4030-B23A-FD58E0B239FD}";
  virtual ~ISwapYieldConverter() = default;
  // Null when the security is not a swap or a figure needed is missing.
  virtual QVariant SwapPriceToYield(const QVariant& Price, const QVariant& BasePrice, const QVariant& SettleDate,
                                    const TKelRecord& SecRow) = 0;
  virtual QVariant SwapYieldToPrice(const QVariant& Yield, const QVariant& BasePrice, const QVariant& SettleDate,
                                    const TKelRecord& SecRow) = 0;
  // The central bank's rate of the security's asset on its auction boards; 0 elsewhere.
  virtual double GetAssetCBRate(const TKelRecord& SecRow) = 0;
};
