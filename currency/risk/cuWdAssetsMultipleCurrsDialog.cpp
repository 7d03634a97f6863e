/*
 * Works out how much of one currency can be withdrawn from an account when the amounts in its
 * other currencies are given. Choosing an account rebuilds the currency list, and ActionsUpdate
 * then fills the maxima and default amounts. A calculation refreshes the maxima, checks that
 * exactly one currency is left open, takes the other amounts out of the collateral and solves for
 * the open one. Tree rows are indexes into fCurrs, so the list and the row count must change
 * together. The flags fCalculated, fModified and fOverflow decide what the last column shows and
 * in which colour.
 */
#include "cuWdAssetsMultipleCurrsDialog.h"

#include "cuPositionsModule.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krNow.h"
#include "krScreenCursor.h"
#include "krUTLBuilder.h"
#include "krUTLOrderHandler.h"

#include <QLocale>
#include <QVBoxLayout>

QString TCurrency::FormatPrice(double value, bool thousandSeparators)
{
  return MoneyToDisplayStr(value, thousandSeparators, 2);
}

void TCurrencies::Add(const QString& asset, double maximum)
{
  fList.push_back(std::make_unique<TCurrency>(asset, maximum));
}

// A linear search by exact name; an unknown asset raises EKrError, so the result is never null.
TCurrency* TCurrencies::GetCurr(const QString& asset) const
{
  for (const auto& c : fList)
    if (c->Asset() == asset)
      return c.get();
  throw EKrError(QStringLiteral("Asset %1 not found").arg(asset));
}

// Reads an amount typed with either a point or a comma as decimal separator, whatever the locale.
// Neither can therefore serve as a thousands separator: "1,234" becomes 1.23, and "1,234.56" fails
// because it holds two decimal separators. On failure value is left untouched. The test !(v >= 0)
// rejects NaN as well as negative numbers.
bool ParseRequiredAmount(const QString& text, double& value)
{
  const QLocale loc;
  const QString sep = loc.decimalPoint();
  QString t = text.trimmed();
  t.replace(QLatin1Char('.'), sep);
  t.replace(QLatin1Char(','), sep);
  bool ok = false;
  const double v = loc.toDouble(t, &ok);
  if (!ok || !(v >= 0) || v > MAX_MONEY_VALUE)
    return false;
  // Rounds to two decimals through text. The limit of 17 characters leaves 14 digits before the
  // point, plus the point and two decimals, which is the 14 named in SetCellText's message.
  const QString fixed = QString::number(v, 'f', 2);
  if (fixed.size() > 17)
    return false;
  value = fixed.toDouble();
  return true;
}

// Returns -1 when the input can be calculated, with target as the index of the one unspecified
// currency. 0 means an amount exceeds its maximum, with the asset in tooLarge; 1 means that none
// or several currencies are open. Target is meaningful only with -1. A negative maximum counts as
// 0, and half a cent is tolerated: 100.00 passes against 99.996, but 100.01 fails against 100.00.
int CheckRequiredAmounts(const TCurrencies& currs, int& target, QString& tooLarge)
{
  target = -1;
  int unspecified = 0;
  for (int i = 0; i < currs.Count(); ++i) {
    const TCurrency* c = currs.GetItem(i);
    if (!c->Specified()) {
      target = i;
      ++unspecified;
    } else if (c->Required() - std::max(c->Maximum(), 0.0) > 0.005) {
      tooLarge = c->Asset();
      return 0;
    }
  }
  if (unspecified != 1)
    return 1;
  return -1;
}

TdlgWdAssetsMultipleCurrs::TdlgWdAssetsMultipleCurrs(QObject* owner) : TdlgBaseVT(owner)
{
  setWindowTitle(QStringLiteral("Calculation of Assets Withdrawal in Multiple Currencies"));
  setProperty("HelpContext", 20730);
  resize(546, 478);
}

TdlgWdAssetsMultipleCurrs::~TdlgWdAssetsMultipleCurrs()
{
  // The tree is a child widget, destroyed only after this dialog's own members. An open editor is
  // dropped now, while the dialog can still answer for its cells.
  if (fTree)
    fTree->CancelEditNode();
}

