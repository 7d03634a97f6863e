#pragma once

#include "krBaseTransElem.h"
#include "qwLookup.h"

// TRADERID: an active user of the firm (every firm's users when no firm is
// set); no choice is no condition.
class TfrmTransElemTrader : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemTrader(QObject* owner = nullptr);
  TKelLookupCombo* lcTrader() const { return fUser; }
  QString TraderID() const { return VarToStr(fUser->KeyValue()); }
  void SetFirmID(const QString& firm);
  QString FirmID() const { return fFirm; }

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  TKelLookupCombo* fUser;
  TKelTable* fUsers = nullptr;
  QString fFirm;
};
