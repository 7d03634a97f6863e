#pragma once

// The security, price and quantity frames of the order and negotiated-deal
// dialogs (the first and last are found by class name by the algorithmic-order
// plug-in), the currency-pair table behind the security frame's pair mode,
// and the hooks through which the quantity frame reaches the positions module.

#include "krPositionHelpers.h"
#include "krTransElemOrder.h"
#include "krTransElemSec.h"
#include "krUTLOrderHandler.h"

#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;
class TfrmTransElemSettleInfo;
class TfrmTransElemSettleCode;
class TfrmTransElemPositionSWAP;
class TfrmTransElemTrdAccGroup;
class TfrmTransElemCpFirm;
class TfrmTransElemMember;
class TfrmTransElemCommission;
class TDefaultAccount;

// What the entry frames ask of the positions module. An unset hook means the
// engine does not answer that question: the frames offer no such preview.
struct TEntryRiskHooks
{
  std::function<bool(const TKelRecord& account, bool checkPositions)> CanCalculateBankAcc;
  std::function<bool(const QString& settleCode)> ConsiderSettleCode;
  std::function<bool(QWidget* form, TRMOrder& order, int64_t& quantity)> CalculateMaxOrderQty;
  std::function<bool(QWidget* form, TRMOrder& order, double& current, double& planned, bool& commissionAffects)>
      CalculateOrderSingleLimit;
  std::function<void(QWidget* form, const ELackOfData& e)> ShowLackOfDataError;
};
TEntryRiskHooks& EntryRiskHooks();

// ---- Currency pairs -------------------------------------------------------------

enum TSecuritySelectionMode
{
  ssmSecurityList,
  ssmCurrencyPair
};

// The pairs (PAIR_CODE) of the securities a security lookup offers, in a
// private store, and the settlement aliases (PAIR_SUFFIX) of one pair on one board.
class TCurrencyPairAdapter : public QObject
{
  Q_OBJECT
public:
  explicit TCurrencyPairAdapter(QObject* owner = nullptr);
  ~TCurrencyPairAdapter() override;

  // Binds the securities columns on the first call (a missing one raises
  // EKelError) and rebuilds PAIRS from the view's rows.
  void Analyze(TKelView* securities);
  TKelView* GetPairView() const;
  TKelView* GetCodeView();
  // SECCODE of the row when it is of the board and pair and in the analysed view.
  QVariant DetectPaperFor(const QVariant& board, const QVariant& pair, const TKelRecord& row) const;
  bool HasPairOnBoard(const QVariant& board, const QVariant& pair) const;
  void SetCurrentBoard(const QVariant& board);
  void SetCurrentPair(const QVariant& pair);
  QVariant CurrentBoard() const { return fCurrentBoard; }
  QVariant CurrentPair() const { return fCurrentPair; }
  QVariant GetCurrencyPair(const TKelRecord& row) const;
  QVariant GetSettleAlias(const TKelRecord& row) const;
  TKelColumn* SuffixColumn() const { return cSecSuffix; }

private:
  std::unique_ptr<TKelStore> fLocalStore;
  TKelTable* fPairTable = nullptr;
  TKelColumn* cPairPair = nullptr;
  TKelTable* fSecsTable = nullptr;
  TKelColumn *cSecBoard = nullptr, *cSecPaper = nullptr, *cSecShort = nullptr, *cSecDate = nullptr,
             *cSecFaceUnit = nullptr, *cSecCurrency = nullptr, *cSecPair = nullptr, *cSecSuffix = nullptr;
  QPointer<TKelView> fSecView;
  std::unique_ptr<TKelView> fCodeView;
  QVariant fCurrentPair;
  QVariant fCurrentBoard;
};

// The board and security, or the currency pair and its settlement alias.
class TfrmTransElemSecC : public TfrmTransElemSec
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSecC(QObject* owner = nullptr);

  TSecuritySelectionMode SelectionModeC() const { return fSecuritySelectionMode; }
  void SetSecuritySelectionMode(TSecuritySelectionMode mode);
  TKelLookupCombo* lcPair() const { return fPair; }
  TKelLookupCombo* lcCode() const { return fCode; }
  QToolButton* ToggleMode() const { return fToggle; }
  TCurrencyPairAdapter* Adapter() const { return fAdapter; }
  // The settings entry that keeps the mode (per dialog).
  QString SettingsKey() const;

  void InitializeControls() override;
  void FinalizeControls() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void DisplayParams(const TKelParams& params) override;
  void UpdateEnabledState() override;
  // In pair mode with the security chosen first, only the boards where the chosen pair trades.
  bool BoardOffered(const TKelRecord& board) const override;
  // Picks the board for the chosen pair: the chosen one when the pair trades there, else the only one offered.
  void TryAssignBoardForPair();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void RefreshPairs();
  void UpdateSettleCodeCombo();
  void UpdateSelectedPaper();
  // Without a board the pair mode chooses the security first (so pairs of every board are offered).
  void UpdateSelectionMode();
  // Typed keys of the pair lookup; false leaves the key to the lookup.
  bool PairKeyPressed(QChar key);
  bool SearchPair(const QString& text);
  bool LookupsEnabled() const;
  QLabel* fPairLabel;
  TKelLookupCombo* fPair;
  TKelLookupCombo* fCode;
  QToolButton* fToggle;
  TCurrencyPairAdapter* fAdapter;
  TSecuritySelectionMode fSecuritySelectionMode = ssmSecurityList;
  bool fIsExplicitComboChange = false;
  int fAnalyzedCount = -1;
  TSecBoardSelectionMode fFrameMode = sbmBoardFirst;  // the mode the dialog set, outside the pair mode's own
  QString fPairSearch;                                // what was typed into the pair lookup
  qint64 fPairSearchAt = 0;                           // when, on the monotonic clock (ms)
  QPointer<TfrmTransElemSettleInfo> fTransElemSettleInfo;
};

