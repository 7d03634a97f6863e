/*
 * Lets the user check unsettled trades and sends them as one report or as a batch. DisplayParams
 * strips the opening parameters down to a trade filter, ApplyFilter decides which rows are listed,
 * and a change of checks runs through UpdateNetto into the totals, the OK caption and the preview.
 * On sending, FillParams turns the checks into parameters; Validate may ask questions and, for a
 * batch, cancels the single send and sets fSpecialModes, after which accept() calls RunBatch.
 * fCpFirmID serves both the filter and FillParams, and is changed for a while during sending, then
 * restored.
 */
#include "krReportDialog.h"

#include "cuReportsActionNames.h"
#include "cuTransElemRmCheckFrame.h"
#include "krAccessManager.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krMarketTables.h"
#include "krMultipleExecute.h"
#include "krReportPreview.h"
#include "krReportsModule.h"
#include "krScreenCursor.h"
#include "krTableLoads.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "qwFixed.h"
#include "qwKelGrid.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

// An owned copy of the calling table's filter, shared by the dialogs of this class. It lasts until
// it is replaced, cleared with null, or dropped by Finalization.
std::unique_ptr<TKelParams> gDefaultCallerFilter;

// Holds alternatives side by side, such as BALANCE and PRECISEBALANCE; FormCreate and SetupColumns
// then hide what the table or the mode does not need.
QStringList GridFields()
{
  return {
      QStringLiteral("TRADENO"),          QStringLiteral("SECBOARD.TEXT"),       QStringLiteral("SECCODE.TEXT"),
      QStringLiteral("TYPE.TEXT"),        QStringLiteral("URGENCYFLAG.TEXT"),    QStringLiteral("SETTLEDATE"),
      QStringLiteral("BALANCE"),          QStringLiteral("PRECISEBALANCE"),      QStringLiteral("AMOUNT"),
      QStringLiteral("FIRMID.TEXT"),      QStringLiteral("CLEARINGFIRMID.TEXT"), QStringLiteral("TRDACCID"),
      QStringLiteral("CLEARINGTRDACCID"), QStringLiteral("BANKACCID"),           QStringLiteral("CLEARINGBANKACCID"),
      QStringLiteral("CPFIRMID.TEXT"),    QStringLiteral("REPOTRADENO"),         QStringLiteral("BROKERREF")};
}

}  // namespace

void SetDefaultCallerFilter(const TKelParams* params)
{
  // The copy is made before the old filter is deleted, so even the pointer from
  // DefaultCallerFilter() may be passed in. That earlier pointer is dangling afterwards.
  gDefaultCallerFilter.reset(params ? new TKelParams(*params) : nullptr);
}

const TKelParams* DefaultCallerFilter() { return gDefaultCallerFilter.get(); }

// ---- Creation ---------------------------------------------------------------------------

TdlgTransReport::TdlgTransReport(QObject* owner) : TdlgBaseTERepeat(owner)
{
  setObjectName(QStringLiteral("TransReport"));
  setWindowTitle(Translator().Text(kTransReportSection, QStringLiteral("Title"), tr("Enter Report")));
  resize(964, 592);
  setMinimumHeight(540);
}

TdlgTransReport::~TdlgTransReport()
{
  // The order matters. The preview's callbacks read the grid, so it goes first; the observer
  // captures this and must leave the table; and the grid has to let go of the view, because the
  // view is a member and dies before the grid, a child widget deleted later by the base
  // destructor.
  fPreview.reset();
  if (fUsTrades && fTradesObserver >= 0)
    fUsTrades->RemoveRowObserver(fTradesObserver);
  if (gridUsTrades)
    gridUsTrades->SetView(nullptr);
}