void TdlgWdAssetsMultipleCurrs::FormCreate()
{
  TdlgBaseVT::FormCreate();
  fIncludeT0 = AddCheckBox(QStringLiteral("IncludeT0Collateral"), QStringLiteral("Including T0 collateral"));
  fWithdraw = new QGroupBox(QStringLiteral(" Withdrawal in currencies "), this);
  fWithdraw->setObjectName(QStringLiteral("Withdraw"));
  auto* box = new QVBoxLayout(fWithdraw);
  fRequired = new QLabel(QStringLiteral("Withdraw amounts:"), fWithdraw);
  fRequired->setObjectName(QStringLiteral("Required"));
  fTree = new TVirtualStringTree(fWithdraw);
  fTree->setObjectName(QStringLiteral("vtCurrs"));
  fTree->SetColumns({{QStringLiteral("Currency"), 100},
                     {QStringLiteral("Maximal amount"), 130, Qt::AlignRight | Qt::AlignVCenter},
                     {QStringLiteral("Required amount"), 130, Qt::AlignRight | Qt::AlignVCenter},
                     {QStringLiteral("Available amount"), 133, Qt::AlignRight | Qt::AlignVCenter}});
  BindTree(fTree, true);
  fTree->OnCreateEditor = [](TVirtualStringTree*, int, int) -> TStringEditLink* {
    return TNumberEditLink::CreateLink(QLocale().decimalPoint(), 17);
  };
  fTree->OnBeforeCellPaint = [](TVirtualStringTree*, int, int column, TColor& c) {
    if (column == 2)
      c = clWindow;  // the editable column
  };
  fTree->OnPaintText = [this](TVirtualStringTree*, int node, int column, TColor& c) {
    const TCurrency* cur = node < fCurrs.Count() ? fCurrs.GetItem(node) : nullptr;
    if (!cur)
      return;
    // Grey is tested first, so an outdated or overflowed result is not shown in red. The threshold
    // of -0.005 keeps amounts that round to zero from turning red.
    if (column == 3 && (fModified || fOverflow))
      c = clGrayText;
    else if (column == 1 && cur->Maximum() < -0.005)
      c = clRed;
    else if (column == 3 && (cur->IsError() || cur->Calced() < -0.005))
      c = clRed;
  };
  fRemarks = new QLabel(QStringLiteral("If the value in the \"Available amount\" column is negative you should credit "
                                       "that value in the specified currency into the clearing system first in order "
                                       "to withdraw required amounts."),
                        fWithdraw);
  fRemarks->setObjectName(QStringLiteral("Remarks"));
  fRemarks->setWordWrap(true);
  box->addWidget(fRequired);
  box->addWidget(fTree, 1);
  box->addWidget(fRemarks);
  Body()->addWidget(fWithdraw, 1);
  fTooLargeValue =
      new QLabel(QStringLiteral("Required amount in %s should be less then or equal to maximal amount."), this);
  fTooLargeValue->setObjectName(QStringLiteral("TooLargeValue"));
  fTooLargeValue->hide();
  fOnlyTwoOfThree = new QLabel(QStringLiteral("Please, specify required amount for all currencies except one."), this);
  fOnlyTwoOfThree->setObjectName(QStringLiteral("OnlyTwoOfThree"));
  fOnlyTwoOfThree->hide();
  ButtonRow()->addWidget(ActionButton(Calculate(), this));
  ButtonRow()->addWidget(ActionButton(Clear(), this));
  connect(Clear(), &QAction::triggered, this, &TdlgWdAssetsMultipleCurrs::ClearExecute);
  Calculate()->setEnabled(false);
  InitializeColors();
  // Only raises a flag; the calculation itself runs from ActionsUpdate once the action is enabled.
  connect(Calculate(), &QAction::triggered, this, [this] { fNeedToCalculate = true; });
  connect(fIncludeT0, &QCheckBox::toggled, this, [this] { fNeedToUpdateMaximum = true; });
  connect(frmFirmBankAcc(), &TfrmTransElemFirmBankAcc::BankAccChanged, this, [this] {
    // The list is replaced at once, with zero maxima; the real ones follow in ActionsUpdate when
    // the account is ready.
    SetCurrencyList(ChosenAccountCurrencies());
    fNeedToUpdateMaximum = true;
  });
  fProvider = NewDialogProvider();
}

void TdlgWdAssetsMultipleCurrs::ActionsUpdate()
{
  TdlgBaseVT::ActionsUpdate();
  Calculate()->setEnabled(fProvider && frmFirmBankAcc()->IsReady(true));
  // Runs before the refresh below. DoCalculate updates the maxima itself and so clears
  // fNeedToUpdateMaximum, which keeps SetDefaultRequired from overwriting the amounts the user has
  // just asked to calculate.
  if (fNeedToCalculate && Calculate()->isEnabled())
    DoCalculate();
  if (fNeedToUpdateMaximum && fProvider && frmFirmBankAcc()->IsReady(false)) {
    UpdateMaximum(true);
    SetDefaultRequired();
  }
}

