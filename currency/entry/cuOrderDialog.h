#pragma once

// The order entry dialog: limit, market and weighted-average orders in
// ordinary and fixing securities ("ORDER", administrators "OPR_ORDER").

#include "cuMarkedBuySellDialog.h"
#include "cuTransElemCalcProvisionFrame.h"
#include "cuTransElemCcpTradeTypeFrame.h"
#include "cuTransElemClientRefFrame.h"
#include "cuTransElemCommissionFrame.h"
#include "cuTransElemMemberFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemRmCheckFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krUTLOrderHandler.h"

class TDefaultAccount;
class TfrmTransElemMember;
class TfrmTransElemSecC;
class TfrmTransElemSettleInfo;
class TfrmTransElemPriceC;
class TfrmTransElemQtyC;
class TfrmTransElemHidden;
class TfrmTransElemValue;
class TfrmTransElemMktLimitVWAP;
class TfrmTransElemImmCancel;
class TfrmTransElemSplitFlag;
class TfrmTransElemWaPrice;
class TfrmTransElemLifeTime;
class TfrmTransElemClientRef;
class TfrmTransElemTrdAccGroup;
class TfrmTransElemFirm;
class TfrmTransElemCcpTradeType;
class TfrmTransElemCommission;
class TfrmTransElemRmCheck;
class TfrmTransElemCalcProvision;
class TfrmTransElemSwapYield;
class TfrmTransElemPositionSWAP;
class TfrmBaseTransElem;

// The frames both order dialogs build, in form order (null: not on the form,
// or freed for this market).
struct TOrderFrames
{
  TfrmTransElemMember* frmMember = nullptr;
  TfrmTransElemSecC* frmSec = nullptr;
  TfrmTransElemSettleInfo* frmSettleInfo = nullptr;
  TfrmTransElemPriceC* frmPrice = nullptr;
  TfrmTransElemSwapYield* frmYield = nullptr;
  TfrmTransElemQtyC* frmQty = nullptr;
  TfrmTransElemHidden* frmHidden = nullptr;
  TfrmTransElemValue* frmValue = nullptr;
  TfrmTransElemMktLimitVWAP* frmMktLimit = nullptr;
  TfrmTransElemImmCancel* frmImmCancel = nullptr;
  TfrmTransElemSplitFlag* frmSplitFlag = nullptr;
  TfrmTransElemWaPrice* frmWaPrice = nullptr;
  TfrmTransElemLifeTime* frmLifeTime = nullptr;
  TfrmTransElemPositionSWAP* frmPositionSWAP = nullptr;
  TfrmTransElemClientRef* frmClientRef = nullptr;
  TfrmTransElemTrdAccGroup* frmTrdAcc = nullptr;
  TfrmTransElemFirm* frmTrdAccFirm = nullptr;
  TfrmTransElemCcpTradeType* frmCcpTradeType = nullptr;
  TfrmTransElemCommission* frmCommission = nullptr;
  TfrmTransElemRmCheck* frmRmCheck = nullptr;
  TfrmTransElemCalcProvision* frmCalcProvision = nullptr;
};

// The single order and deal entries: the order frames, the trading account
// or the default account, the firm the accounts follow, and the quantity
// frame answering the risk calculations for the dialog.
class TdlgOrderEntry : public TdlgMarkedBuySell
{
  Q_OBJECT
public:
  const TOrderFrames& OrderFrames() const { return f; }
  TDefaultAccount* Account() const { return fAccount; }

  // The market has trading accounts (the main session's market description).
  static bool MarketHasTradingAccounts();
  // PRICE, QUANTITY and HIDDEN as 0 when absent, then the account on markets without trading accounts.
  static void CompleteParams(TKelParams& params);
  // The account on markets without trading accounts.
  static void CompleteAccount(TKelParams& params);

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;

protected:
  // followsUser: the one account of the session user is chosen when none is (orders).
  TdlgOrderEntry(QObject* owner, bool followsUser);
  // The order frames in form order; swap: the swap dialog's set.
  void AddOrderFrames(bool swap);
  // Client reference or trading accounts, and the trading-account firm between them.
  void AddAccountFrames();
  // The trading-account firm's set-up; the default account on markets without trading accounts;
  // the quantity frame answers the calculations.
  void ConfigureAccounts();
  void InitiateAction() override;

  TOrderFrames f;
  TDefaultAccount* fAccount = nullptr;

private:
  // The trading-account firm (and its accounts) of the member's firm, else the session's.
  void FollowMember();
  void FollowFirm(TfrmBaseTransElem* frame, QWidget* control);
  // With no trading account chosen: the one account of the offered firm the
  // session user is tied to (USER_TRDACC), when there is exactly one. True once
  // an account is chosen or none can be (false: ask again when the links arrive).
  bool ChooseUserAccount();
  bool fFollowsUser;
  bool fAccountChosen = false;
};

class TdlgTransOrder : public TdlgOrderEntry
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransOrder(QObject* owner = nullptr);

  static QString ClassConfirmPrompt(const TKelParams& params);
  // The rewrite of every order this terminal sends (with or without the dialog).
  static void BeforeExecute(TKelParams& params);

  void GatherParams(TKelParams& params) override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;

protected:
  void FormCreate() override;
};