void TdlgTransReport::FormCreate()
{
  SetEditHint(TranslateConst(QStringLiteral("ReportEditHint")));
  // Just a starting value: FillParams sets the name again by role and by kind of report.
  SetTransactionName(QStringLiteral("REPORT"));
  auto* page = new QWidget(this);
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(0, 0, 0, 0);

  lblAnonymous =
      new QLabel(Translator().Text(kTransReportSection, QStringLiteral("Anonymous"), tr("<Anonymous>")), page);
  // Hidden here; UpdateCaption reads its text when the counterparty is not set.
  lblAnonymous->hide();
  pnHeader =
      AddHeader(2, page)
          .Pair(QStringLiteral("lblFirm"), tr("Firm:"), &lblFirmIdValue, QStringLiteral("-"), &Firm)
          .Pair(QStringLiteral("lblTrdAcc"), tr("Account:"), &lblTrdAccValue)
          .Pair(QStringLiteral("lblCpFirm"), tr("Counterparty:"), &lblCpFirmValue,
                Translator().Text(kTransReportSection, QStringLiteral("AllCounterparties"), tr("<All>")), &CpFirm)
          .Pair(QStringLiteral("lblCpTrdAcc"), tr("Counterparty account:"), &lblCpTrdAccValue)
          .Beside(lblAnonymous)
          .In(v);

  pnFilters = new QWidget(page);
  auto* filters = new QHBoxLayout(pnFilters);
  filters->setContentsMargins(0, 0, 0, 0);
  TFields filterBoxes(pnFilters, this);
  OnlyUrgent = filterBoxes.CheckBox(QStringLiteral("OnlyUrgent"), tr("Show only trades to be settled today"));
  CallerFilter = filterBoxes.CheckBox(
      QStringLiteral("CallerFilter"),
      Translator().Text(kTransReportSection, QStringLiteral("CallerFilterText"), tr("Use filter from \"%s\" table")));
  AllCpFirms = filterBoxes.CheckBox(QStringLiteral("AllCpFirms"), tr("Show all counterparties' trades"));
  filters->addStretch(1);
  v->addWidget(pnFilters);

  auto* usTrades = new QLabel(tr("Unsettled trades and margin calls:"), page);
  usTrades->setObjectName(QStringLiteral("lblUsTrades"));
  v->addWidget(usTrades);
  gridUsTrades = new TKelGrid(page);
  gridUsTrades->setObjectName(QStringLiteral("gridUsTrades"));
  gridUsTrades->SetRowCheckBoxes(true);
  gridUsTrades->SetMultiSelect(false);
  v->addWidget(gridUsTrades, 1);
  NoUrgentHint = new QPlainTextEdit(page);
  NoUrgentHint->setReadOnly(true);
  NoUrgentHint->setPlainText(tr("No urgent trades exist.") + QStringLiteral("\n\n") +
                             tr("Clear \"Show only urgent trades\" flag to see other trades."));
  NoUrgentHint->setMaximumHeight(80);
  NoUrgentHint->hide();
  v->addWidget(NoUrgentHint);

  auto* counts = new QHBoxLayout;
  CheckAll = new QPushButton(tr("Check All"), page);
  CheckAll->setObjectName(QStringLiteral("btnCheckAll"));
  ClearAll = new QPushButton(tr("Clear All"), page);
  ClearAll->setObjectName(QStringLiteral("btnClearAll"));
  CheckSelected = new QPushButton(tr("Check Selected"), page);
  CheckSelected->setObjectName(QStringLiteral("btnCheckSelected"));
  ClearSelected = new QPushButton(tr("Clear Selected"), page);
  ClearSelected->setObjectName(QStringLiteral("btnClearSelected"));
  for (QPushButton* b : {CheckAll, ClearAll, CheckSelected, ClearSelected})
    counts->addWidget(b);
  counts->addSpacing(20);
  TFields figures(page, this);
  lblTotalValue = figures.Value(QString(), tr("Trades total:"))
                      .LabelName(QStringLiteral("lblTotal"))
                      .Text(QStringLiteral("0"))
                      .In(counts);
  lblSelectedValue = figures.Value(QString(), tr("Trades selected:"))
                         .LabelName(QStringLiteral("lblSelected"))
                         .Text(QStringLiteral("0"))
                         .In(counts);
  lblNetQtyValue = figures.Value(QString()).In(counts);
  lblNetQtyValue->hide();
  TValueFieldBuilder netSum = figures.Value(QString(), tr("Netto amount:"));
  netSum.LabelName(QStringLiteral("lblNetAmount")).Text(QStringLiteral("0.00")).In(counts);
  NetAmount = netSum.Label();
  lblNetSumValue = netSum;
  counts->addStretch(1);
  v->addLayout(counts);

  auto* kindsBox = new QWidget(page);
  auto* kinds = new QHBoxLayout(kindsBox);
  kinds->setContentsMargins(0, 0, 0, 0);
  TFields reportKinds(kindsBox, this);
  UrgentFlag = reportKinds.CheckBox(QStringLiteral("UrgentFlag"), tr("Urgent report"));
  OrdinaryReportFlag =
      reportKinds.CheckBox(QStringLiteral("OrdinaryReportFlag"), tr("Ordinary report (one trade per report)"));
  kinds->addStretch(1);
  v->addWidget(kindsBox);
  fFrameLayout->addWidget(page, 1);
  // The right to skip risk checks is asked of the administrators' report, whoever sends.
  frmRmCheck = AddFrame<TfrmTransElemRmCheck>().In(kindsBox);
  frmRmCheck->SetTransactionName(QStringLiteral("OPR_REPORT"));

  CreateOwnReport = Buttons()->addButton(tr("Create Own Report..."), QDialogButtonBox::ActionRole);
  CreateOwnReport->setObjectName(QStringLiteral("CreateOwnReport"));
  CreateOwnReport->hide();
  AgainButton()->hide();
  if (QPushButton* ok = OkButton())
    ok->setText(Translator().Text(kTransReportSection, QStringLiteral("OkCaption"), tr("Enter Ordinary Report")));
  // These four texts are kept because later code overwrites them: the OK caption follows the
  // checks, the title takes on the counterparty, the filter box text holds a "%s" to be filled in,
  // and the "<All>" label is replaced by a firm's name.
  fOriginalOkCaption = OkButton() ? OkButton()->text() : QString();
  fOriginalCaption = windowTitle();
  fOriginalCallerFilter = CallerFilter->text();
  fAllCounterparties = lblCpFirmValue->text();

  // The signal is clicked and not toggled, so states set by DisplayParams do not run these
  // handlers.
  connect(OnlyUrgent, &QCheckBox::clicked, this, [this] { FilterBoxClicked(OnlyUrgent, fPrevUrgentState); });
  connect(CallerFilter, &QCheckBox::clicked, this, [this] { FilterBoxClicked(CallerFilter, fPrevFilterState); });
  connect(AllCpFirms, &QCheckBox::clicked, this, [this] {
    UpdateCaption();
    UpdateViews();
  });
  connect(CheckAll, &QPushButton::clicked, this, [this] { CheckAllClick(); });
  connect(ClearAll, &QPushButton::clicked, this, [this] { ClearAllClick(); });
  connect(CheckSelected, &QPushButton::clicked, this, [this] { gridUsTrades->CheckSelected(true); });
  connect(ClearSelected, &QPushButton::clicked, this, [this] { gridUsTrades->CheckSelected(false); });
  // The flag is passed to CanSendReportForUsTrade in ApplyFilter, so a click can change which
  // trades are listed, not just the caption and the preview.
  connect(UrgentFlag, &QCheckBox::clicked, this, [this] {
    UpdateOkButtonCaption();
    UpdateViews();
    UpdatePreview();
  });
  connect(OrdinaryReportFlag, &QCheckBox::clicked, this, [this] { UpdateOkButtonCaption(); });
  // Ends the dialog with its own result code and goes round accept(), so nothing is validated or
  // sent.
  connect(CreateOwnReport, &QPushButton::clicked, this, [this] { done(mrRetry); });
  connect(gridUsTrades, &TKelGrid::ChecksChanged, this, [this] { UpdateNetto(); });
  // Trades arrive and leave while the dialog is open: the count and the hint follow the listed rows.
  connect(gridUsTrades, &TKelGrid::RowsChanged, this, [this] { UpdateCounts(); });
  // The accepted report's trades are the counterparty's: nobody changes them.
  gridUsTrades->SetOnRowChecking([this](const TKelRecord&, bool) { return DialogMode() != dmAccept; });

  // Columns.
  fEnhancedMode = IsEnhancedReportsMode(Store());
  // The column indexes, the view and the observer below all rest on this table, so the dialog
  // cannot be built without it.
  fUsTrades = Store() ? Store()->TableByName(QStringLiteral("USTRADES")) : nullptr;
  if (!fUsTrades)
    throw EKrError(QStringLiteral("No USTRADES table"));
  TKelTable* t = fUsTrades;
  // Indexes are looked up once for the dialog's lifetime. need is for columns that must exist; may
  // is for optional ones and gives -1 or the fallback.
  auto need = [t](const char* c) { return t->ColumnByName(QLatin1String(c))->Index(); };
  auto may = [t](const char* c, int fallback = -1) {
    const int i = t->ColumnIndex(QLatin1String(c));
    return i >= 0 ? i : fallback;
  };
  cCpReportNo = need("CPREPORTNO");
  cTradeNo = need("TRADENO");
  cBuySell = need("BUYSELL");
  cBalance = need("BALANCE");
  // A value of -1 tells GetBalanceQty to work the quantity out from lots.
  cBalanceQty = may("PRECISEBALANCE");
  cAmount = need("AMOUNT");
  cStatus = need("STATUS");
  cReportNo = need("REPORTNO");
  cUrgent = need("URGENCYFLAG");
  cSecBoard = need("SECBOARD");
  cSecCode = need("SECCODE");
  cRepoTradeNo = may("REPOTRADENO");
  // FIRMID stands in for a missing CLEARINGFIRMID. The fallback argument is evaluated in both
  // cases, so FIRMID has to exist even where it is not used.
  cClearingFirmID = may("CLEARINGFIRMID", need("FIRMID"));
  cCpFirmID = need("CPFIRMID");
  cInstrType = may("INSTRTYPE");

  // fFilter is still null at this point and ApplyFilter then refuses each row, so nothing is
  // listed until the filter exists.
  fView =
      std::make_unique<TKelView>(t, QStringLiteral("TRADENO"), [this](const TKelRecord& r) { return ApplyFilter(r); });
  gridUsTrades->GridModel()->SetFields(GridFields());
  gridUsTrades->SetView(fView.get());
  for (int p = 0; p < gridUsTrades->ColumnCount(); ++p) {
    const QString name = gridUsTrades->ColumnName(p).toUpper();
    // The two balance columns are alternatives and one of them is hidden. The account columns
    // appear in enhanced mode only; otherwise the header shows the accounts.
    const bool hide = (name == QLatin1String("BALANCE") && cBalanceQty >= 0) ||
                      (name == QLatin1String("PRECISEBALANCE") && cBalanceQty < 0) ||
                      (!fEnhancedMode && (name == QLatin1String("TRDACCID") || name == QLatin1String("BANKACCID")));
    if (hide)
      gridUsTrades->SetColumnOptions(p, gridUsTrades->ColumnOptions(p) & ~GridColumnOption(gcoVisible));
  }
  gridUsTrades->GridModel()->SetOnGetText([this](const TKelGridCell& cell, TKelGridColumn&, QString& text) {
    if (!cell.Record.IsValid() || !cell.DataColumn || text.isEmpty())
      return;
    const int c = cell.DataColumn->Index();
    if (c != cBalance && c != cBalanceQty && c != cAmount)
      return;
    bool ok = false;
    if (text.toDouble(&ok) == 0 && ok)
      return;
    // Ones are passed just to learn the signs: an ordinary buy returns q = 1 and a = -1, so the
    // amount gets a minus and the quantity does not. The cell's formatted text is otherwise kept.
    TFixed q(1);
    double a = 1;
    UpdateBalanceAndAmount(cell.Record, q, a);
    if ((c == cAmount ? a < 0 : q < TFixed(0)) && !text.startsWith(QLatin1Char('-')))
      text.prepend(QLatin1Char('-'));
  });
  gridUsTrades->SetOnRenderCell([this](const TKelGridCell& cell, TKelCellStyle& style) {
    // The counterparty has reported the trade.
    if (cell.Record.IsValid() && VarToInt64(cell.Record.Value(cCpReportNo)) > 0)
      style.Foreground = TColor(14041);
  });
  if (fEnhancedMode) {
    // The window title takes over from the header: in this mode DisplayParams calls UpdateCaption.
    pnHeader->hide();
    // Rows are selected and then checked with "Check Selected": no boxes of their own.
    gridUsTrades->SetRowCheckBoxes(false);
    gridUsTrades->SetMultiSelect(true);
    TKelBrowseAction* positions = mdlReports ? mdlReports->GetPositionsAction() : nullptr;
    TKelBrowseAction* holdings = mdlReports ? mdlReports->GetSecAccountPosAction() : nullptr;
    // Without the module's positions actions there is nothing to preview: the netto amount shows instead.
    if (positions && holdings) {
      // The preview reads the dialog through these callbacks at the time of each call. They
      // capture this, so the preview must not outlive the dialog.
      TReportPreviewSource source;
      source.UsTrades = t;
      source.CheckedRows = [this] { return gridUsTrades->CheckedRows(); };
      source.Signed = [this](const TKelRecord& r, TFixed& q, double& a) { UpdateBalanceAndAmount(r, q, a); };
      source.Quantity = [this](const TKelRecord& r) { return GetBalanceQty(r); };
      source.Urgent = [this] { return !UrgentFlag->isHidden() && UrgentFlag->isChecked(); };
      source.ReportEntered = [this] { return fReportEntered; };
      fPreview = std::make_unique<TReportPreview>(std::move(source), Store(), DovrManager(), positions->Table(),
                                                  QString(positions->text()).remove(QLatin1Char('&')),
                                                  QString(holdings->text()).remove(QLatin1Char('&')), page);
      fPreview->Panel()->setObjectName(QStringLiteral("pnAddons"));
      auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
      // Inserted before the last item, which is the box with the report kinds, so the preview sits
      // under the totals.
      layout->insertWidget(layout->count() - 1, fPreview->Panel(), 1);
    }
  }
  fFilter = std::make_unique<TParamsFilter>(t);
  // Keeps the totals right when a checked trade changes. The difference between its new and its
  // stored share is added: a share going from -500 to -700 moves fNetAmount by -200. Rows not yet
  // summed are skipped, as SyncNetShares will read them afresh when it adds them.
  fTradesObserver = t->AddRowObserver(
      [this](TKelTable&, TKelRecord& r, int, int, unsigned) {
        const quint32 id = r.RowId();
        if (id >= fSummed.size() || !fSummed[id])
          return;
        const TNetShare now = ShareOf(r);
        fNetQty += now.Qty - fShares[id].Qty;
        fNetAmount += now.Amount - fShares[id].Amount;
        fShares[id] = now;
        lblNetQtyValue->setText(FixedToDisplayStr(fNetQty));
        lblNetSumValue->setText(FixedToDisplayStr(fNetAmount.RoundTo(2, frHalfUp)));
      },
      TKelTable::RowCall(urUpdate, umAfter));
}

