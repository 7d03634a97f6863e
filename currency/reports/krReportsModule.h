#pragma once

// The reports action module: sent, received and all settlement reports, and
// the actions that report unsettled trades and margin calls. The main window
// creates it through the class reference mdlReportsClass (a Qt meta-object
// with an invokable (QObject* owner) constructor), which the currency package
// points at its own subclass at start-up.

#include "krActionSet.h"
#include "krModules.h"
#include "qwData.h"

#include <QPointer>

class IKelContext;
class QWidget;
class TKelBrowseAction;
class TKelContextAction;
class TVexalJob;
class TColorItems;
struct TKelCellStyle;
struct TKelGridCell;

class TmdlReports;
extern TmdlReports* mdlReports;

class TmdlReports : public TmdlFormModule<TmdlReports>
{
  Q_OBJECT
public:
  // What kind of received report an accept deals with.
  enum TReportType
  {
    rtInvalid,
    rtSingleTrade,
    rtMultiTrade,
    rtSimple,
    rtCancelMarginCall,
    rtCancelUsTrade,
    rtEarlySettle,
    rtOpenRepo
  };
  Q_ENUM(TReportType)

  Q_INVOKABLE explicit TmdlReports(QObject* owner = nullptr);

  void HandleBroadcast(TBroadcast& broadcast) override;
  // The custodian's actions and the unsettled-trades browser's matching option, from the user's
  // rights: run at the data-handler broadcast and again once the user's access flags are known.
  void CheckCustodianPresence();

  // ---- What a market answers.
  virtual void SetupSets();
  virtual TKelBrowseAction* GetUsTradesAction() const { return nullptr; }
  virtual TKelBrowseAction* GetMarginCalls() const { return nullptr; }
  virtual TKelBrowseAction* GetPositionsAction() const { return nullptr; }
  virtual TKelBrowseAction* GetSecAccountPosAction() const { return nullptr; }
  virtual TKelBrowseAction* GetReceivedReportsAction(const TKelRecord& row) const;
  virtual bool GetCheckUsTradeDates() const { return false; }
  virtual bool GetUrgentUsTrades() const { return false; }
  virtual bool GetSignalReportsEnabled() const { return false; }
  virtual bool GetSeparateAdminReports() const { return false; }
  // Administrators: the firm the report is entered for, and a valid user firm.
  virtual void GatherAdminParams(TKelParams& params, const QVariant& firmId);

  // ---- Operations of the handlers.
  void PrepareReport(TKelParams& params, TKelContextAction* action);
  void SetupReportFilter(IKelContext* browser);
  TKelRecord FindReportRow(const QVariant& reportNo) const;
  // The dialog shown modally; its modal result.
  int ShowDialog(const QString& dialogClass, const TKelParams& params, int mode, const QString& title = QString());
  void DoCancelUsTrade(const TKelRecord& row, TKelParams& params, int mode);
  void DoEarlySettleUsTrade(const TKelRecord& row, TKelParams& params, int mode);
  // fromUsTrade: the user stands on the unsettled trade (UsTradesAccept), else on the received report.
  TReportType GetReportType(IKelContext* context, bool fromUsTrade, TKelRecord& usTradeRow,
                            TKelRecord& reportRow) const;
  TKelTable* UsTradesTable() const { return fUsTradesTable; }

