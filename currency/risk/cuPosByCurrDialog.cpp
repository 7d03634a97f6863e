/*
 * Shows one settlement account's net position in each of its currencies, as the unified-limit
 * provider computes it. Choosing an account rebuilds the rows with zeros and marks a calculation
 * as due; ActionsUpdate runs it once the provider exists and the frame is ready, and the button
 * runs the same method on request. The result is matched to the rows by asset code. The overflow
 * flag is shared with the painting and the cell text, which then show a prompt instead of figures.
 */
#include "cuPosByCurrDialog.h"

#include "cuPositionsModule.h"
#include "krScreenCursor.h"
#include "krUTLBuilder.h"
#include "krUTLOrderHandler.h"

#include <QVBoxLayout>

TdlgPosByCurr::TdlgPosByCurr(QObject* owner) : TdlgBaseVT(owner)
{
  setWindowTitle(QStringLiteral("Positions by Currencies"));
  setProperty("HelpContext", 20770);
  resize(333, 404);
}

void TdlgPosByCurr::FormCreate()
{
  TdlgBaseVT::FormCreate();
  frmFirmBankAcc()->SetTwoRows(true);
  auto* available = new QLabel(QStringLiteral("Positions by currencies:"), this);
  available->setObjectName(QStringLiteral("Available"));
  fTree = new TVirtualStringTree(this);
  fTree->setObjectName(QStringLiteral("vtPos"));
  fTree->SetColumns({{QStringLiteral("Currency"), 100},
                     {QStringLiteral("Current position"), 209, Qt::AlignRight | Qt::AlignVCenter}});
  BindTree(fTree, false);
  fTree->OnPaintText = [this](TVirtualStringTree*, int node, int column, TColor& c) {
    if (column != 1 || node >= int(fPositions.size()))
      return;
    // Overflow is tested first because the stored figures mean nothing then. The threshold matches
    // two decimals: -0.004 displays as zero and stays plain, -0.006 turns red.
    if (fOverflow)
      c = clGrayText;
    else if (fPositions[size_t(node)]->Current < -0.005)
      c = clRed;
  };
  Body()->addWidget(available);
  Body()->addWidget(fTree, 1);
  ButtonRow()->addWidget(ActionButton(Calculate(), this));
  Calculate()->setEnabled(false);
  connect(Calculate(), &QAction::triggered, this, &TdlgPosByCurr::CalculatePositions);
  // Calculation is left to ActionsUpdate, since the frame may not be ready yet when the account
  // changes.
  connect(frmFirmBankAcc(), &TfrmTransElemFirmBankAcc::BankAccChanged, this, [this] {
    SetCurrencyList(ChosenAccountCurrencies());
    fNeedToCalculate = true;
  });
  fProvider = NewDialogProvider();
}

TdlgPosByCurr::~TdlgPosByCurr() = default;

void TdlgPosByCurr::ActionsUpdate()
{
  TdlgBaseVT::ActionsUpdate();
  Calculate()->setEnabled(fProvider && frmFirmBankAcc()->IsReady(true));
  if (fNeedToCalculate && Calculate()->isEnabled())
    CalculatePositions();
}

void TdlgPosByCurr::CalculatePositions()
{
  // Cleared before the calculation, so a failed one is not repeated at each update.
  fNeedToCalculate = false;
  const TCalcOutcome outcome = Calculate([this](TRMProvider& p) {
    SetNetto(p.GetWealth(frmFirmBankAcc()->FirmID(), frmFirmBankAcc()->BankAccID())->CollectNetto());
  });
  // Must follow the calculation: SetNetto resets the flag.
  fOverflow = outcome == coOverflow;
  if (outcome != coNoProvider)
    fTree->InvalidateTree();
}

void TdlgPosByCurr::SetCurrencyList(const QStringList& assets)
{
  fPositions.clear();
  for (const QString& a : assets) {
    auto p = std::make_unique<TCustomPosition>();
    p->Asset = a;
    fPositions.push_back(std::move(p));
  }
  fTree->SetRootNodeCount(int(fPositions.size()));
}

void TdlgPosByCurr::SetNetto(const std::map<QString, double>& netto)
{
  fOverflow = false;
  for (auto& p : fPositions) {
    p->Current = 0;
    const auto it = netto.find(p->Asset);
    if (it != netto.end())
      p->Current = it->second;
  }
  fTree->InvalidateTree();
}

QString TdlgPosByCurr::GetCellText(TVirtualStringTree*, int node, int column, bool display)
{
  if (node < 0 || node >= int(fPositions.size()))
    return QString();
  const TCustomPosition& p = *fPositions[size_t(node)];
  if (column == 0)
    return p.Asset;
  if (fOverflow)
    return OverflowPrompt()->text();
  return MoneyToDisplayStr(p.Current, display, 2);
}