// ---- Showing the parameters ---------------------------------------------------------------

void TdlgTransReport::DisplayParams(const TKelParams& source)
{
  TScreenCursorGuard busy(crHourGlass);
  TdlgBaseTERepeat::DisplayParams(source);
  // The copy is stripped key by key from here on, because whatever is left at the end becomes the
  // trade filter. A key that is no trade column, or must not limit the list, has to be deleted
  // before Setup.
  TKelParams params = source;
  if (params.AsString(QStringLiteral("$TYPE$")).startsWith(QLatin1Char('D')))
    fCaller = ctMarginCalls;
  params.Delete(QStringLiteral("$TYPE$"));
  if (fCaller == ctUsTrades)
    if (TKelParam* type = params.Find(QStringLiteral("TYPE")))
      type->RemoveLastItem(QStringLiteral("D"));
  // Without these two keys the list is not limited by account, so trades of several accounts can
  // be checked together.
  if (fEnhancedMode) {
    params.Delete(QStringLiteral("TRDACCID"));
    params.Delete(QStringLiteral("CPTRDACCID"));
  }
  // Either key may mark the report as urgent, with the same letter S that FillParams later sends
  // in CLEARINGTYPE.
  fUrgentReport = params.AsString(QStringLiteral("CLEARINGTYPE")).startsWith(QLatin1Char('S')) ||
                  params.AsString(QStringLiteral("REPORTKIND")).startsWith(QLatin1Char('S'));
  params.Delete(QStringLiteral("CLEARINGTYPE"));
  params.Delete(QStringLiteral("REPORTKIND"));
  // The edited report's number is kept apart from the filter, and ApplyFilter uses it to let
  // through the trades already tied to that report.
  if (DialogMode() == dmEdit) {
    params.Delete(QStringLiteral("SECBOARD"));
    fReportNo = params.Get(QStringLiteral("REPORTNO"));
    params.Delete(QStringLiteral("REPORTNO"));
  }
  // SetSelectionPos uses this handle to put the cursor on the row the dialog was opened from.
  fCallerRow = TKelRowHandle::FromVariant(params.Get(QStringLiteral("$ROWPTR$")));
  params.Delete(QStringLiteral("$ROWPTR$"));
  if (params.Exists(QStringLiteral("$COMPLEX$"))) {
    fComplexReport = true;
    fOriginalCaption =
        Translator().Text(kTransReportSection, QStringLiteral("ComplexCaption"), tr("Enter Complex Report"));
    setWindowTitle(fOriginalCaption);
    params.Delete(QStringLiteral("$COMPLEX$"));
  }
  // Trades the caller has already chosen. ApplyFilter keeps them listed past the optional filters,
  // and they start out checked.
  const QVariant own = params.Get(QStringLiteral("$OWNTRADES$"));
  if (own.canConvert<QList<TKelRowHandle>>())
    fOriginalTradeList = own.value<QList<TKelRowHandle>>();
  params.Delete(QStringLiteral("$OWNTRADES$"));
  // A given firm moves from FIRMID to the name of the clearing-firm column, so the filter tests
  // that column. When none is given the manager's firm is used for sending, but it does not limit
  // the list.
  fFirmID = params.Get(QStringLiteral("FIRMID"));
  params.Delete(QStringLiteral("FIRMID"));
  if (!VarToStr(fFirmID).isEmpty())
    params.Put(fUsTrades->Column(cClearingFirmID)->Name(), fFirmID);
  else
    fFirmID = DovrManager() ? QVariant(DovrManager()->GetFirmID()) : QVariant();
  // The counterparty is taken out of the general filter and tested in ApplyFilter, where the box
  // for all counterparties can lift it.
  fCpFirmID = params.Get(QStringLiteral("CPFIRMID"));
  const bool cpGiven = params.Exists(QStringLiteral("CPFIRMID")) && !VarIsClear(fCpFirmID);
  params.Delete(QStringLiteral("CPFIRMID"));
  // Separate reports are preset when no counterparty was given or default netting is switched off.
  OrdinaryReportFlag->setChecked(TDovrManager::LayerOptions().DisableDefaultReportNetting || !cpGiven);

  const int mode = DialogMode();
  if (fCaller != ctMarginCalls && mdlReports) {
    QSignalBlocker block(OnlyUrgent);
    OnlyUrgent->setChecked(mdlReports->GetUrgentUsTrades());
  }
  lblFirmIdValue->setText(FirmText(fUsTrades->Column(cClearingFirmID)->Name(), fFirmID));
  lblCpFirmValue->setText(cpGiven ? FirmText(QStringLiteral("CPFIRMID"), fCpFirmID) : fAllCounterparties);
  if (!fEnhancedMode) {
    lblTrdAccValue->setText(params.AsString(QStringLiteral("TRDACCID")));
    lblCpTrdAccValue->setText(params.AsString(QStringLiteral("CPTRDACCID")));
  }
  CheckAll->setVisible(mode != dmAccept && !fEnhancedMode);
  ClearAll->setVisible(mode != dmAccept && !fEnhancedMode);
  CheckSelected->setVisible(mode != dmAccept && fEnhancedMode);
  ClearSelected->setVisible(mode != dmAccept && fEnhancedMode);
  OnlyUrgent->setVisible(mode != dmAccept && fCaller != ctMarginCalls);
  pnFilters->setVisible(mode != dmAccept);
  CreateOwnReport->setVisible(mode == dmAccept && fEnhancedMode);
  TfmBaseMain* m = TfmBaseMain::MainForm();
  const bool urgentVisible = fCaller != ctMarginCalls && m && m->ActionAccessible(ReportsAction::SimpleReport);
  UrgentFlag->setVisible(urgentVisible);
  UrgentFlag->setEnabled(urgentVisible && mode != dmAccept);
  // A hidden box is also unchecked, because ApplyFilter looks at isChecked() alone.
  UrgentFlag->setChecked(urgentVisible && fUrgentReport);
  OrdinaryReportFlag->setVisible(mode != dmAccept);
  SetupColumns();

  // The caller's filter.
  const TKelParams* caller = DefaultCallerFilter();
  // A missing filter and an empty one are treated alike: the box ends up off and disabled.
  if (caller && caller->Count() > 0) {
    fCallerFilter = std::make_unique<TParamsFilter>(fUsTrades, *caller);
  } else {
    fCallerFilter.reset();
  }
  CallerFilter->setEnabled(bool(fCallerFilter));
  CallerFilter->setChecked(bool(fCallerFilter));
  // FilterBoxClicked needs the state from before a click, so the starting states are taken once
  // the presets above are done.
  fPrevFilterState = CallerFilter->checkState();
  fPrevUrgentState = OnlyUrgent->checkState();
  QString callerCaption;
  if (mdlReports) {
    TKelContextAction* a = fCaller == ctMarginCalls ? static_cast<TKelContextAction*>(mdlReports->GetMarginCalls())
                                                    : static_cast<TKelContextAction*>(mdlReports->GetUsTradesAction());
    if (a)
      callerCaption = a->text();
  }
  // The kept template is filled in each time, so a second call does not look for "%s" in a text
  // that has already lost it.
  CallerFilter->setText(QString(fOriginalCallerFilter).replace(QLatin1String("%s"), callerCaption.remove('&')));
  AllCpFirms->setEnabled(mode == dmNew);
  if (fEnhancedMode)
    UpdateCaption();

  // The rest selects the trades.
  params.DeleteHidden();
  fFilter->Setup(params);
  // ApplyFilter reads the boxes, the counterparty, the original trades and both filters, so the
  // refresh has to wait until all of them are set.
  fView->Refresh();
  EnsureLoaded(DovrManager(), {fUsTrades->Name()});
  // Accepting takes the listed trades as a whole. In other modes just the caller's trades are
  // checked, and handles whose row has gone are passed over.
  if (mode == dmAccept) {
    gridUsTrades->CheckAll();
  } else {
    QVector<quint32> ids;
    for (const TKelRowHandle& h : fOriginalTradeList)
      if (h.IsValid())
        ids << h.RowId;
    gridUsTrades->SetChecked(ids, true);
  }
  if (mode == dmEdit && !fOriginalTradeList.isEmpty()) {
    // The withdrawn report as it stood, for "Restore".
    TKelParams old;
    old.Put(QStringLiteral("CLEARINGTYPE"), fUrgentReport ? QStringLiteral("S") : QStringLiteral("M"));
    old.Put(QStringLiteral("NUMTRADES"), fOriginalTradeList.size());
    QVariantList nos, sides;
    for (const TKelRowHandle& h : fOriginalTradeList)
      if (h.IsValid()) {
        nos << h.Record().Value(cTradeNo);
        sides << h.Record().Value(cBuySell);
      }
    old.Need(QStringLiteral("TRADENO")).SetItems(nos);
    old.Need(QStringLiteral("BUYSELL")).SetItems(sides);
    // The old entry needs the same firm data and risk-check flags as a new one, as it is meant to
    // be sent again in full.
    if (mdlReports && mdlReports->IsAdministrator())
      mdlReports->GatherAdminParams(old, fFirmID);
    // Its risk-check flags: as the market recorded them, else what the element sends for an edited entry.
    const TKelRecord report = mdlReports ? mdlReports->FindReportRow(fReportNo) : TKelRecord();
    const int flags = report.IsValid() ? report.Table()->ColumnIndex(QStringLiteral("RMCHECKFLAGS")) : -1;
    if (flags >= 0 && !report.IsNull(flags))
      old.Put(QStringLiteral("RMCHECKFLAGS"), report.Value(flags));
    else if (frmRmCheck)
      frmRmCheck->GatherParams(old);
    SetWithdrawnEntry(IsComplexReport() ? QStringLiteral("COMPLEX_REPORT") : QStringLiteral("REPORT"), old);
  }
  SetSelectionPos();
  // The caller's row gave no position, so the cursor goes to the first checked trade.
  if (gridUsTrades->currentIndex().row() < 0 && gridUsTrades->CheckedCount() > 0) {
    const int line = fView->IndexOf(gridUsTrades->CheckedRows().first());
    gridUsTrades->setCurrentIndex(gridUsTrades->GridModel()->index(line, 0));
  }
  // The boxes were set from code, without their click handlers, so the totals, the OK caption and
  // the preview are brought up to date here.
  UpdateNetto();
}

