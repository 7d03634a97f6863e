#pragma once

#include "krBaseSetRmDialog.h"

class QCheckBox;
class TVexalNumberEdit;

// Up to three ranges of position size with their risk rates for a fall and a rise of the price (rows NUM 1-3).
class TdlgTransSetRmTrdAccPriceRange : public TdlgTransBaseSetRm
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetRmTrdAccPriceRange(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_RM_TRDACC_PRICERANGE"); }
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  // Two ranges only: the layer options' NoThirdLimitInTrdAccPriceRange (never set here).
  QCheckBox* ParamsSet = nullptr;
  // [range][0: limit, 1: rate for a fall, 2: rate for a rise]; the third range has no limit of its own.
  TVexalNumberEdit* Edits[3][3] = {};

protected:
  void FormCreate() override;
  void DoUpdateControls() override;
  bool Setting() const override;

private:
  void ClearControls();
  void EnableControls(bool on);
  void SetClicked(bool on);
  TKelTable* fTable = nullptr;
};
