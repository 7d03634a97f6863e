/*
 * Edits up to three position ranges, stored as rows 1 to 3 of RM_TRDACC_PRICERANGE.
 * DoUpdateControls reads the rows into the Edits grid, shifting the limits by one because a row
 * holds where its range starts and the form shows where it ends. ParamsSet decides whether the
 * grid is editable and whether GatherParams sends a SET or a CLEAR transaction. The
 * NoThirdLimitInTrdAccPriceRange option cuts the form to two ranges, and EnableControls,
 * InputAccepted and GatherParams each allow for it.
 */
#include "krSetRmTrdAccPriceRangeDialog.h"

#include "cuAdminFields.h"
#include "krBaseSetRmDialog.h"
#include "krDovrManager.h"
#include "qwNumberEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>

TdlgTransSetRmTrdAccPriceRange::TdlgTransSetRmTrdAccPriceRange(QObject* owner) : TdlgTransBaseSetRm(owner)
{
  setObjectName(QStringLiteral("dlgTransSetRmTrdAccPriceRange"));
  setWindowTitle(QStringLiteral("Set Market Individual Risk-parameters"));
}

void TdlgTransSetRmTrdAccPriceRange::FormCreate()
{
  fTable = ParamTable("RM_TRDACC_PRICERANGE");
  TdlgTransBaseSetRm::FormCreate();
  ParamsSet = AddCheckBox(QStringLiteral("ParamsSet"), QStringLiteral("Set market individual risk-parameters"));
  const char* const boxes[] = {" 1st Range ", " 2nd Range ", " 3rd Range "};
  for (int n = 0; n < 3; ++n) {
    auto* box = new QGroupBox(QLatin1String(boxes[n]), this);
    box->setObjectName(QStringLiteral("L%1Box").arg(n + 1));
    new QGridLayout(box);
    const QString prefix = QStringLiteral("neL%1").arg(n + 1);
    const TFixed cent = TFixed::FromString(QStringLiteral("0.01"));
    Edits[n][0] =
        AddNumber(prefix + QStringLiteral("Limit"), QStringLiteral("Concentration limit:")).Digits(16).In(box);
    Edits[n][1] = AddNumber(prefix + QStringLiteral("DiscountDown"), QStringLiteral("Risk rate for price decrease, %:"))
                      .Decimals(2)
                      .Increment(cent)
                      .Digits(6)
                      .In(box);
    Edits[n][2] = AddNumber(prefix + QStringLiteral("DiscountUp"), QStringLiteral("Risk rate for price increase, %:"))
                      .Decimals(2)
                      .Increment(cent)
                      .Digits(6)
                      .In(box);
    fFrameLayout->addWidget(box);
    // The hidden box keeps its edits, so loops over the whole grid never meet a null pointer.
    if (n == 2 && TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange)
      box->hide();
  }
  // The last range has no upper bound.
  TVexalNumberEdit* unlimited = TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange ? Edits[1][0] : Edits[2][0];
  // ClearControls and EnableControls skip Edits[2][0], so its look and disabled state are settled
  // once here.
  unlimited->setPlaceholderText(QStringLiteral("< not limited >"));
  unlimited->setReadOnly(true);
  unlimited->setEnabled(false);
  // The clicked signal is silent on setChecked, so filling the form from the rows does not run
  // SetClicked.
  connect(ParamsSet, &QCheckBox::clicked, this, [this](bool on) { SetClicked(on); });
}

bool TdlgTransSetRmTrdAccPriceRange::Setting() const { return ParamsSet && ParamsSet->isChecked(); }

void TdlgTransSetRmTrdAccPriceRange::ClearControls()
{
  for (int n = 0; n < 3; ++n)
    for (int k = 0; k < 3; ++k)
      if (!(n == 2 && k == 0))
        Edits[n][k]->clear();
}

void TdlgTransSetRmTrdAccPriceRange::EnableControls(bool on)
{
  for (int n = 0; n < 3; ++n)
    for (int k = 0; k < 3; ++k)
      if (!(n == 2 && k == 0))
        Edits[n][k]->setEnabled(on);
  // The loop has just enabled this edit as well; with two ranges it is the open-ended one and has
  // to be switched off again.
  Edits[1][0]->setEnabled(on && !TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange);
}