void TdlgTransReport::SetupColumns()
{
  // Margin calls bring captions and a column choice from their own action; for ordinary trades the
  // grid stays as FormCreate left it.
  TKelBrowseAction* calls = fCaller == ctMarginCalls && mdlReports ? mdlReports->GetMarginCalls() : nullptr;
  if (!calls)
    return;
  TKelGridModel* model = gridUsTrades->GridModel();
  ApplyColumnNameMapping(model, calls->GetCode());
  const QStringList shown = calls->Fields();
  for (int i = 0; i < model->GridColumnCount(); ++i)
    if (!shown.isEmpty() && !shown.contains(model->GridColumn(i).FieldName, Qt::CaseInsensitive)) {
      // i counts model columns, while the options go by position on screen, and the two differ
      // once columns are moved.
      const int position = gridUsTrades->horizontalHeader()->visualIndex(i);
      gridUsTrades->SetColumnOptions(position, gridUsTrades->ColumnOptions(position) & ~GridColumnOption(gcoVisible));
    }
}

QString TdlgTransReport::FirmText(const QString& column, const QVariant& firm) const
{
  // The firm's name as the column's lookup shows it.
  if (TKelColumn* text = fUsTrades->FindColumn(column + QStringLiteral(".TEXT")); text && text->HasLookup())
    if (TKelTable* firms = text->LookupTable()) {
      // The lookup table is scanned row by row, and the first non-empty name for the key is kept.
      const int key = firms->ColumnIndex(text->LookupKeyField());
      const int result = firms->ColumnIndex(text->LookupResultField());
      QString found;
      if (key >= 0 && result >= 0)
        firms->ForEachRow([&](const TKelRecord& r) {
          if (found.isEmpty() && VarEqual(r.Value(key), firm))
            found = r.AsString(result);
        });
      if (!found.isEmpty())
        return found;
    }
  // Without a lookup, a matching row or a name, the firm's code itself is shown.
  return VarToStr(firm);
}

