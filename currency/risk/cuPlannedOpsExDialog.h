#pragma once

// "Calculation of Collateral for Operations": the rows prepared in the packet
// window (orders, swap orders, deals, swap deals) fed into a fresh unified-limit
// calculator of one firm and settlement account, with the collateral the user
// proposes in nine assets; shows the collateral still needed, then the lack or
// the excess. Recalculates on its own 200 ms after a change of the user's
// (the session's clock), and at once when the trading system's data keep
// changing for more than 5000 ms; administrators calculate on request only.
// A due calculation runs in the idle update, never inside a notification.

#include "krBaseTransaction.h"
#include "krClockTimer.h"
#include "krSettleCodeService.h"
#include "krTransElemFirmBankAccFrame.h"
#include "krUTLBuilder.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <array>
#include <memory>

class TVexalNumberEdit;
class TVexalJob;

class TdlgPlannedOpsEx : public TdlgBaseTE, public ISettleCodesObserver
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgPlannedOpsEx(QObject* owner = nullptr);
  ~TdlgPlannedOpsEx() override;

  bool MultipleCopiesAllowed() const override { return false; }

  // One packet kind (orders, swap orders, deals, swap deals in this order).
  struct TPlannedPacket
  {
    QCheckBox* CheckBox = nullptr;
    QString Caption;
    bool Enabled = false;
    bool SwapOrders = false;
    QPointer<TKelTable> Table;
    TRMOrdersColumns Columns;
    TKelColumn* cEntryStatus = nullptr;
    std::unique_ptr<TKelView> View;
    std::unique_ptr<TKelViewHandler> Handler;
  };
  static constexpr int kKinds = 4;
  // The assets of the collateral edits, in the form's order.
  static const char* const kAssets[9];

  TfrmTransElemFirmBankAcc* frmFirmBankAcc() const { return fFirmBankAcc; }
  const TPlannedPacket& Packet(int kind) const { return fPackets[kind]; }
  TVexalNumberEdit* AssetEdit(const QString& asset) const;
  QPlainTextEdit* lbUnifiedLimit() const { return fUnifiedLimit; }
  QPlainTextEdit* lbUnifiedLimitAfter() const { return fUnifiedLimitAfter; }
  QLabel* UnifiedLimitAfter() const { return fUnifiedLimitAfterLabel; }
  QLabel* lblOrderCount() const { return fOrderCount; }
  QLabel* lblNegdealCount() const { return fNegdealCount; }
  QCheckBox* cbOrdersAsTrades() const { return fOrdersAsTrades; }
  QAction* actCalculate() const { return fCalculate; }
  QAction* actEdit() const { return fEdit; }
  QAction* actCopy() const { return fCopy; }
  bool ManualMode() const { return fManualMode; }
  bool CalculationDue() const { return fNeedToCalculate; }
  bool TimerActive() const { return fTimer && fTimer->IsActive(); }
  int CalculationCount() const { return fCalculations; }
  int PendingRequests() const { return fRequestCount; }
  // The trading accounts of the chosen firm settling through the chosen account.
  const QStringList& Accounts() const { return fAccounts; }

  // Schedules a calculation (immediate: a change the user made).
  void Calculate(bool immediate);
  void ExecuteCalculate();
  void SetManualMode(bool value);
  void UpdatePackets();
  void UpdateFilters();
  // The rows of a kind that take part (entered ones, other firms' and other
  // settlement accounts' rows left out).
  bool AcceptPacket(int kind, const TKelRecord& row) const;
  // The text of a figure memo without its group separators.
  static QString CopyText(const QString& shown);

  // ISettleCodesObserver
  void SettleCodesLoaded(bool success, const TKelParams& params) override;

  // The commission and settle-code questions outlive no calculation longer than this.
  static constexpr qint64 kRequestDeadlineMs = 10000;

  void RestoreParams(const TKelParams& params) override;

protected:
  void FormCreate() override;
  void InitiateAction() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // A collateral edit showing nothing added: "+0.00" in the locale's decimal point.
  static void ShowZero(TVexalNumberEdit* edit);
  void InitializePackets();
  void UpdateEdit();
  void TakeTexts();
  void ClearCalcResults(bool resetTexts);
  void DoCalculate() { fNeedToCalculate = true; }
  void RequestAnswered(int serial);
  IKrClock& Clock() const;
  void ShowFigure(QPlainTextEdit* memo, double value, const QColor& color);
  void SettleDateOf(TRMOrder& order, const TKelRecord& row, const TRMOrdersColumns& columns);

  TfrmTransElemFirmBankAcc* fFirmBankAcc = nullptr;
  std::array<TPlannedPacket, kKinds> fPackets;
  QPlainTextEdit* fUnifiedLimit = nullptr;
  QPlainTextEdit* fUnifiedLimitAfter = nullptr;
  QLabel* fUnifiedLimitAfterLabel = nullptr;
  QLabel* fOrderCount = nullptr;
  QLabel* fNegdealCount = nullptr;
  QCheckBox* fOrdersAsTrades = nullptr;
  std::array<TVexalNumberEdit*, 9> fAssetEdits{};
  QAction* fCalculate;
  QAction* fEdit;
  QAction* fCopy;
  QString sCollateralLack, sCollateralExcess, sNotCalculated, sNumberOfOrders, sOverflow;
  QPointer<TKelTable> fSecTable;
  QStringList fAccounts;
  // Questions of the current calculation still unanswered; an answer of an
  // earlier one does not count, and the deadline ends the wait.
  int fRequestCount = 0;
  int fRequestSerial = 0;
  // Packet rows asked for their commission, until they change.
  QSet<quint64> fAsked;
  // Securities of the current calculation whose settle codes are still loading.
  QSet<QString> fPendingCodes;
  bool fTextsTaken = false;
  std::unique_ptr<TKelViewHandler> fOrdersHandler, fNegdealsHandler, fPositionsHandler;
  std::unique_ptr<TKelView> fPositionsView;
  qint64 fLastCallTime = 0;  // the clock at the first unserved data change; 0: none
  bool fHasLastCall = false;
  bool fManualMode = false;
  bool fCalcInProgress = false;
  bool fNeedToCalculate = false;
  int fCalculations = 0;
  std::unique_ptr<TKrClockTimer> fTimer;
  std::unique_ptr<TKrClockTimer> fDeadline;
  std::unique_ptr<TRMProvider> fProvider;
};
