#pragma once

// The administration dialogs: suspensions and blocks of settlement accounts,
// securities, boards, trading accounts, firms and users, users' trading
// suspension and password changes, and the firm-or-user lookup they share.

#include "krBaseTransElem.h"
#include "krBaseTransaction.h"
#include "krSuspUnsuspDialog.h"

#include <functional>

class TfrmTransElemFirmTrdAcc;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class TKelLookupCombo;
class TfrmTransElemEdit;
class TfrmTransElemLookup;
class TfrmTransElemBoard;
class TfrmTransElemSec;

// A firm of FIRMS or a user of USERS, shown and gathered as FIRMID or USERID.
// Left undecided, the mode follows the parameters the dialog is shown with.
class TfrmTransElemId : public TfrmBaseTransElem
{
  Q_OBJECT
  // The language resources give both captions in one key ("frmId.Captions").
  Q_PROPERTY(QString Captions READ Captions WRITE SetCaptions)
public:
  enum TListMode : int
  {
    lmNone,
    lmFirm,
    lmUser
  };
  using TAccept = std::function<bool(const TKelRecord&)>;

  Q_INVOKABLE explicit TfrmTransElemId(QObject* owner = nullptr);

  TKelLookupCombo* lcId() const { return fId; }
  QLabel* Caption() const { return fLabel; }
  // "Firm caption|User caption".
  void SetCaptions(const QString& captions);
  QString Captions() const { return fCaptions; }
  TListMode ListMode() const { return fListMode; }
  void SetListMode(TListMode mode);
  bool GetUserIdMode() const { return fListMode == lmUser; }
  // The hosting dialog's filter of the listed rows; none lists all.
  void SetOnAccept(TAccept accept) { fOnAccept = std::move(accept); }
  QString KeyParam() const;
  QString Id() const;

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  // A key that is not empty (a null key is empty).
  bool InputAccepted() const override;

private:
  void SetupList();
  QLabel* fLabel;
  TKelLookupCombo* fId;
  QString fCaptions;
  TListMode fListMode = lmNone;
  TAccept fOnAccept;
};

// A firm or a user with the market, board, instrument and security a permission or suspension applies to
// (MARKETID, BOARDID, INSTRID, SECCODE; an empty one: all of them), typed in upper case.
class TfrmTransElemIdMBISec : public TfrmTransElemId
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemIdMBISec(QObject* owner = nullptr);
  // The edit of MARKETID, BOARDID, INSTRID or SECCODE (null for another name).
  QLineEdit* Key(const QString& param) const;
  static const QStringList& KeyParams();

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  QList<QLineEdit*> fKeys;
};

// A settlement account's suspension; the first tab offered is the one that changes its status.
class TdlgBankAccSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBankAccSusp(QObject* owner = nullptr);
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  TfrmTransElemEdit* edBankAccID = nullptr;

protected:
  void FormCreate() override;
};

// A security's suspension on its board.
class TdlgSecSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgSecSusp(QObject* owner = nullptr);
  TfrmTransElemSec* frmSec = nullptr;

protected:
  void FormCreate() override;
};

// Blocking a security for trading (STATUS 'S', or 'N' for trading operations only) and unblocking it ('A').
class TdlgSecBlock : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgSecBlock(QObject* owner = nullptr);
  void GatherParams(TKelParams& params) override;
  void SuspUnsuspChange() override;
  TfrmTransElemLookup* lcSec = nullptr;
  QCheckBox* BlockTrading = nullptr;

protected:
  void FormCreate() override;
};

class TdlgBoardSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBoardSusp(QObject* owner = nullptr);
  TfrmTransElemBoard* frmBoard = nullptr;

protected:
  void FormCreate() override;
};

// A firm's trading account: suspended or unsuspended, the first tab the one that changes its status.
class TdlgTrdAccSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTrdAccSusp(QObject* owner = nullptr);
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

protected:
  void FormCreate() override;
};

// A firm's or a user's suspension on a market, board, instrument or security (empty: all of them).
class TdlgFirmUserSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgFirmUserSusp(QObject* owner = nullptr);
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  TfrmTransElemIdMBISec* frmSec = nullptr;
  TfrmTransElemId* frmId = nullptr;  // the same frame

protected:
  void FormCreate() override;

private:
  void ChooseMode();
};

// A user's trading suspension, the active orders and deals withdrawn on request.
class TdlgUserTradeSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgUserTradeSusp(QObject* owner = nullptr);
  void GatherParams(TKelParams& params) override;
  void SuspUnsuspChange() override;
  TfrmTransElemId* frmId = nullptr;
  QCheckBox* WdOrders = nullptr;

protected:
  void FormCreate() override;
};

// A user's new password, typed twice, masked; sent only when both agree and are not empty.
class TdlgUserPwd : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgUserPwd(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("OPR_USER_PASSWORD"); }
  bool InputAccepted() const override;
  void GatherParams(TKelParams& params) override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  QLineEdit* edPassword = nullptr;
  QLineEdit* edConfirm = nullptr;

protected:
  void FormCreate() override;
};

// The firm manager's change of a user's password.
class TdlgSetUserPassword : public TdlgUserPwd
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgSetUserPassword(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_USER_PASSWORD"); }

protected:
  void FormCreate() override;
};

// Disabling (YESNO 'N', first tab) or enabling ('Y') a user's money-limit operations.
class TdlgTransEnableSetLimit : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransEnableSetLimit(QObject* owner = nullptr);
  void GatherParams(TKelParams& params) override;
  TfrmTransElemId* frmId = nullptr;

protected:
  void FormCreate() override;
};

// Whether the trading system checks the holdings of a trading account's sales.
class TdlgTransTrdAccCheckHoldings : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransTrdAccCheckHoldings(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_TRDACC_CHECK_HOLDINGS"); }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  TfrmTransElemFirmTrdAcc* frmTrdAcc = nullptr;
  QCheckBox* CheckHoldings = nullptr;

protected:
  void FormCreate() override;
};

// A firm's or a user's permission bits on a market, board, instrument or security.
class TdlgFirmUserPerms : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgFirmUserPerms(QObject* owner = nullptr);
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  // Item i checked exactly when bit i of the code is set.
  void ShowPermsCode(qlonglong code);
  // The row of the chosen id and keys, else every permission a missing row stands for.
  void UpdatePermsCode();
  // The permission width: the described size of PERMISSION, the item count for an integer, else 16.
  int PermsLength() const { return fPermsLength; }
  bool PermsAsInt() const { return fPermsAsInt; }
  TfrmTransElemIdMBISec* frmSec = nullptr;
  TfrmTransElemId* frmId = nullptr;  // the same frame
  QListWidget* clbPerms = nullptr;

protected:
  void FormCreate() override;

private:
  void ColumnsOfPerms();
  void ChooseMode();
  void ComputeWidth();
  int fPermsLength = 0;
  bool fPermsAsInt = false;
};

// The dialog classes each module registers by name at its start and unregisters at its end.
void RegisterAdminDialogs();
void UnregisterAdminDialogs();
void RegisterFirmAdminDialogs();
void UnregisterFirmAdminDialogs();