// ---- Which rows are listed ----------------------------------------------------------------------

bool TdlgTransReport::ApplyFilter(const TKelRecord& row) const
{
  // The order of the tests is the rule. The general filter, the sendable test and the counterparty
  // bind all trades. After them, accepted trades, the caller's own and those of the edited report
  // pass at once; just the remaining ones must also satisfy the caller's filter, the status and
  // the urgency.
  if (!fFilter || !fFilter->Match(row) || !CanSendReportForUsTrade(row, UrgentFlag->isChecked(), IsComplexReport()))
    return false;
  // A clear fCpFirmID stands for trades without a named counterparty and matches rows where the
  // column is null.
  if (!AllCpFirms->isChecked() && !VarEqual(row.Value(cCpFirmID), fCpFirmID) &&
      !(VarIsClear(fCpFirmID) && row.IsNull(cCpFirmID)))
    return false;
  if (DialogMode() == dmAccept)
    return true;
  for (const TKelRowHandle& h : fOriginalTradeList)
    if (h.RowId == row.RowId() && h.Table == row.Table())
      return true;
  // Zero or no number means no report; without this test, trades not yet in a report would all
  // match each other and slip past the filters below.
  if (!VarIsClear(fReportNo) && VarToInt64(fReportNo) != 0 && VarToInt64(row.Value(cReportNo)) == VarToInt64(fReportNo))
    return true;
  // The grayed state counts as on, because FilterBoxClicked uses it in place of checked.
  if (fCallerFilter && CallerFilter->checkState() != Qt::Unchecked && !fCallerFilter->Match(row))
    return false;
  const QString status = row.AsString(cStatus).left(1);
  if (status != QLatin1String("N") && status != QLatin1String("U"))
    return false;
  return row.AsString(cUrgent).startsWith(QLatin1Char('Y')) || OnlyUrgent->checkState() == Qt::Unchecked;
}

void TdlgTransReport::FilterBoxClicked(QCheckBox* box, int& previous)
{
  // A click that lands on checked is rewritten by the state before it: from off it becomes grayed,
  // from grayed it becomes off.
  if (box->checkState() == Qt::Checked && !fOriginalTradeList.isEmpty()) {
    // With trades of its own the box goes between off and grayed, so they stay listed.
    fInternalClick = true;
    box->setCheckState(previous != Qt::Unchecked ? Qt::Unchecked : Qt::PartiallyChecked);
    fInternalClick = false;
  }
  // Stored after the rewrite, so the next click starts from what the user sees.
  previous = box->checkState();
  UpdateViews();
  UpdateHints();
}

void TdlgTransReport::UpdateViews()
{
  TScreenCursorGuard busy(crHourGlass);
  // No refresh while a box is being changed from code; FilterBoxClicked asks for one when the
  // state is final.
  if (!fInternalClick && fView)
    fView->Refresh();
  // A refresh may bring the caller's row into the list, so a position not found earlier is tried
  // again.
  SetSelectionPos();
}

void TdlgTransReport::UpdateHints()
{
  // Just the urgent box is blamed for an empty list; with that box off, no hint appears.
  NoUrgentHint->setVisible(OnlyUrgent->isChecked() && fView && fView->Count() == 0);
}

