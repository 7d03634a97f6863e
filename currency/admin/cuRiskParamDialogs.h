#pragma once

// The individual risk-parameter dialogs: the coefficient of a firm's price
// range, the set-or-clear parameters of RM_TRDACC (collateral, partial
// collateral rate, spread discount), a trading account's market price ranges,
// and the Yes/No flags of percent risks and full pre-funding.

#include "krBaseTransaction.h"

#include <QStringList>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class TfrmTransElemBankAcc;
class TfrmTransElemFirmTrdAcc;
class TfrmTransElemId;
class TKelLookupCombo;
class TVexalNumberEdit;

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

// Tomorrow's coefficient K of a firm's individual price range: an administrator's K_EXCH, anyone else's K_USER.
class TdlgTransSetRmPriceRange : public TdlgTransBaseSetRm
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetRmPriceRange(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_RM_PRICERANGE_FIRM"); }
  QString ConfirmPrompt() const override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  // Managers may set the parameters of first-level accounts too: the layer options'
  // CanSetFirstLevelIndividualRiskParams (never changed here).
  TVexalNumberEdit* neKTOD = nullptr;
  TVexalNumberEdit* neKTOM = nullptr;

protected:
  void FormCreate() override;
  bool FilterAccounts(const TKelRecord& account) const override;
  void DoUpdateControls() override;
};

// A parameter of RM_TRDACC that a box sets (the SET_ transaction with the value) or clears (CLEAR_).
class TdlgTransSetRmTrdAccParam : public TdlgTransBaseSetRm
{
  Q_OBJECT
public:
  QString DefaultTransName() const override { return QStringLiteral("SET_") + fName; }
  void GatherParams(TKelParams& params) override;
  QCheckBox* SetBox() const { return fSet; }

protected:
  TdlgTransSetRmTrdAccParam(QObject* owner, const QString& name);
  void FormCreate() override;
  void DoUpdateControls() override;
  bool Setting() const override;
  // The parameter as the row holds it: set or not, and the value controls filled.
  virtual bool RowSet(const TKelRecord& row) const = 0;
  virtual void ShowValue(const TKelRecord& row) = 0;
  virtual void ClearValue() = 0;
  virtual void EnableValue(bool on) = 0;
  virtual void PutValue(TKelParams& params) const = 0;
  virtual bool AccountLevelOnly() const { return false; }
  virtual bool ValueBuilt() const = 0;
  // The value column: the _TOM one where the table has it.
  QString Column(const QString& name) const;
  QCheckBox* fSet = nullptr;
  TKelTable* fTable = nullptr;

private:
  void SetClicked(bool on);
  QString fName;
};

class TdlgTransSetRmCollateral : public TdlgTransSetRmTrdAccParam
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetRmCollateral(QObject* owner = nullptr);
  bool InputAccepted() const override;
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
  bool ValueBuilt() const override { return CollateralYes != nullptr; }
};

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

class TdlgTransSetRmCollateralPercent : public TdlgTransSetRmRate
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetRmCollateralPercent(QObject* owner = nullptr);

protected:
  void FormCreate() override;
  bool FilterAssets(const TKelRecord& asset) const override;
  bool RowSet(const TKelRecord& row) const override;
};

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

// One Yes/No flag of a settlement account, a firm or a trading account, switched by one box.
class TdlgTransSetFlag : public TdlgBaseTE
{
  Q_OBJECT
public:
  QString DefaultTransName() const override { return fTransaction; }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  QCheckBox* Flag = nullptr;

protected:
  TdlgTransSetFlag(QObject* owner, const QString& transaction, const QString& flag);
  void AddFlag(const char* name, const QString& caption);
  QString fTransaction;
  QString fFlag;
};

// A settlement account's flag, shown from RISK_BANKACC (else BANKACC) at every change of account.
class TdlgTransSetBankAccFlag : public TdlgTransSetFlag
{
  Q_OBJECT
public:
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void UpdateControls();
  TfrmTransElemBankAcc* frmBankAcc = nullptr;

protected:
  TdlgTransSetBankAccFlag(QObject* owner, const QString& transaction, const QString& flag);
  void FormCreate() override;
};

class TdlgTransSetRmCalcPercent : public TdlgTransSetBankAccFlag
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetRmCalcPercent(QObject* owner = nullptr);

protected:
  void FormCreate() override;
};

class TdlgBankAccFullCovered : public TdlgTransSetBankAccFlag
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBankAccFullCovered(QObject* owner = nullptr);

protected:
  void FormCreate() override;
};

// A firm's flag, shown from the chosen firm's FIRMS row at every change of firm.
class TdlgFirmFullCovered : public TdlgTransSetFlag
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgFirmFullCovered(QObject* owner = nullptr);
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  TfrmTransElemId* frmFirm = nullptr;

protected:
  void FormCreate() override;
};

class TdlgTrdAccFullCovered : public TdlgTransSetFlag
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTrdAccFullCovered(QObject* owner = nullptr);
  void GatherParams(TKelParams& params) override;
  TfrmTransElemFirmTrdAcc* frmTrdAcc = nullptr;

protected:
  void FormCreate() override;
};

// The nine classes the risk-parameter module's actions open by name.
void RegisterRiskParamDialogs(bool on);
