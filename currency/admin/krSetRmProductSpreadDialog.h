/*
 * Declares the spread discount dialog, a rate dialog for group assets that works at account level
 * only.
 */
#pragma once

#include "krSetRmRateDialog.h"

class TdlgTransSetRmProductSpread : public TdlgTransSetRmRate
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetRmProductSpread(QObject* owner = nullptr);

protected:
  void FormCreate() override;
  bool FilterAssets(const TKelRecord& asset) const override;
  bool RowSet(const TKelRecord& row) const override;
  bool AccountLevelOnly() const override { return true; }
};
