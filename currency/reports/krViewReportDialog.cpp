/*
 * Shows the USTRADES rows that belong to one report, in a dialog whose buttons only close it with
 * a result code; the caller carries out the edit, withdrawal or acceptance that the code asks for.
 * The constructor picks the trade column that holds the report number, filters a view by it and
 * hands the view to the grid. The grid display and the text export both take the direction of
 * quantities and amounts from Sign, so the saved file follows the screen. Saving is the one
 * operation handled here, and it leaves the dialog open.
 */
#include "krViewReportDialog.h"

#include "cuReportsActionNames.h"
#include "krAccessManager.h"
#include "krBaseMainForm.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krReportsModule.h"
#include "krScreenCursor.h"
#include "krTableLoads.h"
#include "qwFixed.h"
#include "qwKelGrid.h"
#include "qwTextExport.h"
#include "qwVariant.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Answers false when there is no main form, which leaves the buttons that depend on it disabled.
bool ActionAccessible(QLatin1String name)
{
  TfmBaseMain* m = TfmBaseMain::MainForm();
  return m && m->ActionAccessible(name);
}

}  // namespace

TdlgViewReport::TdlgViewReport(QObject* owner, bool fromSent, bool active, const QString& reportType, TKelStore* store,
                               TDovrManager* manager, TKelParams params)
    : TdlgBase(owner), fParams(std::move(params))
{
  setObjectName(QStringLiteral("ViewReport"));
  SetHelpContext(20220);
  setWindowTitle(tr("Trades of report #"));
  resize(633, 350);
  auto* v = new QVBoxLayout(this);
  gridTrades = new TKelGrid(this);
  gridTrades->setObjectName(QStringLiteral("gridTrades"));
  v->addWidget(gridTrades, 1);
  auto* buttons = new QHBoxLayout;
  Save = new QPushButton(tr("Save..."), this);
  Edit = new QPushButton(tr("Edit..."), this);
  Withdraw = new QPushButton(tr("Withdraw"), this);
  Accept = new QPushButton(tr("Accept..."), this);
  Close = new QPushButton(tr("Close"), this);
  buttons->addWidget(Save);
  buttons->addStretch(1);
  for (QPushButton* b : {Edit, Withdraw, Accept, Close})
    buttons->addWidget(b);
  v->addLayout(buttons);
  // The result codes are the contract with the caller: mrRetry means edit, mrNo withdraw, mrYes
  // accept and mrCancel plain closing.
  connect(Edit, &QPushButton::clicked, this, [this] { done(mrRetry); });
  connect(Withdraw, &QPushButton::clicked, this, [this] { done(mrNo); });
  connect(Accept, &QPushButton::clicked, this, [this] { done(mrYes); });
  connect(Close, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(Save, &QPushButton::clicked, this, [this] { SaveClick(); });

  // Only the first letter of the report type counts. An empty type disables Edit and falls through
  // to the ordinary report number columns below.
  const QString type = reportType.left(1);
  Edit->setEnabled(fromSent && active && type == QLatin1String("S") && ActionAccessible(ReportsAction::ReportEdit));
  Withdraw->setEnabled(fromSent && active && ActionAccessible(ReportsAction::ReportWd));
  Accept->setEnabled(active && !fromSent && ActionAccessible(ReportsAction::ReportAccept));

  if (manager)
    EnsureLoaded(manager, {QStringLiteral("USTRADES")});
  TKelTable* t = store ? store->TableByName(QStringLiteral("USTRADES")) : nullptr;
  if (!t)
    throw EKelError(QStringLiteral("No USTRADES table"));
  FColBuySell = t->ColumnByName(QStringLiteral("BUYSELL"))->Index();
  FColBalance = t->ColumnIndex(QStringLiteral("BALANCE"));
  fColBalanceQty = t->ColumnIndex(QStringLiteral("PRECISEBALANCE"));
  FColAmount = t->ColumnIndex(QStringLiteral("AMOUNT"));
  fColInstrType = t->ColumnByName(QStringLiteral("INSTRTYPE"))->Index();
  fEnhancedMode = IsEnhancedReportsMode(store);
  // FileText prints these two parameters at the head of the saved file, so deleting them here
  // drops them from it in enhanced mode.
  if (fEnhancedMode) {
    fParams.Delete(QStringLiteral("TRDACCID"));
    fParams.Delete(QStringLiteral("CPTRDACCID"));
  }

  // The caller passes the number under one of two names, whatever the type, while the trade column
  // depends on the type as well. For a received report of type E, the value of CPREPORTNO is
  // looked up in EARLYSETTLECPREPORTNO.
  const QString numberParam = fromSent ? QStringLiteral("REPORTNO") : QStringLiteral("CPREPORTNO");
  if (type == QLatin1String("E"))
    fReportColumn = fromSent ? QStringLiteral("EARLYSETTLEREPORTNO") : QStringLiteral("EARLYSETTLECPREPORTNO");
  else if (type == QLatin1String("O"))
    fReportColumn = fromSent ? QStringLiteral("OPENREPOREPORTNO") : QStringLiteral("OPENREPOCPREPORTNO");
  else
    fReportColumn = fromSent ? QStringLiteral("REPORTNO") : QStringLiteral("CPREPORTNO");
  TKelParams filter;
  if (const TKelParam* p = fParams.Find(numberParam)) {
    fReportNo = p->AsString();
    setWindowTitle(windowTitle() + fReportNo);
    // The filter matches by parameter name, so a copy is renamed to the column and fParams keeps
    // its own name.
    TKelParam copy = *p;
    copy.SetName(fReportColumn);
    filter.Add(copy);
  }
  // Without a report number the filter is empty and must accept nothing, or the dialog would list
  // unrelated trades. It is created before the view, whose row test dereferences it.
  FFilter = std::make_unique<TParamsFilter>(t, filter, TParamsFilter::TEmptyFilter::AcceptNone);
  fView = std::make_unique<TKelView>(t, QStringLiteral("TRADENO"),
                                     [this](const TKelRecord& r) { return FFilter->Active() && FFilter->Match(r); });
  gridTrades->GridModel()->SetFields(
      {QStringLiteral("TRADENO"), QStringLiteral("SECBOARD.TEXT"), QStringLiteral("SECCODE.TEXT"),
       QStringLiteral("TYPE.TEXT"), QStringLiteral("URGENCYFLAG.TEXT"), QStringLiteral("SETTLEDATE"),
       QStringLiteral("BALANCE"), QStringLiteral("PRECISEBALANCE"), QStringLiteral("AMOUNT"),
       QStringLiteral("FIRMID.TEXT"), QStringLiteral("TRDACCID"), QStringLiteral("BANKACCID"),
       QStringLiteral("REPOTRADENO"), QStringLiteral("CPFIRMID.TEXT"), QStringLiteral("CPTRDACCID"),
       QStringLiteral("BROKERREF")});
  gridTrades->SetView(fView.get());
  for (int p = 0; p < gridTrades->ColumnCount(); ++p) {
    const QString name = gridTrades->ColumnName(p).toUpper();
    // BALANCE and PRECISEBALANCE stand in for each other: the precise one is shown when the table
    // has it, the plain one otherwise.
    if ((name == QLatin1String("BANKACCID") && !fEnhancedMode) ||
        (name == QLatin1String("BALANCE") && fColBalanceQty >= 0) ||
        (name == QLatin1String("PRECISEBALANCE") && fColBalanceQty < 0))
      gridTrades->SetColumnOptions(p, gridTrades->ColumnOptions(p) & ~GridColumnOption(gcoVisible));
  }
  gridTrades->GridModel()->SetOnGetText([this](const TKelGridCell& cell, TKelGridColumn&, QString& text) {
    bool ok = false;
    // Zero stays unsigned, so "0.00" never becomes "-0.00". Text that does not parse as a plain
    // number, such as one with group separators, passes this test and can still get its minus.
    if (!cell.Record.IsValid() || text.isEmpty() || (text.toDouble(&ok) == 0 && ok))
      return;
    if (Sign(cell.Record, cell.DataColumn) < 0 && !text.startsWith(QLatin1Char('-')))
      text.prepend(QLatin1Char('-'));
  });
}

// The view is a member and dies before the child widgets do, so the grid must let go of it first.
TdlgViewReport::~TdlgViewReport() { gridTrades->SetView(nullptr); }

// Returns -1 or 1 as a factor for display, and 1 for columns other than quantity and amount. For a
// buy of an instrument not of type C, typeC == buy is false, so the quantity stays positive and
// the amount turns negative; a sell reverses both.
int TdlgViewReport::Sign(const TKelRecord& row, const TKelColumn* column) const
{
  if (!column || !row.IsValid())
    return 1;
  const int c = column->Index();
  const bool quantity = c == FColBalance || c == fColBalanceQty;
  if (!quantity && c != FColAmount)
    return 1;
  const bool buy = row.AsString(FColBuySell).startsWith(QLatin1Char('B'));
  const bool typeC = row.AsString(fColInstrType).startsWith(QLatin1Char('C'));
  // Type C: a buy gives up quantity; otherwise a sell does. The other leg is the amount's.
  const bool quantityNegative = typeC == buy;
  return (quantity ? quantityNegative : !quantityNegative) ? -1 : 1;
}

// Builds the title, the filled-in firm and account parameters, an empty line and then the table,
// with the grid's visible columns only.
QString TdlgViewReport::FileText(QChar separator) const
{
  QString out;
  auto line = [&](const QStringList& fields) { out += JoinFields(fields, separator) + QLatin1String("\r\n"); };
  line({windowTitle()});
  for (const char* name : {"FIRMID", "TRDACCID", "CPFIRMID", "CPTRDACCID"})
    if (const TKelParam* p = fParams.Find(QLatin1String(name)); p && !VarIsClear(p->Value()))
      line({QLatin1String(name), SpreadsheetText(p->AsString())});
  line({});
  TKelTextExporter ex(fView.get());
  ex.SetSeparator(separator);
  ex.SetPrettyNames(true);
  ex.SetColumns(GridVisibleColumns(gridTrades));
  ex.SetOnGetValue([this](const TKelRecord& row, const TKelColumn* column) {
    const QVariant v = row.Value(column->Index());
    // Empty values are returned untouched, so they are not turned into numbers by the negation.
    if (Sign(row, column) > 0 || VarIsClear(v))
      return v;
    return FixedToVar(-VarToFixed(v));
  });
  out += ex.ExportToString();
  return out;
}

void TdlgViewReport::SaveClick()
{
  TFileDialogRequest r;
  r.Parent = this;
  r.Save = true;
  r.Title = tr("Save Report");
  r.FileName = QStringLiteral("report-%1").arg(fReportNo);
  r.DefaultExt = QStringLiteral("csv");
  r.Filter = QLatin1String(kTableFileFilter);
  if (!FileDialog(r))
    return;
  QString error;
  TScreenCursorGuard cursor(crHourGlass);
  // The separator follows the file type chosen in the dialog, so FilterIndex is read only after
  // FileDialog has succeeded.
  if (!WriteTableFile(r.FileName, FileText(TableFileSeparator(r.FilterIndex)), &error))
    MessageDlg(this, error, mtError, {mrOk});
}

void TdlgViewReport::showEvent(QShowEvent* event)
{
  TdlgBase::showEvent(event);
  ExpandFormToFitGrid(this, gridTrades);
}
