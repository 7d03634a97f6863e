#pragma once

// The report entry dialog: the unsettled trades and margin calls a report
// may hold, checked by the user and sent as one report or a batch. Modes:
// new, edit (the report was withdrawn; its trades stay checked), accept (a
// counterparty's report: its trades checked and locked).

#include "krBaseTERepeat.h"
#include "qwData.h"
#include "qwFixed.h"
#include "qwParamsFilter.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TKelGrid;
class TfrmTransElemRmCheck;
class TReportPreview;

// The filter of the browser the dialog was started from, offered as "Use
// filter from ... table"; null clears it.
void SetDefaultCallerFilter(const TKelParams* params);
const TKelParams* DefaultCallerFilter();

class TdlgTransReport : public TdlgBaseTERepeat
{
  Q_OBJECT
public:
  enum TCallerTable
  {
    ctUsTrades,
    ctMarginCalls
  };
  enum TSpecialReportMode : unsigned
  {
    srmMultipleCps = 1,
    srmOrdinaryReports = 2
  };
  // A report holds at most this many trades (enhanced mode: kMaxTradesEnhanced).
  static constexpr int kMaxTrades = 99;
  static constexpr int kMaxTradesEnhanced = 2000;

  Q_INVOKABLE explicit TdlgTransReport(QObject* owner = nullptr);
  ~TdlgTransReport() override;

  bool IsComplexReport() const { return fCaller == ctMarginCalls || fComplexReport; }
  // One report's parameters: the row's trade, or (no row) every checked
  // trade of the counterparty. Raises EKrError past the trade limit.
  void FillParams(TKelParams& params, const TKelRecord* row);
  // The report's own trades, checked at start and always listed.
  QList<TKelRowHandle>& OriginalTradeList() { return fOriginalTradeList; }
  QVariant ReportNo() const { return fReportNo; }
  bool ReportEntered() const { return fReportEntered; }
  TCallerTable Caller() const { return fCaller; }
  bool EnhancedMode() const { return fEnhancedMode; }

  TKelGrid* Grid() const { return gridUsTrades; }
  QCheckBox* OnlyUrgentBox() const { return OnlyUrgent; }
  QCheckBox* CallerFilterBox() const { return CallerFilter; }
  QCheckBox* AllCpFirmsBox() const { return AllCpFirms; }
  QCheckBox* UrgentFlagBox() const { return UrgentFlag; }
  QCheckBox* OrdinaryReportFlagBox() const { return OrdinaryReportFlag; }
  QPushButton* CreateOwnReportButton() const { return CreateOwnReport; }
  TfrmTransElemRmCheck* RmCheckFrame() const { return frmRmCheck; }
  QString TotalText() const;
  QWidget* NoUrgentHintBox() const;
  QString SelectedText() const;
  QString NetAmountText() const;
  bool NetAmountShown() const;
  // The positions and holdings preview (null: the module names no positions table, or not enhanced mode).
  TReportPreview* Preview() const { return fPreview.get(); }
  QVariant FirmID() const { return fFirmID; }

  // Whether the row is listed (the grid's row filter).
  bool ApplyFilter(const TKelRecord& row) const;
  // Signed quantity and amount of a trade, as a report nets them.
  void UpdateBalanceAndAmount(const TKelRecord& row, TFixed& quantity, double& amount) const;
  TFixed GetBalanceQty(const TKelRecord& row) const;
  void CheckAllClick();
  void ClearAllClick();
  void UpdateNetto();
  void UpdatePreview();
  void UpdateViews();
  void AgainClick() override;

  void accept() override;

protected:
  void FormCreate() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void Validate(TKelParams& params, int& result) override;
  QString ConfirmPrompt() const override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  void showEvent(QShowEvent* event) override;

private:
  void UpdateOkButtonCaption();
  void UpdateCaption();
  void UpdateHints();
  // "Trades total:" and the no-urgent hint, from the listed rows.
  void UpdateCounts();
  // From margin calls: the captions of the margin-calls browser, and only the columns it shows.
  void SetupColumns();
  void SetSelectionPos();
  void FilterBoxClicked(QCheckBox* box, int& previous);
  int RunBatch();
  TKelRecord Row(quint32 rowId) const;
  QList<TKelRecord> CheckedRecords() const;
  QString FirmText(const QString& column, const QVariant& firm) const;
  // The netto sums follow the checks by difference: one toggle costs one
  // row, whatever the number checked; figures are exact decimals, so adding
  // and taking away never drift.
  struct TNetShare
  {
    TFixed Qty;
    TFixed Amount;
  };
  TNetShare ShareOf(const TKelRecord& row) const;
  void SyncNetShares();
  void ResetNetShares();

  // Controls.
  QLabel *lblFirmIdValue = nullptr, *lblCpFirmValue = nullptr, *lblTrdAccValue = nullptr, *lblCpTrdAccValue = nullptr,
         *Firm = nullptr, *CpFirm = nullptr, *lblAnonymous = nullptr;
  QWidget* pnHeader = nullptr;
  QWidget* pnFilters = nullptr;
  QCheckBox *OnlyUrgent = nullptr, *CallerFilter = nullptr, *AllCpFirms = nullptr;
  TKelGrid* gridUsTrades = nullptr;
  QPlainTextEdit* NoUrgentHint = nullptr;
  QPushButton *CheckAll = nullptr, *ClearAll = nullptr, *CheckSelected = nullptr, *ClearSelected = nullptr,
              *CreateOwnReport = nullptr;
  QLabel *lblTotalValue = nullptr, *lblSelectedValue = nullptr, *NetAmount = nullptr, *lblNetSumValue = nullptr,
         *lblNetQtyValue = nullptr;
  QCheckBox *UrgentFlag = nullptr, *OrdinaryReportFlag = nullptr;
  TfrmTransElemRmCheck* frmRmCheck = nullptr;

  // State.
  std::unique_ptr<TParamsFilter> fFilter;
  std::unique_ptr<TParamsFilter> fCallerFilter;
  QList<TKelRowHandle> fOriginalTradeList;
  TCallerTable fCaller = ctUsTrades;
  QPointer<TKelTable> fUsTrades;
  std::unique_ptr<TKelView> fView;
  int cReportNo = -1, cCpReportNo = -1, cTradeNo = -1, cBuySell = -1, cStatus = -1, cBalance = -1, cBalanceQty = -1,
      cAmount = -1, cUrgent = -1, cCpFirmID = -1, cInstrType = -1, cSecBoard = -1, cSecCode = -1, cRepoTradeNo = -1,
      cClearingFirmID = -1;
  QVariant fReportNo;
  int fPrevUrgentState = 0, fPrevFilterState = 0;
  bool fInternalClick = false;
  bool fUrgentReport = false;
  TKelRowHandle fCallerRow;
  QString fOriginalOkCaption, fOriginalCaption, fOriginalCallerFilter, fAllCounterparties;
  bool fEnhancedMode = false;
  bool fReportEntered = false;
  bool fComplexReport = false;
  QVariant fFirmID, fCpFirmID;
  unsigned fSpecialModes = 0;
  QStringList fMultipleCpList;
  bool fPacketRunning = false;
  std::vector<char> fSummed;       // by row id: the row's share is in the sums
  std::vector<TNetShare> fShares;  // by row id: the share added
  TFixed fNetQty, fNetAmount;
  int fTradesObserver = -1;
  std::unique_ptr<TReportPreview> fPreview;
};

namespace krReportDialog {
void Initialization();
void Finalization();
}  // namespace krReportDialog
