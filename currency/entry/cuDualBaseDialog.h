#pragma once

// The buy/sell pair order and negotiated-deal dialogs: a common part (member,
// board and security, settle code, risk check, trade type) and two boxes, Buy
// and Sell, each with its own price, quantity, account and references, its
// own button that sends that side alone and "Cancel Active Orders", which
// withdraws the side's active entries first. OK sends both sides, buy first.

#include "krBaseTransaction.h"
#include "qwParams.h"

#include <QPointer>
#include <QStringList>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TDefaultAccount;
class TfrmTransElemCcpTradeType;
class TfrmTransElemClientRef;
class TfrmTransElemCpUserAlias;
class TfrmTransElemCuFirm;
class TfrmTransElemFirm;
class TfrmTransElemHidden;
class TfrmTransElemIDSwitcher;
class TfrmTransElemImmCancel;
class TfrmTransElemMatchRef;
class TfrmTransElemMember;
class TfrmTransElemMktLimitVWAP;
class TfrmTransElemNegdealValue;
class TfrmTransElemPositionSWAP;
class TfrmTransElemPriceC;
class TfrmTransElemQtyC;
class TfrmTransElemRmCheck;
class TfrmTransElemSecC;
class TfrmTransElemSettleCodeA;
class TfrmTransElemSettleInfo;
class TfrmTransElemSwapYield;
class TfrmTransElemTrdAccGroup;
class TfrmTransElemValue;

enum TBuySellMode
{
  bsBoth,
  bsBuy,
  bsSell
};

class TdlgDualBase : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDualBase(QObject* owner = nullptr);
  ~TdlgDualBase() override;

  // Common frames.
  TfrmTransElemMember* frmMember = nullptr;
  TfrmTransElemSecC* frmSec = nullptr;
  TfrmTransElemSettleCodeA* frmSettleCode = nullptr;
  TfrmTransElemRmCheck* frmRmCheck = nullptr;
  TfrmTransElemCcpTradeType* frmCcpTradeType = nullptr;
  // The sides.
  QGroupBox* BuyBox = nullptr;
  QGroupBox* SellBox = nullptr;
  TfrmTransElemPriceC* frmPriceBuy = nullptr;
  TfrmTransElemPriceC* frmPriceSell = nullptr;
  TfrmTransElemQtyC* frmQtyBuy = nullptr;
  TfrmTransElemQtyC* frmQtySell = nullptr;
  TfrmTransElemClientRef* frmClientRefBuy = nullptr;
  TfrmTransElemClientRef* frmClientRefSell = nullptr;
  TfrmTransElemTrdAccGroup* frmTrdAccBuy = nullptr;
  TfrmTransElemTrdAccGroup* frmTrdAccSell = nullptr;
  TfrmTransElemFirm* frmTrdAccFirmBuy = nullptr;
  TfrmTransElemFirm* frmTrdAccFirmSell = nullptr;
  QCheckBox* WithdrawBuy = nullptr;
  QCheckBox* WithdrawSell = nullptr;
  QPushButton* Buy = nullptr;
  QPushButton* Sell = nullptr;

  TBuySellMode BuySellMode() const { return fMode; }
  int GoodResults() const { return fGoodResults; }
  bool PQExchanged() const { return fPQExchanged; }
  // Whether the replies of the sides are announced as successes (the profile's choice).
  bool FutureShowSuccess() const { return fFutureShowSuccess; }
  bool CanSwapPQ() const { return fCanSwapPQ; }
  const QString& WithdrawTransaction() const { return fWithdrawTransaction; }
  const QStringList& WithdrawParamNames() const { return fWithdrawParamNames; }
  TDefaultAccount* AccountBuy() const { return fAccountBuy; }
  TDefaultAccount* AccountSell() const { return fAccountSell; }
  // A click or an OTC deal's follow-up is running: nothing else may start.
  bool Busy() const { return fRun.Active || Following(); }

  // The side's own button: that side alone. Both sides: Buy, then Sell.
  void BuyClick(QPushButton* sender);
  void OkClick();
  // The price and quantity frames of each side exchange places.
  void SwapPriceAndQuantity();
  // The withdrawal of the side's active entries the entry params call for:
  // the kept names (A=B renames A to B), in their order. For administrators
  // FIRMID is the firm of the entering user; false (error set) when that firm
  // is not known, so nothing may be withdrawn.
  bool WithdrawParams(const TKelParams& entry, TKelParams& out, QString& error) const;

  bool ShouldIterate(const TfrmBaseTransElem* frame, int operation) const override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  unsigned GetConfirmFlags() const override;
  bool PreExecute(TKelParams& params) override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  void SettingsChanged() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;

  void accept() override;
  void reject() override;

protected:
  // Subclasses set their switches in the constructor and add their frames
  // here: common ones above the boxes, a side's own into its box; FormCreated
  // runs once every frame is built and configured.
  void FormCreate() override;
  virtual void CreateCommonFrames() {}
  virtual void CreateSideFrames(TBuySellMode side, QGroupBox* box) {}
  virtual void FormCreated() {}
  void InitiateAction() override;
  void FollowEnded() override;
  void showEvent(QShowEvent* event) override;

  QGroupBox* BoxOf(TBuySellMode side) const { return side == bsSell ? SellBox : BuyBox; }
  // The fixing rule of the ordinary instruments on both price frames.
  void ApplyFixingRule(const TKelRecord& security);
  void SetSideCaptions(const QString& buy, const QString& sell);

  QString fUserName;
  QString fAdminName;
  QString fWithdrawTransaction;
  QStringList fWithdrawParamNames;
  bool fCanSwapPQ = false;
  bool fSwap = false;
  bool fNegdeal = false;
  bool fFixingRule = false;

private:
  struct TRun
  {
    bool Active = false;
    int GoodAtStart = 0;
    int Expected = 0;
    bool CloseOnSuccess = false;
  };
  void StartRun(int expected);
  void EndRun();
  void ClickSide(TBuySellMode side);
  void HandleReply(QObject* sender, TVexalJob* job);
  bool SideAccepted(TBuySellMode side);
  void FollowFirm(TfrmBaseTransElem* frame, QWidget* control);
  QGroupBox* MakeBox(const QString& name, TBuySellMode side);

  TBuySellMode fMode = bsBoth;
  bool fSellPending = false;
  bool fIsConfirmed = false;
  int fGoodResults = 0;
  bool fPQExchanged = false;
  bool fFutureShowSuccess = true;
  TRun fRun;
  TDefaultAccount* fAccountBuy = nullptr;
  TDefaultAccount* fAccountSell = nullptr;
};
