/*
 * Keeps a single percentage edit behind the base dialog's set/clear box and supplies the value
 * hooks the base calls. ValueBuilt stays false while fRate is null, which makes the base skip
 * control updates until the edit exists.
 */
#pragma once

#include "krSetRmTrdAccParamDialog.h"

class TVexalNumberEdit;

// A rate in percent: the partial collateral rate or the interproduct spread discount.
class TdlgTransSetRmRate : public TdlgTransSetRmTrdAccParam
{
  Q_OBJECT
public:
  bool InputAccepted() const override;
  TVexalNumberEdit* Rate() const { return fRate; }

protected:
  TdlgTransSetRmRate(QObject* owner, const QString& name, const QString& param);
  void ShowValue(const TKelRecord& row) override;
  void ClearValue() override;
  void EnableValue(bool on) override;
  void PutValue(TKelParams& params) const override;
  void AddRate(const QString& caption, int precision, int maxLength);
  bool ValueBuilt() const override { return fRate != nullptr; }
  TVexalNumberEdit* fRate = nullptr;
  QString fParam;
};