// Recomputes the maximal amount of each currency and discards the last result. DoCalculate passes
// false because it goes on working with the same provider; ActionsUpdate passes true, as nothing
// follows there.
void TdlgWdAssetsMultipleCurrs::UpdateMaximum(bool freeWealth)
{
  fNeedToUpdateMaximum = fCalculated = fOverflow = fModified = false;
  const QString firm = frmFirmBankAcc()->FirmID();
  const QString account = frmFirmBankAcc()->BankAccID();
  // Starting from zero means no maximum of an earlier account survives when there is no provider,
  // firm or account.
  for (int i = 0; i < fCurrs.Count(); ++i)
    fCurrs.GetItem(i)->SetMaximum(0);
  if (fProvider && !firm.isEmpty() && !account.isEmpty()) {
    const TCalcOutcome outcome = Calculate(
        [&](TRMProvider& provider) {
          TRMWealth* w = provider.GetWealth(firm, account);
          TRMHandlingParams params = DefaultHandlingParams;
          params.MakeT0Collateral = fIncludeT0->isChecked();
          params.SkipRiskTransfer = params.SkipIncomeTransfer = params.SkipProfileTransfer = true;
          const QDate today = KrNow().date();
          for (int i = 0; i < fCurrs.Count(); ++i) {
            TCurrency* c = fCurrs.GetItem(i);
            double settle = 0, planned = 0;
            w->GetT0Position(QStringLiteral("DEFAULT"), c->Asset(), &params, settle, planned, provider.GetDomain());
            // The larger of the two positions counts: 300 settled and 450 planned give 450, which
            // the full-covered rule may then lower. Without the positions module no such cap
            // applies.
            const double free = std::max(settle, planned);
            c->SetMaximum(mdlPositions ? mdlPositions->CapFullCovered(firm, account, c->Asset(), today, free) : free);
          }
        },
        !freeWealth);
    // The loop may have stopped halfway, so the maxima already set are withdrawn too, rather than
    // mixing fresh figures with zeros.
    if (outcome == coLackOfData || outcome == coOverflow)
      for (int i = 0; i < fCurrs.Count(); ++i)
        fCurrs.GetItem(i)->SetMaximum(0);
    fOverflow = outcome == coOverflow;
  }
  fTree->InvalidateTree();
}

// Called from ActionsUpdate only while Calculate is enabled, which guarantees a provider and a
// ready account. The provider is used below without a null check.
void TdlgWdAssetsMultipleCurrs::DoCalculate()
{
  fNeedToCalculate = false;
  // Commits the cell still being edited, so that its amount takes part in the checks.
  if (fTree->IsEditing())
    fTree->EndEditNode();
  UpdateMaximum(false);
  int target = -1;
  QString tooLarge;
  switch (CheckRequiredAmounts(fCurrs, target, tooLarge)) {
  case 0:
    MessageDlg(this, QString(fTooLargeValue->text()).replace(QLatin1String("%s"), tooLarge), mtConfirmation, {mrClose});
    // UpdateMaximum(false) ran just before and no second calculation follows on this path, so the
    // provider is reset by hand; the other early exit does the same.
    fProvider->Reset();
    return;
  case 1:
    MessageDlg(this, fOnlyTwoOfThree->text(), mtConfirmation, {mrClose});
    fProvider->Reset();
    return;
  default:
    break;
  }
  const QString firm = frmFirmBankAcc()->FirmID();
  const QString account = frmFirmBankAcc()->BankAccID();
  double provision = 0;
  bool failed = false;
  const TCalcOutcome outcome = Calculate([&](TRMProvider& provider) {
    std::unique_ptr<TRMCalculator> calc = NewWithdrawalCalculator(provider, firm, account, fIncludeT0->isChecked());
    for (int i = 0; i < fCurrs.Count(); ++i)
      if (i != target)
        provider.Handler()->AlterCollateral(calc.get(), uamAppend, QStringLiteral("DEFAULT"),
                                            fCurrs.GetItem(i)->Asset(), -fCurrs.GetItem(i)->Required());
    if (!provider.Handler()->CalculateProvision(this, calc.get(), account, fCurrs.GetItem(target)->Asset(),
                                                provision)) {
      provision = 0;
      failed = true;
    }
  });
  if (outcome == coOverflow) {
    fOverflow = true;
    fTree->InvalidateTree();
  }
  // UpdateMaximum has already cleared fCalculated, so after a failed run the last column stays
  // blank, or shows the overflow text.
  if (outcome != coDone)
    return;
  fCalculated = true;
  fModified = false;
  for (int i = 0; i < fCurrs.Count(); ++i) {
    TCurrency* c = fCurrs.GetItem(i);
    if (i != target) {
      c->SetCalced(c->Required());
    } else {
      // The provision has the opposite sign to what can be withdrawn. With a maximum of 500, a
      // provision of -320 gives 320 and one of -700 gives 500; a provision of 40 gives -40, the
      // amount to be credited first.
      c->SetCalced(std::min(c->Maximum(), -provision));
      c->SetError(failed);
    }
  }
  fTree->InvalidateTree();
}

