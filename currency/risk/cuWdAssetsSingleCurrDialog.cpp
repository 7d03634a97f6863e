/*
 * Calculates, currency by currency, what can be withdrawn from the chosen settlement account and
 * shows it in a grid. The button, the T0 check box and a new account do not calculate themselves:
 * they set fNeedToCalculate, and ActionsUpdate runs CalculateMaximum once the selector is ready.
 * The results go into fCurrs as a maximum or an error, and the grid reads them back through
 * GetCellText and OnPaintText, which both give fOverflow precedence.
 */
#include "cuWdAssetsSingleCurrDialog.h"

#include "cuPositionsModule.h"
#include "krDovrManager.h"
#include "krNow.h"
#include "krScreenCursor.h"
#include "krUTLBuilder.h"
#include "krUTLOrderHandler.h"

#include <QVBoxLayout>

TdlgWdAssetsSingleCurr::TdlgWdAssetsSingleCurr(QObject* owner) : TdlgBaseVT(owner)
{
  setWindowTitle(QStringLiteral("Calculation of Assets Withdrawal in Single Currency"));
  setProperty("HelpContext", 20730);
  resize(335, 487);
}

void TdlgWdAssetsSingleCurr::FormCreate()
{
  TdlgBaseVT::FormCreate();
  frmFirmBankAcc()->SetTwoRows(true);
  fIncludeT0 = AddCheckBox(QStringLiteral("IncludeT0Collateral"), QStringLiteral("Including T0 collateral"));
  fAvailable = new QLabel(QStringLiteral("Available withdraw amounts:"), this);
  fAvailable->setObjectName(QStringLiteral("Available"));
  fTree = new TVirtualStringTree(this);
  fTree->setObjectName(QStringLiteral("vtCurrs"));
  fTree->SetColumns(
      {{QStringLiteral("Currency"), 100}, {QStringLiteral("Amount"), 205, Qt::AlignRight | Qt::AlignVCenter}});
  BindTree(fTree, false);
  // Half a cent of tolerance keeps rounding noise from turning red: -0.004 keeps the normal
  // colour, -0.01 does not.
  fTree->OnPaintText = [this](TVirtualStringTree*, int node, int column, TColor& c) {
    if (column != 1 || node >= fCurrs.Count())
      return;
    const TCurrency* cur = fCurrs.GetItem(node);
    if (fOverflow)
      c = clGrayText;
    else if (cur->IsError() || cur->Maximum() < -0.005)
      c = clRed;
  };
  fRemarks = new QLabel(QStringLiteral("Withdrawal in one currency accordingly reduces the amounts available to the "
                                       "withdraw in others currencies."),
                        this);
  fRemarks->setObjectName(QStringLiteral("Remarks"));
  fRemarks->setWordWrap(true);
  Body()->addWidget(fAvailable);
  Body()->addWidget(fTree, 1);
  Body()->addWidget(fRemarks);
  ButtonRow()->addWidget(ActionButton(Calculate(), this));
  Calculate()->setEnabled(false);
  InitializeColors();
  connect(Calculate(), &QAction::triggered, this, [this] { fNeedToCalculate = true; });
  connect(fIncludeT0, &QCheckBox::toggled, this, [this] { fNeedToCalculate = true; });
  // The list is replaced before the request is raised, so the calculation sizes its results by the
  // new account's currencies.
  connect(frmFirmBankAcc(), &TfrmTransElemFirmBankAcc::BankAccChanged, this, [this] {
    SetCurrencyList(ChosenAccountCurrencies());
    fNeedToCalculate = true;
  });
  fProvider = NewDialogProvider();
}

TdlgWdAssetsSingleCurr::~TdlgWdAssetsSingleCurr() = default;

void TdlgWdAssetsSingleCurr::ActionsUpdate()
{
  TdlgBaseVT::ActionsUpdate();
  Calculate()->setEnabled(fProvider && frmFirmBankAcc()->IsReady(true));
  // A request made while the loads are still running stays set and is served on a later tick.
  if (fNeedToCalculate && Calculate()->isEnabled())
    CalculateMaximum();
}

void TdlgWdAssetsSingleCurr::CalculateMaximum()
{
  // Cleared before the work, so a request raised during the calculation is kept for the next tick.
  fNeedToCalculate = fOverflow = false;
  if (!fProvider)
    return;
  ++fCalculations;
  const QString firm = frmFirmBankAcc()->FirmID();
  const QString account = frmFirmBankAcc()->BankAccID();
  // Runs parallel to fCurrs by index; the zeros stand when no firm or account is chosen.
  std::vector<double> results(size_t(fCurrs.Count()), 0.0);
  if (!firm.isEmpty() && !account.isEmpty()) {
    const TCalcOutcome outcome = Calculate([&](TRMProvider& provider) {
      std::unique_ptr<TRMCalculator> calc = NewWithdrawalCalculator(provider, firm, account, fIncludeT0->isChecked());
      const QDate today = KrNow().date();
      for (int i = 0; i < fCurrs.Count(); ++i) {
        const QString asset = fCurrs.GetItem(i)->Asset();
        double provision = 0;
        // A provision is the negative of what is available: -1500 gives 1500, while 200 gives
        // -200, painted red. MAX_MONEY_VALUE marks a currency without a result.
        results[size_t(i)] = provider.Handler()->CalculateProvision(this, calc.get(), account, asset, provision)
                                 ? -provision
                                 : MAX_MONEY_VALUE;
        results[size_t(i)] = mdlPositions->CapFullCovered(firm, account, asset, today, results[size_t(i)]);
      }
    });
    // Either outcome discards the amounts already found, so no partly calculated list is shown.
    if (outcome == coLackOfData || outcome == coOverflow)
      std::fill(results.begin(), results.end(), 0.0);
    fOverflow = outcome == coOverflow;
  }
  for (int i = 0; i < fCurrs.Count(); ++i) {
    TCurrency* c = fCurrs.GetItem(i);
    // Exact comparison works because the mark is assigned, not computed. SetMaximum clears the
    // error flag, so SetError has to follow it.
    if (results[size_t(i)] == MAX_MONEY_VALUE) {
      c->SetMaximum(0);
      c->SetError(true);
    } else {
      c->SetMaximum(results[size_t(i)]);
    }
  }
  fTree->InvalidateTree();
}

void TdlgWdAssetsSingleCurr::InitializeColors()
{
  // Null until FormCreate has made the label.
  if (fRemarks)
    fRemarks->setStyleSheet(QStringLiteral("color: navy"));
}

// The new rows start with maximum 0; the node count is set last, when the list it mirrors is
// complete.
void TdlgWdAssetsSingleCurr::SetCurrencyList(const QStringList& assets)
{
  fCurrs.Clear();
  for (const QString& a : assets)
    fCurrs.Add(a, 0);
  fOverflow = false;
  fTree->SetRootNodeCount(fCurrs.Count());
}

QString TdlgWdAssetsSingleCurr::GetCellText(TVirtualStringTree*, int node, int column, bool display)
{
  if (node < 0 || node >= fCurrs.Count())
    return QString();
  const TCurrency* c = fCurrs.GetItem(node);
  if (column == 0)
    return c->Asset();
  if (fOverflow)
    return OverflowPrompt()->text();
  return c->IsError() ? QStringLiteral("n/a") : TCurrency::FormatPrice(c->Maximum(), display);
}