  // ---- Handlers the form binds.
  Q_INVOKABLE void ReportExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReportUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SimpleReportExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void SimpleReportUpdate(TKelContextAction* sender);
  Q_INVOKABLE void CancelMarginCallExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void CancelMarginCallUpdate(TKelContextAction* sender);
  Q_INVOKABLE void CancelUsTradeExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void CancelUsTradeUpdate(TKelContextAction* sender);
  Q_INVOKABLE void EarlySettleUsTradeExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void EarlySettleUsTradeUpdate(TKelContextAction* sender);
  Q_INVOKABLE void OpenRepoSettleUsTradeExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void OpenRepoSettleUsTradeUpdate(TKelContextAction* sender);
  Q_INVOKABLE void TransferSettleUsTradeExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void TransferSettleUsTradeUpdate(TKelContextAction* sender);
  Q_INVOKABLE void CustodianConfirmUpdate(TKelContextAction* sender);
  Q_INVOKABLE void CustodianConfirmPktExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void CustodianConfirmPktUpdate(TKelContextAction* sender);
  Q_INVOKABLE void ReportViewExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReportViewUpdate(TKelContextAction* sender);
  Q_INVOKABLE void ReportViewSentUpdate(TKelContextAction* sender);
  Q_INVOKABLE void ReportViewRecvUpdate(TKelContextAction* sender);
  Q_INVOKABLE void ReportAcceptExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReportAcceptUpdate(TKelContextAction* sender);
  Q_INVOKABLE void UsTradesAcceptUpdate(TKelContextAction* sender);
  Q_INVOKABLE void ReportAcceptPktExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReportAcceptPktUpdate(TKelContextAction* sender);
  Q_INVOKABLE void ReportEditExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReportEditUpdate(TKelContextAction* sender);
  Q_INVOKABLE void ReportWdExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReportWdUpdate(TKelContextAction* sender);
  Q_INVOKABLE void ReportWdPktExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReportWdPktUpdate(TKelContextAction* sender);
  Q_INVOKABLE void ReportWdOwnPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReportWdOwnExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReportWdAllExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReportWdAllUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SentReportsPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReceivedReportsPrepare(TKelContextAction* sender, IKelContext* context);
  // The grid's format handler of SentReports: the user's own reports.
  Q_INVOKABLE void SentReportsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);

protected:
  // The finished withdrawal that starts an edit: the dialog in edit mode.
  void OnReportWithdrawnForEditing(TVexalJob* job, const QList<TKelRowHandle>& trades);

private:
  bool SourceIsMarginCalls(IKelContext* browser) const;
  bool SourceIsUsTrades(IKelContext* browser) const;
  // The active browser when a one-row operation is possible on it, else null.
  IKelContext* OneRowBrowser() const;
  // The batch of a selection of REPORTS rows: accept or withdraw.
  void ReportBatch(TKelContextAction* sender, IKelContext* context, bool accept);

  TActionSet fReportsSet, fReceivedReportsSet, fSentReportsSet, fReportEditUpdateSet, fReportUpdateSet,
      fReportWdAllUpdateSet;
  QPointer<TKelTable> fUsTradesTable;
  int fOwnColorIndex = -1;
};

// The layer options' EnableCcpRepo2SimpleClearing (off in the terminal) is kept for markets that settle the second
// leg of central-counterparty REPO simply; their DisableDefaultReportNetting starts the report dialog in
// ordinary-report mode whether or not a counterparty is given.

// What the report rule asks of the session: whether the user is an
// administrator, and the instrument type of the row's security.
struct TReportRuleContext
{
  bool Administrator = false;
  QString InstrumentType;
};

// Whether a report of the kind (urgent, complex) may be entered for one
// USTRADES row; false for no row.
bool CanSendReportForUsTrade(const TKelRecord& row, bool urgent, bool complex, const TReportRuleContext& context);
// The same, asking the running main window (no main window: a member, no instrument type).
bool CanSendReportForUsTrade(const TKelRecord& row, bool urgent, bool complex);

extern const QMetaObject* mdlReportsClass;

// Creates the module of mdlReportsClass owned by owner.
TmdlReports* CreateReportsModule(QObject* owner);

// True when an ordinary, an urgent or a complex report (tried in this order)
// may be entered for the row; false for no row.
bool CanSendReportForUsTrade(const TKelRecord& row);

// USTRADES has a settlement-account column: the enhanced reports mode.
bool IsEnhancedReportsMode(TKelStore* store);
// The USTRADES rows (in table order) whose column holds the value.
QList<TKelRowHandle> GetUsTradesForReport(TKelStore* store, const QString& column, const QVariant& value);
// The same by REPORTNO.
QList<TKelRowHandle> GetUsTradesForReport(TKelStore* store, const QVariant& reportNo);

// The questions before a report; each is true when the entry may go on.
bool SureToClearNotUrgentTrade(QWidget* form, const QVariant& urgencyFlag);
bool SureToOverwriteCpReport(QWidget* form, const QVariant& cpReportNo, int tradeCount);
bool SureToMultipleCounterparties(QWidget* form, int counterpartyCount);
bool SureToSendMultipleOrdinaryReports(QWidget* form, int reportCount);

// The letter of a row's column, or the default when USTRADES lacks it.
QString ReportLetter(const TKelRecord& row, const char* column, const QString& absent = QString());

namespace krReportsModule {
void Initialization();
void Finalization();
}  // namespace krReportsModule
