/*
 * Declares the collateral dialog, which plugs a No/Yes choice into the value hooks of the
 * trading-account parameter dialog.
 */
#pragma once

#include "krSetRmTrdAccParamDialog.h"

class QRadioButton;

class TdlgTransSetRmCollateral : public TdlgTransSetRmTrdAccParam
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetRmCollateral(QObject* owner = nullptr);
  bool InputAccepted() const override;
  TKelRadioGroup* Collateral = nullptr;
  QRadioButton* CollateralNo = nullptr;
  QRadioButton* CollateralYes = nullptr;

protected:
  void FormCreate() override;
  bool FilterAssets(const TKelRecord& asset) const override;
  bool RowSet(const TKelRecord& row) const override;
  void ShowValue(const TKelRecord& row) override;
  void ClearValue() override;
  void EnableValue(bool on) override;
  void PutValue(TKelParams& params) const override;
  /* CollateralYes is the last field FormCreate assigns, so once it is non-null the group and both
     buttons exist. */
  bool ValueBuilt() const override { return CollateralYes != nullptr; }
};
