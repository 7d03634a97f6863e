#pragma once

#include "krTransElemFirmFrame.h"

#include <functional>

class QLabel;

// A firm and one of its trading accounts (TRDACC): FIRMID and TRDACCID. The
// firm line can be hidden; the firm is then the one given, or the clearing
// firm. SetAccountsCondition narrows the accounts listed.
class TfrmTransElemFirmTrdAcc : public TfrmTransElemFirm
{
  Q_OBJECT
public:
  using TAccept = std::function<bool(const TKelRecord&)>;
  Q_INVOKABLE explicit TfrmTransElemFirmTrdAcc(QObject* owner = nullptr);

  TKelLookupCombo* lcTrdAcc() const { return fTrdAcc; }
  QLabel* TrdAccCaption() const { return fTrdAccCaption; }
  QString TrdAccID() const;
  void SetAccountsCondition(TAccept accept);
  // The list fields of the accounts ("TRDACCID;DESCRIPTION" by default).
  void SetAccountFields(const QString& fields);
  bool FirmShown() const { return fFirmShown; }
  void ShowFirm(bool shown);

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

protected:
  void FirmChanged() override;

private:
  void RebuildAccounts();
  QLabel* fTrdAccCaption;
  TKelLookupCombo* fTrdAcc;
  TAccept fAccept;
  bool fFirmShown = true;
};
