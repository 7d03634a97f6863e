#pragma once

#include "krBaseTransaction.h"

#include <QStringList>

class QLineEdit;
class TKelLookupCombo;
class TfrmTransElemFirmTrdAcc;

// One (firm, trading account, asset) of a parameter table keyed by FIRMID,
// ACCOUNT (empty: the whole settlement account), BANKACCID and ASSET. The
// controls are refreshed from the table at every change of the choice.
class TdlgTransBaseSetRm : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransBaseSetRm(QObject* owner = nullptr);
  ~TdlgTransBaseSetRm() override;

  TfrmTransElemFirmTrdAcc* frmTrdAcc = nullptr;
  TKelLookupCombo* lcAsset = nullptr;
  QLineEdit* edBankAcc = nullptr;
  bool AdminMode() const { return fAdminMode; }

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  // The half of the two-part confirmation the dialog's choice sends.
  QString ConfirmPrompt() const override;

  // Runs DoUpdateControls unless it runs already.
  void UpdateControls();
  // The chosen firm, trading account and asset rows (invalid when not chosen).
  TKelRecord FirmRow() const;
  TKelRecord AccountRow() const;
  TKelRecord AssetRow() const;
  bool Chosen() const { return FirmRow().IsValid() && AccountRow().IsValid() && AssetRow().IsValid(); }
  // The parameter row of the choice in the table: the settlement account's (empty ACCOUNT) first when
  // accountLevelOnly is false, then the trading account's; num > 0 adds NUM to the key.
  TKelRecord FindParamRow(const TKelTable* table, int num = 0, bool accountLevelOnly = false) const;

protected:
  void FormCreate() override;
  virtual bool FilterAccounts(const TKelRecord& account) const;
  virtual bool FilterAssets(const TKelRecord& asset) const;
  virtual void DoUpdateControls() {}
  virtual bool Setting() const { return true; }
  TKelTable* ParamTable(const char* name) const;
  // Refreshes the controls from the table while the set box keeps what the user made it (KeepBox).
  void RefreshKeepingBox();
  bool KeepBox() const { return fKeepBox; }

private:
  bool fAdminMode = false;
  bool fUpdating = false;
  bool fKeepBox = false;
};
