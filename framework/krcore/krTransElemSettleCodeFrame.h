/*
 * Declares the settle code frame, whose combo holds the choice while the frame keeps only the
 * security and the code first asked for.
 */
#pragma once

#include "krBaseTransElem.h"
#include "qwLookup.h"

#include <QDate>

// The settle code of the security.
class TfrmTransElemSettleCode : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSettleCode(QObject* owner = nullptr);
  TKelLookupCombo* lcSettleCode() const { return fCombo; }
  QString SettleCode() const { return VarToStr(fCombo->KeyValue()); }
  QDate SettleDate() const;

  void InitializeControls() override;
  void FinalizeControls() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  bool Accepts(const TKelRecord& row) const;
  TKelLookupCombo* fCombo;
  // May stop being valid when the row goes, so it is tested before each read of the record.
  TKelRowHandle fSecurity;
  QString fAsked;  // the code of the opening parameters
};