void TdlgTransReport::UpdateCaption()
{
  // Three cases: the box for all counterparties gives the "<All>" text, a known firm its label,
  // and a clear one the anonymous text.
  QString cp = AllCpFirms->isChecked() ? fAllCounterparties
                                       : (!VarIsClear(fCpFirmID) ? lblCpFirmValue->text() : lblAnonymous->text());
  if (AccessManager().MemberOf(QStringLiteral("WdAllTeOrders"))) {
    if (fUsTrades && fUsTrades->ColumnIndex(QStringLiteral("CLEARINGFIRMID")) >= 0)
      Firm->setText(Translator().Text(kTransReportSection, QStringLiteral("ClearingFirm"), tr("Clearing firm:")));
    setWindowTitle(Format(QStringLiteral("%s - %s %s, %s %s"),
                          {fOriginalCaption, Firm->text(), lblFirmIdValue->text(), CpFirm->text(), cp}));
  } else {
    setWindowTitle(Format(QStringLiteral("%s - %s %s"), {fOriginalCaption, CpFirm->text(), cp}));
  }
}

void TdlgTransReport::SetSelectionPos()
{
  if (!fCallerRow.IsValid() || !fView)
    return;
  int line = fView->IndexOf(fCallerRow.RowId);
  // When the row itself is not listed, the first listed trade with the same REPO number takes its
  // place.
  if (line < 0 && cRepoTradeNo >= 0) {
    const QVariant repo = fCallerRow.Record().Value(cRepoTradeNo);
    if (!VarIsClear(repo))
      for (int i = 0; i < fView->Count() && line < 0; ++i)
        if (VarEqual(fView->Record(i).Value(cRepoTradeNo), repo))
          line = i;
  }
  if (line < 0)
    return;
  // The handle is cleared once it has been used, so later refreshes do not pull the user's cursor
  // back. Until a line is found it is kept for another try.
  fCallerRow = TKelRowHandle();
  gridUsTrades->setCurrentIndex(gridUsTrades->GridModel()->index(line, 0));
}

// ---- Selection and totals -------------------------------------------------------------------------

TKelRecord TdlgTransReport::Row(quint32 rowId) const
{
  // A row id can outlast its row, so it is tested first; a dead one gives an invalid record.
  return fUsTrades && fUsTrades->IsAlive(rowId) ? fUsTrades->Record(rowId) : TKelRecord();
}

QList<TKelRecord> TdlgTransReport::CheckedRecords() const
{
  // Checked trades that have left the table are dropped, so the list can be shorter than
  // CheckedCount().
  QList<TKelRecord> rows;
  for (quint32 id : gridUsTrades->CheckedRows())
    if (const TKelRecord r = Row(id); r.IsValid())
      rows << r;
  return rows;
}

void TdlgTransReport::CheckAllClick() { gridUsTrades->CheckAll(); }

void TdlgTransReport::ClearAllClick() { gridUsTrades->ClearChecks(); }

void TdlgTransReport::UpdateBalanceAndAmount(const TKelRecord& row, TFixed& quantity, double& amount) const
{
  // With 100 and 5000 passed in, an ordinary buy gives 100 and -5000, an ordinary sale -100 and
  // 5000, and a type C buy -100 and 5000. The sign is flipped and not set, so the inputs have to
  // be unsigned.
  const bool buy = row.AsString(cBuySell).startsWith(QLatin1Char('B'));
  const bool typeC = cInstrType >= 0 && row.AsString(cInstrType).startsWith(QLatin1Char('C'));
  // A buy pays (minus amount) and gets the quantity; type C the other way round.
  if (typeC == buy)
    quantity = -quantity;
  else
    amount = -amount;
}

TFixed TdlgTransReport::GetBalanceQty(const TKelRecord& row) const
{
  // The precise balance is taken as it stands, while BALANCE counts lots: 5 lots of 1000 give
  // 5000. An empty value counts as zero, and a security that is not found leaves the number of
  // lots unscaled.
  if (cBalanceQty >= 0)
    return VarIsClear(row.Value(cBalanceQty)) ? TFixed(0) : TFixed::FromVariant(row.Value(cBalanceQty));
  TFixed lots = VarIsClear(row.Value(cBalance)) ? TFixed(0) : TFixed::FromVariant(row.Value(cBalance));
  TSecuritiesTable* secs = TSecuritiesTable::Of(DovrManager());
  const TKelRecord sec = secs ? secs->Find(row.AsString(cSecBoard), row.AsString(cSecCode)) : TKelRecord();
  return sec.IsValid() ? lots * TSecuritiesTable::LotSize(sec) : lots;
}

TdlgTransReport::TNetShare TdlgTransReport::ShareOf(const TKelRecord& row) const
{
  TFixed q = GetBalanceQty(row);
  const QVariant a = row.Value(cAmount);
  // A one passed through just to learn the sign. The real amount stays a TFixed, so no double
  // rounding gets into the totals.
  double amount = 1;
  UpdateBalanceAndAmount(row, q, amount);
  const TFixed value = VarIsClear(a) ? TFixed(0) : TFixed::FromVariant(a);
  return {q, amount < 0 ? -value : value};
}

void TdlgTransReport::ResetNetShares()
{
  // Flags, shares and totals are cleared together; a total without its shares could no longer be
  // reduced correctly.
  fSummed.clear();
  fShares.clear();
  fNetQty = TFixed(0);
  fNetAmount = TFixed(0);
}

void TdlgTransReport::SyncNetShares()
{
  if (!fUsTrades)
    return ResetNetShares();
  // Both arrays are indexed by row id, so they have to reach the table's id limit before the loop
  // reads them.
  const size_t limit = fUsTrades->RowIdLimit();
  if (fSummed.size() < limit) {
    fSummed.resize(limit, 0);
    fShares.resize(limit);
  }
  // Only the rows whose check differs from the sums are read.
  for (size_t id = 0; id < fSummed.size(); ++id) {
    // A deleted row counts as unchecked even if the grid still has its check, which takes its
    // share out of the totals.
    const bool checked = gridUsTrades->IsChecked(quint32(id)) && fUsTrades->IsAlive(quint32(id));
    if (checked == bool(fSummed[id]))
      continue;
    if (checked) {
      fShares[id] = ShareOf(fUsTrades->Record(quint32(id)));
      fNetQty += fShares[id].Qty;
      fNetAmount += fShares[id].Amount;
    } else {
      // The stored share is subtracted and not a new reading: the row may be gone, and this is
      // exactly what was added before.
      fNetQty -= fShares[id].Qty;
      fNetAmount -= fShares[id].Amount;
    }
    fSummed[id] = checked ? 1 : 0;
  }
}