void TdlgWdAssetsMultipleCurrs::InitializeColors()
{
  if (fRemarks)
    fRemarks->setStyleSheet(QStringLiteral("color: navy"));
}

void TdlgWdAssetsMultipleCurrs::SetCurrencyList(const QStringList& assets)
{
  // An open editor belongs to a row of the old list, so it is closed before that list goes away.
  fTree->CancelEditNode();
  fCurrs.Clear();
  for (const QString& a : assets)
    fCurrs.Add(a, 0);
  fCalculated = fModified = fOverflow = false;
  fTree->SetRootNodeCount(fCurrs.Count());
}

// Proposes withdrawing the full maximum of each currency except BASE_CURR, which is left open as
// the one to solve for.
void TdlgWdAssetsMultipleCurrs::SetDefaultRequired()
{
  for (int i = 0; i < fCurrs.Count(); ++i) {
    TCurrency* c = fCurrs.GetItem(i);
    if (c->Asset() == BASE_CURR)
      c->SetSpecified(false);
    else
      c->SetRequired(c->Maximum());
  }
  fTree->InvalidateTree();
}

// Empties the amounts and results but keeps the maxima, which depend on the account and the T0
// option rather than on the input.
void TdlgWdAssetsMultipleCurrs::ClearExecute()
{
  fTree->CancelEditNode();
  fCalculated = fOverflow = fModified = false;
  for (int i = 0; i < fCurrs.Count(); ++i) {
    fCurrs.GetItem(i)->SetSpecified(false);
    fCurrs.GetItem(i)->SetCalced(0);
  }
  fTree->InvalidateTree();
}

// The display flag also switches the thousands separators, so text asked for with display false
// comes without them.
QString TdlgWdAssetsMultipleCurrs::GetCellText(TVirtualStringTree*, int node, int column, bool display)
{
  if (node < 0 || node >= fCurrs.Count())
    return QString();
  const TCurrency* c = fCurrs.GetItem(node);
  switch (column) {
  case 0:
    return c->Asset();
  case 1:
    return TCurrency::FormatPrice(c->Maximum(), display);
  case 2:
    return c->Specified() ? TCurrency::FormatPrice(c->Required(), display) : QString();
  case 3:
    // Overflow is tested before fCalculated, because a run that overflowed never sets that flag
    // and its cells would otherwise be blank.
    if (fOverflow)
      return OverflowPrompt()->text();
    if (!fCalculated)
      return QString();
    return c->IsError() ? QStringLiteral("n/a") : TCurrency::FormatPrice(c->Calced(), display);
  default:
    return QString();
  }
}

bool TdlgWdAssetsMultipleCurrs::CanEditCell(TVirtualStringTree*, int node, int column)
{
  return column == 2 && node >= 0 && node < fCurrs.Count();
}

void TdlgWdAssetsMultipleCurrs::SetCellText(TVirtualStringTree*, int node, int column, const QString& text)
{
  if (column != 2 || node < 0 || node >= fCurrs.Count())
    return;
  TCurrency* c = fCurrs.GetItem(node);
  // Emptying the cell marks the currency as the one to be calculated, which is different from
  // entering 0.
  if (text.trimmed().isEmpty()) {
    c->SetSpecified(false);
  } else {
    double v = 0;
    if (ParseRequiredAmount(text, v)) {
      c->SetRequired(v);
    } else {
      MessageDlg(this, InvalidNumber()->text(), mtError, {mrClose}, mrNone,
                 QString(InvalidNumber()->toolTip()).replace(QLatin1String("%d"), QStringLiteral("14")));
      c->SetRequired(c->Required());
    }
  }
  // Greys the last column until the next calculation, as its figures no longer match the amounts
  // entered.
  fModified = true;
}
