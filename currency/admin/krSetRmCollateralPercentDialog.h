/*
 * Declares the partial collateral rate dialog, a rate dialog with its own asset filter and set
 * test.
 */
#pragma once

#include "krSetRmRateDialog.h"

class TdlgTransSetRmCollateralPercent : public TdlgTransSetRmRate
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetRmCollateralPercent(QObject* owner = nullptr);

protected:
  void FormCreate() override;
  bool FilterAssets(const TKelRecord& asset) const override;
  bool RowSet(const TKelRecord& row) const override;
};