void TdlgTransReport::UpdateNetto()
{
  // Comes first, because the labels below show the sums it maintains.
  SyncNetShares();
  lblNetQtyValue->setText(FixedToDisplayStr(fNetQty));
  // Rounded for display only; fNetAmount keeps its full digits for later additions.
  lblNetSumValue->setText(FixedToDisplayStr(fNetAmount.RoundTo(2, frHalfUp)));
  lblSelectedValue->setText(QString::number(gridUsTrades->CheckedCount()));
  UpdateOkButtonCaption();
  UpdatePreview();
  UpdateCounts();
}

void TdlgTransReport::UpdateCounts()
{
  lblTotalValue->setText(QString::number(fView ? fView->Count() : 0));
  UpdateHints();
}

void TdlgTransReport::UpdatePreview()
{
  if (fPreview) {
    // The firm is known once the parameters are shown.
    fPreview->SetFirmID(fFirmID);
    fPreview->Update(fPacketRunning);
  }
  // The netto amount stands in for a preview that is not there or is off.
  const bool sums = !fPreview || !fPreview->Active();
  NetAmount->setVisible(sums);
  lblNetSumValue->setVisible(sums);
}

QString TdlgTransReport::TotalText() const { return lblTotalValue->text(); }
QWidget* TdlgTransReport::NoUrgentHintBox() const { return NoUrgentHint; }
QString TdlgTransReport::SelectedText() const { return lblSelectedValue->text(); }
QString TdlgTransReport::NetAmountText() const { return lblNetSumValue->text(); }
bool TdlgTransReport::NetAmountShown() const { return !lblNetSumValue->isHidden(); }

void TdlgTransReport::UpdateOkButtonCaption()
{
  QPushButton* ok = OkButton();
  if (!ok)
    return;
  // Urgent wins over the rest. Fewer than two trades, or separate ordinary reports, keep the
  // original caption; two or more trades in one report get the special one.
  if (!UrgentFlag->isHidden() && UrgentFlag->isChecked())
    ok->setText(TranslateConst(QStringLiteral("EnterUrgentReport")));
  else if (gridUsTrades->CheckedCount() < 2 || OrdinaryReportFlag->isChecked())
    ok->setText(fOriginalOkCaption);
  else
    ok->setText(TranslateConst(QStringLiteral("EnterSpecialReport")));
}

// ---- Sending ---------------------------------------------------------------------------------------

bool TdlgTransReport::InputAccepted() const
{
  return TdlgBaseTERepeat::InputAccepted() && gridUsTrades && gridUsTrades->CheckedCount() > 0;
}

void TdlgTransReport::FillParams(TKelParams& params, const TKelRecord* row)
{
  // Serves two cases. With a row it describes a report of that one trade; without one it takes the
  // checked trades whose counterparty is fCpFirmID, which is why accept() and RunBatch set that
  // field before parameters are built.
  const bool member = AccessManager().MemberOf(QStringLiteral("WdAllTeOrders"));
  SetTransactionName(IsComplexReport()
                         ? (member ? QStringLiteral("OPR_COMPLEX_REPORT") : QStringLiteral("COMPLEX_REPORT"))
                         : (member ? QStringLiteral("OPR_REPORT") : QStringLiteral("REPORT")));
  params.Put(QStringLiteral("CLEARINGTYPE"),
             !UrgentFlag->isHidden() && UrgentFlag->isChecked() ? QStringLiteral("S") : QStringLiteral("M"));
  if (mdlReports && mdlReports->IsAdministrator())
    mdlReports->GatherAdminParams(params, fFirmID);
  if (frmRmCheck)
    frmRmCheck->GatherParams(params);
  // Stays null in enhanced mode; otherwise the number of trades replaces it at the end.
  params.Put(QStringLiteral("NUMTRADES"), VarNull(), false);
  QVariantList nos, sides;
  if (row) {
    nos << row->Value(cTradeNo);
    sides << row->Value(cBuySell);
  } else {
    const int limit = fEnhancedMode ? kMaxTradesEnhanced : kMaxTrades;
    for (const TKelRecord& r : CheckedRecords()) {
      // Trades of other counterparties are left out, as they go into reports of their own.
      if (!VarEqual(r.Value(cCpFirmID), fCpFirmID) && !(VarIsClear(fCpFirmID) && r.IsNull(cCpFirmID)))
        continue;
      nos << r.Value(cTradeNo);
      sides << r.Value(cBuySell);
      // Tested after the trade is added, so exactly limit trades pass and one more throws. Callers
      // have to restore their state when that happens.
      if (nos.size() > limit)
        throw EKrError(Format(TranslateConst(QStringLiteral("UsTradeLimitExceed")), {limit}));
    }
  }
  TKelParam& tradeNo = params.Need(QStringLiteral("TRADENO"));
  TKelParam& buySell = params.Need(QStringLiteral("BUYSELL"));
  // A single trade is sent as a plain value, several as item lists under a null value. The two
  // lists run in step: item i of TRADENO and item i of BUYSELL describe the same trade.
  if (nos.size() == 1) {
    tradeNo.SetValue(nos.first());
    buySell.SetValue(sides.first());
  } else {
    tradeNo.SetValue(VarNull());
    tradeNo.SetItems(nos);
    buySell.SetValue(VarNull());
    buySell.SetItems(sides);
  }
  if (!fEnhancedMode)
    params.Put(QStringLiteral("NUMTRADES"), int(nos.size()));
}

void TdlgTransReport::GatherParams(TKelParams& params)
{
  // The filter's parameters select trades; they are no part of a report.
  params.Clear();
  // Several ordinary reports do not fit into one set of parameters, so params stays empty here and
  // RunBatch fills one set per trade.
  if (OrdinaryReportFlag->isChecked() && gridUsTrades->CheckedCount() > 1 && !fPacketRunning)
    return;
  FillParams(params, nullptr);
}

