#pragma once

// The order entry dialog: limit, market and weighted-average orders in
// ordinary and fixing securities ("ORDER", administrators "OPR_ORDER").

#include "cuDialogBases.h"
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

class TdlgTransOrder : public TdlgMarkedBuySell, public IRMOrderCalculator
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransOrder(QObject* owner = nullptr);

  static QString ConfirmPrompt(const TKelParams& params);
  // The rewrite of every order this terminal sends (with or without the dialog).
  static void BeforeExecute(TKelParams& params);

  const TOrderFrames& OrderFrames() const { return f; }
  TDefaultAccount* Account() const { return fAccount; }

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;

  // IRMOrderCalculator: the quantity frame answers.
  bool CanCalculate(TRMCalculationType type) override;
  std::unique_ptr<TRMOrder> CreateOrder(bool raiseErrors) override;
  bool CalculateMaxQtyAndValue(TRMOrder& order, int64_t& quantity, double& value) override;
  bool CalculateSingleLimit(TRMOrder& order, double& current, double& planned, bool& commissionAffects) override;

protected:
  void FormCreate() override;
  void InitiateAction() override;

private:
  TOrderFrames f;
  TDefaultAccount* fAccount = nullptr;
  bool fAccountChosen = false;
};

// Shared by both order dialogs.
namespace OrderDialogs {
// The order frames in form order; swap: the swap dialog's set.
void CreateFrames(TdlgBaseTEBuySell* dialog, TOrderFrames& frames, bool swap);
// Trading accounts or client reference, the trading-account firm, the trade
// type; creates the default account on markets without trading accounts.
TDefaultAccount* ConfigureAccounts(TdlgBaseTEBuySell* dialog, TOrderFrames& frames);
void GatherAccount(TdlgBaseTEBuySell* dialog, const TDefaultAccount* account, TKelParams& params);
bool AccountAccepted(const TdlgBaseTEBuySell* dialog, const TDefaultAccount* account);
// The trading-account firm (and its accounts) of the member's firm, else the session's.
void FollowMember(TdlgBaseTEBuySell* dialog, TOrderFrames& frames, TDefaultAccount* account);
void FollowFirm(TdlgBaseTEBuySell* dialog, TOrderFrames& frames, TDefaultAccount* account, TfrmBaseTransElem* frame,
                QWidget* control);
// With no trading account chosen: the one account of the offered firm the
// session user is tied to (USER_TRDACC), when there is exactly one. True once
// an account is chosen or none can be (false: ask again when the links arrive).
bool ChooseUserAccount(TdlgBaseTEBuySell* dialog, TOrderFrames& frames);
// PRICE, QUANTITY and HIDDEN as 0 when absent, then the account on markets without trading accounts.
void CompleteParams(TKelParams& params);
// The market has trading accounts (the main session's market description).
bool MarketHasTradingAccounts();
}  // namespace OrderDialogs
