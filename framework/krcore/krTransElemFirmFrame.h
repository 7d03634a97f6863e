#pragma once

#include "krBaseTransElem.h"
#include "qwLookup.h"

class QLabel;

// A firm lookup over FIRMS and the firm's settlement accounts (BANKACC).
// ClearingFirmID limits the firms to that firm and the firms whose trading
// accounts clear through it.
class TfrmTransElemFirm : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemFirm(QObject* owner = nullptr);

  TKelLookupCombo* lcFirm() const { return fFirm; }
  QLabel* Caption() const { return fCaption; }
  QString FirmID() const { return VarToStr(fFirm->KeyValue()); }
  void SetFirmID(const QString& firm);
  QString ClearingFirmID() const { return fClearing; }
  void SetClearingFirmID(const QString& firm);
  // The settlement-account table (BANKACC; null when the market has none).
  TKelTable* BankAccTable() const { return fBankAccs; }
  // Rows of BankAccTable that belong to the chosen firm.
  QList<TKelRecord> BankAccounts() const;
  // Hides or shows the frame and lets the dialog take up the room.
  void ResizeAndAdjustRest(bool visible);

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

protected:
  // The firm changed (the user's choice or the program's).
  virtual void FirmChanged();
  virtual bool FirmAccepted(const TKelRecord& firm) const;

private:
  void Rebuild();
  QLabel* fCaption;
  TKelLookupCombo* fFirm;
  TKelTable* fBankAccs = nullptr;
  TKelTable* fTrdAccs = nullptr;
  QString fClearing;
};