void TdlgTransReport::Validate(TKelParams& params, int& result)
{
  TScreenCursorGuard busy(crHourGlass);
  // Cleared on each attempt, so a batch agreed to earlier does not carry over into this one.
  fSpecialModes = 0;
  fMultipleCpList.clear();
  TdlgBaseTERepeat::Validate(params, result);
  if (result != kValidationAccepted)
    return;
  const QList<TKelRecord> rows = CheckedRecords();
  // The cancel result stops the single send, and clearing the modes keeps accept() from starting a
  // batch after the user has said no.
  auto fail = [&] {
    fSpecialModes = 0;
    result = mrCancel;
  };
  // With both sides of trade 1001 checked, the second row finds 1001 already in the set and the
  // report is refused.
  QSet<QString> seen;
  for (const TKelRecord& r : rows) {
    const QString no = r.AsString(cTradeNo);
    if (seen.contains(no)) {
      const QString text = Translator().Text(
          kTransReportSection, QStringLiteral("DuplicateTrade"),
          tr("Report can't be entered|Both sides of the trade #%s included into the report. You won't be able to "
             "settle this trade."));
      MessageDlg(this, ExtractStrHalf(text, true), mtError, {mrOk}, mrOk, Format(ExtractStrHalf(text, false), {no}));
      fail();
      return;
    }
    seen.insert(no);
  }
  // Not asked when accepting, since there the counterparty's report is the very thing being
  // answered. One question covers the whole selection: the loop stops after the first such trade.
  if (DialogMode() != dmAccept)
    for (const TKelRecord& r : rows)
      if (VarToInt64(r.Value(cCpReportNo)) != 0) {
        if (!SureToOverwriteCpReport(this, r.Value(cCpReportNo), int(rows.size())))
          return fail();
        break;
      }
  // Again a single question, raised by the first trade not marked Y, and just for ordinary trades
  // when the module asks for date checks.
  if (fCaller != ctMarginCalls && mdlReports && mdlReports->GetCheckUsTradeDates())
    for (const TKelRecord& r : rows)
      if (!r.AsString(cUrgent).startsWith(QLatin1Char('Y'))) {
        if (!SureToClearNotUrgentTrade(this, r.Value(cUrgent)))
          return fail();
        break;
      }
  // Distinct counterparties in the order of the checked rows. An empty code stands for trades
  // without a named firm, and RunBatch turns it back into null.
  QStringList cps;
  for (const TKelRecord& r : rows)
    if (!cps.contains(r.AsString(cCpFirmID)))
      cps << r.AsString(cCpFirmID);
  if (cps.size() > 1) {
    if (!SureToMultipleCounterparties(this, int(cps.size())))
      return fail();
    fMultipleCpList = cps;
    fSpecialModes |= srmMultipleCps;
  }
  // Both modes may be set at once. RunBatch looks at this one first, because one report per trade
  // already keeps the counterparties apart.
  if (OrdinaryReportFlag->isChecked() && rows.size() > 1) {
    if (!SureToSendMultipleOrdinaryReports(this, int(rows.size())))
      return fail();
    fSpecialModes |= srmOrdinaryReports;
  }
  // A batch is sent by OK itself.
  if (fSpecialModes)
    result = mrCancel;
}

QString TdlgTransReport::ConfirmPrompt() const
{
  return TranslateConst(fComplexReport ? QStringLiteral("ConfirmComplexReport") : QStringLiteral("ConfirmReport"));
}

void TdlgTransReport::accept()
{
  // During the base call fCpFirmID holds the first checked trade's counterparty, so FillParams
  // finds trades even when the dialog was opened without one. It is put back on an exception too,
  // because the filter and the title read it.
  const QVariant keep = fCpFirmID;
  const QList<TKelRecord> rows = CheckedRecords();
  if (!rows.isEmpty())
    fCpFirmID = rows.first().Value(cCpFirmID);
  try {
    TdlgBaseTERepeat::accept();
  } catch (...) {
    fCpFirmID = keep;
    throw;
  }
  fCpFirmID = keep;
  // Validate has cancelled the single send in this case, so the trades go out here and not twice.
  if (fSpecialModes)
    Guarded([this] { RunBatch(); });
  fSpecialModes = 0;
}

int TdlgTransReport::RunBatch()
{
  // GatherParams and the preview read this flag, so it is cleared on the normal path and in the
  // catch block alike.
  fPacketRunning = true;
  const QVariant keep = fCpFirmID;
  TdlgMultipleExecute batch(this, DovrManager());
  TScreenCursorGuard busy(crHourGlass);
  int good = 0;
  try {
    if (fSpecialModes & srmOrdinaryReports) {
      for (const TKelRecord& r : CheckedRecords()) {
        TKelParams p;
        FillParams(p, &r);
        // Names the job for the user: trade 12345 on the buy side becomes "12345 (B)".
        p.Put(QStringLiteral("$TRANSID$"),
              Format(QStringLiteral("%s (%s)"), {r.AsString(cTradeNo), r.AsString(cBuySell)}), false);
        batch.Add(p);
      }
    } else {
      for (const QString& cp : fMultipleCpList) {
        // Selects the trades FillParams will take for this job; an empty code becomes null to
        // match rows without a firm.
        fCpFirmID = cp.isEmpty() ? QVariant(VarNull()) : QVariant(cp);
        TKelParams p;
        FillParams(p, nullptr);
        p.Put(QStringLiteral("$TRANSID$"), FirmText(QStringLiteral("CPFIRMID"), cp), false);
        batch.Add(p);
      }
    }
    for (TdlgMultipleExecute::TJob& job : batch.Jobs())
      job.Id = job.Params.AsString(QStringLiteral("$TRANSID$"));
    good = batch.Execute(TransactionName(), true);
  } catch (...) {
    fPacketRunning = false;
    fCpFirmID = keep;
    throw;
  }
  fPacketRunning = false;
  fCpFirmID = keep;
  // One accepted report is enough to set this, while the dialog closes only if no job failed;
  // otherwise it stays open.
  if (good > 0)
    fReportEntered = true;
  if (batch.Count() > 0 && batch.BadResults() == 0)
    QDialog::accept();
  return good;
}

void TdlgTransReport::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  if (job && job->Success()) {
    // The reply names the new report; without a number it stays unassigned.
    fReportNo = QVariant();
    if (auto* e = dynamic_cast<TVexalExecuteJob*>(job); e && e->HasReply()) {
      const QVariant no = e->Reply().GetParam(QStringLiteral("REPORTNO"));
      if (!VarIsClear(no))
        fReportNo = no;
    }
    // Set before the preview is updated, since the preview asks for it through its ReportEntered
    // callback.
    fReportEntered = true;
    UpdatePreview();
  }
  TdlgBaseTERepeat::OnTransactionExecuted(sender, job);
}

void TdlgTransReport::AgainClick()
{
  if (!UrgentFlag->isHidden())
    UrgentFlag->setChecked(fUrgentReport);
  // Back to the opening selection: the caller's trades that still exist are checked, and whatever
  // the user checked since is dropped.
  gridUsTrades->ClearChecks();
  QVector<quint32> ids;
  for (const TKelRowHandle& h : fOriginalTradeList)
    if (h.IsValid())
      ids << h.RowId;
  gridUsTrades->SetChecked(ids, true);
  UpdateNetto();
}

void TdlgTransReport::showEvent(QShowEvent* event)
{
  TdlgBaseTERepeat::showEvent(event);
  // Shown again (the dialog kept for another entry): the grid may need more room than before.
  setMinimumWidth(0);
  // The fixed width from the last showing set both limits, so both are lifted before the grid can
  // widen the dialog.
  setMaximumWidth(QWIDGETSIZE_MAX);
  ExpandFormToFitGrid(this, gridUsTrades);
  // Only the height is the user's to change.
  setFixedWidth(width());
}

namespace krReportDialog {
void Initialization() { RegisterClassOnce<TdlgTransReport>({.ConfirmAction = &ConfirmActionText}); }
void Finalization()
{
  TClassRegistry::Instance().Unregister(QStringLiteral("TdlgTransReport"));
  // Dropped with the module, so a later Initialization starts without a caller's filter.
  gDefaultCallerFilter.reset();
}
}  // namespace krReportDialog
