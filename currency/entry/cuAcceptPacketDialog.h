#pragma once

// The accept dialog of the deal packet kinds: the trading account, client
// code and reference of the accepting deals and, for administrators, the
// accepting trader (the preferred user of the firm filter's firm).

#include "krBaseAcceptPacket.h"

class QLabel;
class TfrmTransElemTrdAccGroup;
class TKelLookupCombo;
class TDefaultAccount;
class TKelView;

class TdlgAcceptPacket : public TdlgBaseAcceptPacket
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgAcceptPacket(QObject* owner = nullptr);
  ~TdlgAcceptPacket() override;

  TfrmTransElemTrdAccGroup* frmTrdAcc() const { return fTrdAcc; }
  TKelLookupCombo* lcTrader() const { return fTrader; }
  QString ProposedUser() const { return fUserID; }
  // The firm's default account on a market without trading accounts; null otherwise.
  TDefaultAccount* DefaultAccount() const { return fAccount; }

  void CanShow(bool& show) override;
  bool InputAccepted() const override;
  void GatherParams(TKelParams& params) override;

protected:
  void FormCreate() override;
  // The default account once the firm's accounts have arrived.
  void InitiateAction() override;

private:
  TfrmTransElemTrdAccGroup* fTrdAcc = nullptr;
  TKelLookupCombo* fTrader = nullptr;
  TDefaultAccount* fAccount = nullptr;
  TKelView* fUsers = nullptr;  // the junction's (administrators) or owned
  bool fJunctionUsers = false;
  QString fUserID;
  QString fNoCpFirmMain, fNoCpFirmText;
};
