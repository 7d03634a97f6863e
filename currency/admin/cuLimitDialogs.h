#pragma once

// The limit dialogs of the administration: limits without full pre-funding by
// settlement account and asset and by holding, the sell limit by securities,
// the firm limits by money, and the trading accounts' order types and the
// network address ranges of firms and users.

#include "krBaseTransaction.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class TDovrManager;
class TfrmTransElemAsset;
class TfrmTransElemBankAcc;
class TfrmTransElemBankAccId;
class TfrmTransElemFirm;
class TfrmTransElemFirmTrdAcc;
class TfrmTransElemSetLimit;
class TVexalNumberEdit;

// The holdings (ACCOUNT_BALANCE) the short-selling and sell-limit dialogs read.
class THoldingsManager
{
public:
  // The holding row, invalid when none.
  static TKelRecord FindHolding(TDovrManager* manager, const QString& firm, const QString& account,
                                const QString& secCode);
  // Shows the holding's limits; a holding without a row shows empty limits.
  static void ShowHoldingLimit(TDovrManager* manager, const QString& firm, const QString& account,
                               const QString& secCode, TfrmTransElemSetLimit* limit);
  // Securities only: no money, precious metal or other non-security asset.
  static void SetHoldingAssetFilter(TfrmTransElemAsset* asset);
};

// The limits of (firm, settlement account, asset) in force, or none, shown by the limit element.
void ShowBankaccFCLimitParams(TDovrManager* manager, const QString& firm, const QString& bankAcc, const QString& asset,
                              TfrmTransElemSetLimit* limit);

// A settlement account's limit by asset: the external one (the exchange's and
// the clearing's administrators) or the internal one (the firm's manager).
class TdlgTransSetBankaccFCLimit : public TdlgBaseTE
{
  Q_OBJECT
public:
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  // Nothing to send while both limits are empty.
  bool InputAccepted() const override;
  TfrmTransElemBankAcc* frmBankAcc = nullptr;
  TfrmTransElemAsset* frmAsset = nullptr;
  TfrmTransElemSetLimit* Limit = nullptr;

protected:
  TdlgTransSetBankaccFCLimit(QObject* owner, bool external);
  void FormCreate() override;

private:
  bool fExternal;
};

class TdlgTransSetBankaccFCLimit1 : public TdlgTransSetBankaccFCLimit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetBankaccFCLimit1(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_BANKACC_FCLIMIT1"); }
};

class TdlgTransSetBankaccFCLimit2 : public TdlgTransSetBankaccFCLimit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetBankaccFCLimit2(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_BANKACC_FCLIMIT2"); }
};

// A holding's short-selling limit: external, or internal for the manager's own firm.
class TdlgTransSetHoldFCLimit : public TdlgBaseTE
{
  Q_OBJECT
public:
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void DisplayParams(const TKelParams& params) override;
  TfrmTransElemFirmTrdAcc* frmTrdAcc = nullptr;
  TfrmTransElemAsset* frmAsset = nullptr;
  TfrmTransElemSetLimit* frmLimit = nullptr;

protected:
  TdlgTransSetHoldFCLimit(QObject* owner, bool external);
  void FormCreate() override;

private:
  bool fExternal;
};

class TdlgTransSetHoldFCLimit1 : public TdlgTransSetHoldFCLimit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetHoldFCLimit1(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_HOLD_FCLIMIT1"); }
};

class TdlgTransSetHoldFCLimit2 : public TdlgTransSetHoldFCLimit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetHoldFCLimit2(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_HOLD_FCLIMIT2"); }
};

// A holding's external sell limit by securities, with its soft-limit and breach switches.
class TdlgTransSetHoldLimits : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetHoldLimits(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_HOLD_LIMITS"); }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  // A checked limit needs a valid number; an unchecked one an empty edit or a number.
  bool InputAccepted() const override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  TfrmTransElemFirmTrdAcc* frmTrdAcc = nullptr;
  TfrmTransElemAsset* frmAsset = nullptr;
  TVexalNumberEdit* edLimit = nullptr;
  QCheckBox* Check = nullptr;
  QCheckBox* SoftLimit = nullptr;
  QCheckBox* AllowBreach = nullptr;

protected:
  void FormCreate() override;
  // The holdings may arrive after the dialog opened: their switches are shown once they do.
  void InitiateAction() override;

private:
  // Shows the holding's switches; false without a holding row.
  bool ShowSwitches();
  QString fLimitName = QStringLiteral("QTYLIMITSELL");
  bool fSwitchesShown = false;  // from a holding row, or changed by the user
};

// A firm's limits by money on one money position (OPR_LOAD_POSN).
class TdlgTransOprLoadPosn : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransOprLoadPosn(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("OPR_LOAD_POSN"); }
  QString ConfirmPrompt() const override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QLineEdit* edFirm = nullptr;
  TfrmTransElemFirm* frmFirm = nullptr;
  TfrmTransElemBankAccId* frmBankAccId = nullptr;
  TVexalNumberEdit* edExtLimit = nullptr;
  TVexalNumberEdit* edUpperLimit = nullptr;
  QCheckBox* CheckExtLimit = nullptr;
  QCheckBox* CheckUpperLimit = nullptr;
  QCheckBox* AllowBreach = nullptr;

protected:
  void FormCreate() override;

private:
  // The firm as edFirm shows it: its name with the profile's FirmsByName, else its id.
  QString FirmShown(const QString& firm) const;
  QLabel* fFirmLabel = nullptr;
  QString fFirmId;
  TKelParams fPosition;  // CURRCODE and TAG of the position opened on
};

// A firm's external limit by money on a money position (SET_LIMIT1); the internal limit shown only.
class TdlgTransSetFirmLimitExternal : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetFirmLimitExternal(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_LIMIT1"); }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  // Its action gives none: the dialog says what it changes.
  QString ConfirmPrompt() const override;
  TfrmTransElemSetLimit* frmLimit = nullptr;

protected:
  void FormCreate() override;

private:
  TKelParams fPosition;  // FIRMID, BANKACCID, CURRCODE and TAG of the position opened on
};

class TdlgTransSetFirmLimitInternal : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetFirmLimitInternal(QObject* owner = nullptr);
};

class TdlgTransSetUserLimit : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetUserLimit(QObject* owner = nullptr);
};

// The order types a trading account accepts: a mask of the letters "BSW", bit 0 the first.
class TdlgTrdAccOrderType : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTrdAccOrderType(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("OPR_TRDACC_ORDERTYPE"); }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  QList<QCheckBox*> Types;

protected:
  void FormCreate() override;
};

// The network address ranges (IPADDR) of a firm or a user: a range added (its
// start not after its end) with OPR_ADD_IPADDR, the selected one deleted with
// OPR_DEL_IPADDR. OK adds.
class TdlgIpAddr : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgIpAddr(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("OPR_ADD_IPADDR"); }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  // Both ends dotted IPv4 addresses, the start not after the end.
  bool InputAccepted() const override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  // Deletes the selected range; false when none is selected or the trading system refused.
  bool DeleteSelected();
  // The ranges listed, "from-to", in the list's order.
  QStringList Ranges() const;
  QTreeWidget* lvRanges = nullptr;
  QLineEdit* edFrom = nullptr;
  QLineEdit* edTo = nullptr;
  QPushButton* btnDelete = nullptr;

protected:
  void FormCreate() override;
  // The list follows IPADDR as its rows arrive, come and go.
  void InitiateAction() override;

private:
  void FillRanges();
  int fShownCount = -1;
  QString fFirmId;
  QString fUserId;
};

void RegisterLimitDialogs();
void UnregisterLimitDialogs();