void TdlgTransSetRmTrdAccPriceRange::DoUpdateControls()
{
  if (!ParamsSet)
    return;
  // Every edit is filled from the rows found now, so a range no row has shows nothing.
  bool found = false;
  if (Chosen())
    for (int num = 1; num <= 3; ++num) {
      const TKelRecord row = FindParamRow(fTable, num);
      if (!row.IsValid())
        continue;
      // The first row found decides the box by its STATUS and empties the grid before any value is
      // written. Clearing on a later row would wipe what the earlier ones had filled in.
      if (!found) {
        if (!KeepBox())
          ParamsSet->setChecked(row.AsString(QStringLiteral("STATUS")) == QLatin1String("A"));
        if (ParamsSet->isChecked())
          ClearControls();
      }
      found = true;
      if (!ParamsSet->isChecked())
        continue;
      // A range's lower bound is the limit that closes the range before it.
      if (num > 1) {
        // Row 2's lower bound goes to Edits[0][0] and row 3's to Edits[1][0]; row 1's is not
        // shown. A table without LIMITBEGIN gives the bound in LIMIT.
        const QString limit = fTable->ColumnIndex(QStringLiteral("LIMITBEGIN")) >= 0 ? QStringLiteral("LIMITBEGIN")
                                                                                     : QStringLiteral("LIMIT");
        InitNumberEdit(Edits[num - 2][0], row.Value(limit));
      }
      InitNumberEdit(Edits[num - 1][1], row.Value(QStringLiteral("DISCOUNT_L")));
      InitNumberEdit(Edits[num - 1][2], row.Value(QStringLiteral("DISCOUNT_H")));
    }
  if (!found) {
    if (!KeepBox())
      ParamsSet->setChecked(false);
    ClearControls();
  }
  ParamsSet->setEnabled(Chosen());
  EnableControls(Chosen() && ParamsSet->isChecked());
}

void TdlgTransSetRmTrdAccPriceRange::SetClicked(bool on)
{
  if (on) {
    // The user's tick must outlast the refresh, since the stored STATUS may still say the
    // parameters are not set.
    RefreshKeepingBox();
    return;
  }
  EnableControls(false);
  ClearControls();
}

void TdlgTransSetRmTrdAccPriceRange::GatherParams(TKelParams& params)
{
  TdlgTransBaseSetRm::GatherParams(params);
  SetTransactionName(Setting() ? QStringLiteral("SET_RM_TRDACC_PRICERANGE")
                               : QStringLiteral("CLEAR_RM_TRDACC_PRICERANGE"));
  // A clear sends no limits or rates, only what the base gathered.
  if (!Setting())
    return;
  params.Put(QStringLiteral("LIMIT1"), Edits[0][0]->AsInteger());
  // With two ranges both limits carry the same number: 1000 in the first edit goes out as LIMIT1 =
  // 1000 and LIMIT2 = 1000. The second and third ranges get equal rates below, so the boundary
  // between them changes nothing.
  params.Put(QStringLiteral("LIMIT2"), TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange
                                           ? Edits[0][0]->AsInteger()
                                           : Edits[1][0]->AsInteger());
  for (int n = 0; n < 3; ++n) {
    // With two ranges the trading system still takes a third: the second one's rates again.
    const int from = TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange && n == 2 ? 1 : n;
    params.Put(QStringLiteral("DISCOUNT_L%1").arg(n + 1), Edits[from][1]->Value());
    params.Put(QStringLiteral("DISCOUNT_H%1").arg(n + 1), Edits[from][2]->Value());
  }
}

bool TdlgTransSetRmTrdAccPriceRange::InputAccepted() const
{
  if (!TdlgTransBaseSetRm::InputAccepted())
    return false;
  // Clearing needs no numbers, so empty edits are accepted.
  if (!Setting())
    return true;
  // The hidden third range stays out of the check, as the user could not fill its edits.
  const int ranges = TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange ? 2 : 3;
  bool ok = krAdmin::HasNumber(Edits[0][0]) &&
            (TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange || krAdmin::HasNumber(Edits[1][0]));
  for (int n = 0; n < ranges; ++n)
    ok = ok && krAdmin::HasNumber(Edits[n][1]) && krAdmin::HasNumber(Edits[n][2]);
  return ok;
}