// The price with price-move limits, as the order and deal dialogs place it.
class TfrmTransElemPriceC : public TfrmTransElemPricePML
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemPriceC(QObject* owner = nullptr);
  // Opens the price limits of the chosen security (offered where the market has them).
  QToolButton* PriceLimits() const { return fPriceLimits; }
  void InitializeControls() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;

private:
  void ShowPriceLimits();
  QToolButton* fPriceLimits;
  TKelRowHandle fChosen;
};

// The quantity with quick amounts per board and instrument, metal units, and
// the largest quantity the unified limit allows; also the dialog's what-if
// order calculator.
class TfrmTransElemQtyC : public TfrmTransElemQtyA, public IRMOrderCalculator
{
  Q_OBJECT
  Q_INTERFACES(IRMOrderCalculator)
public:
  Q_INVOKABLE explicit TfrmTransElemQtyC(QObject* owner = nullptr);
  ~TfrmTransElemQtyC() override;

  QToolButton* CalcMaxQty() const { return fCalcMaxQty; }
  QLabel* MaxLabel() const { return fMax; }
  QLabel* MaxQty() const { return fMaxQty; }
  QString GetDirection() const;
  void SetDirection(const QString& side) { fDirection = side; }
  bool NeedToCalculate() const { return fNeedToCalculate; }
  // Asks for the maximum (as the button does).
  void RequestMaxQty();
  // Hides the maximum when hide is set; the button follows CanCalculate.
  void UpdateMaxQty(bool hide);

  void InitializeControls() override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void BuySellChanged(const QString& side) override;
  void InitiateAction() override;

  // IRMOrderCalculator
  bool CanCalculate(TRMCalculationType type) override;
  std::unique_ptr<TRMOrder> CreateOrder(bool raiseErrors) override;
  bool CalculateMaxQtyAndValue(TRMOrder& order, int64_t& quantity, double& value) override;
  bool CalculateSingleLimit(TRMOrder& order, double& current, double& planned, bool& commissionAffects) override;

  // The account row the calculations use (invalid: none).
  TKelRecord AccountRow() const;

protected:
  QString DoGetAssetUnits(const TKelRecord& security) override;
  qint64 DoGetButtonValue(const TKelRecord& security, int index, bool inLots, QString& units, bool& wholeLots) override;

private:
  void GetReady(bool load);
  void CalculateMaxQty();
  void ShowMaxQty(int64_t qty);
  bool CommonConditions();
  QToolButton* fCalcMaxQty;
  QLabel* fMax;
  QLabel* fMaxQty;
  QPointer<TfrmTransElemPriceBase> fPriceFrame;
  QPointer<TfrmTransElemMember> fFirmFrame;
  QPointer<TfrmTransElemTrdAccGroup> fTrdAccFrame;
  QPointer<TfrmTransElemSettleCode> fSettleFrame;
  QPointer<TfrmTransElemPositionSWAP> fSwapPosn;
  QPointer<TfrmTransElemHidden> fHiddenFrame;
  QPointer<TfrmTransElemCpFirm> fCpFirmFrame;
  QPointer<TfrmTransElemMktLimitVWAP> fMktLimitFrame;
  QPointer<TfrmTransElemImmCancel> fImmCancelFrame;
  QPointer<TfrmTransElemSplitFlag> fSplitFlagFrame;
  QPointer<TfrmTransElemWaPrice> fWaPriceFrame;
  QPointer<TfrmTransElemCommission> fCommissionFrame;
  QString fDirection = QStringLiteral("B");
  bool fNeedToCalculate = false;
  bool fErrorShown = false;
  IPositionFuturesPtr fFutures;
  QString sNotLimited;
  QString sSavedHint;
  QString sLoadingPrompt;
  qint64 fShown = -1;
};

// The asset type of a security (ASSETS, else RISK_ASSETS, by its ASSET); empty when unknown.
QString AssetTypeOf(TDovrManager* manager, const TKelRecord& security);

namespace cuTransElemFrames {
void Initialization();
void Finalization();
}  // namespace cuTransElemFrames
