/*
 * Shows today's price-range coefficient K of a firm and lets the user set tomorrow's.
 * DoUpdateControls fills both edits from the firm's parameter row, and GatherParams sends only
 * tomorrow's. AdminMode() picks the column pair throughout: K_EXCH for an administrator, K_USER
 * for anyone else, with "_SET" added for tomorrow's column.
 */
#include "krSetRmPriceRangeDialog.h"

#include "cuAdminFields.h"
#include "krBaseSetRmDialog.h"
#include "krDovrManager.h"
#include "qwNumberEdit.h"

#include <QGridLayout>

TdlgTransSetRmPriceRange::TdlgTransSetRmPriceRange(QObject* owner) : TdlgTransBaseSetRm(owner)
{
  setObjectName(QStringLiteral("dlgTransSetRmPriceRange"));
  setWindowTitle(QStringLiteral("Set Individual Risk-parameters"));
}

void TdlgTransSetRmPriceRange::FormCreate()
{
  TdlgTransBaseSetRm::FormCreate();
  auto* box = new QWidget(this);
  (new QGridLayout(box))->setContentsMargins(0, 0, 0, 0);
  const TFixed cent = TFixed::FromString(QStringLiteral("0.01"));
  neKTOD = AddNumber(QStringLiteral("neKTOD"), QStringLiteral("K, today:"))
               .Decimals(2)
               .Increment(cent)
               .Digits(16)
               .Options(neoNoSpin | neoHiddenSpin)
               .In(box);
  neKTOD->setReadOnly(true);
  neKTOM = AddNumber(QStringLiteral("neKTOM"), QStringLiteral("K, tomorrow:"))
               .Decimals(2)
               .Increment(cent)
               .Digits(16)
               .In(box);
  fFrameLayout->addWidget(box);
}

// Calls TdlgBaseTE directly, stepping over any prompt of the class between.
QString TdlgTransSetRmPriceRange::ConfirmPrompt() const
{
  // One text, whatever the choice.
  return TdlgBaseTE::ConfirmPrompt();
}

bool TdlgTransSetRmPriceRange::FilterAccounts(const TKelRecord& account) const
{
  if (!TdlgTransBaseSetRm::FilterAccounts(account))
    return false;
  // Past the base's filter, a user who is neither an administrator nor allowed by the layer option
  // sees only accounts whose FIRSTLEVEL is exactly "N"; an empty value leaves the account out.
  return AdminMode() || TDovrManager::LayerOptions().CanSetFirstLevelIndividualRiskParams ||
         account.AsString(QStringLiteral("FIRSTLEVEL")) == QLatin1String("N");
}

void TdlgTransSetRmPriceRange::DoUpdateControls()
{
  // neKTOM is the later of the two edits to be built, so a call that comes before it exists is
  // ignored.
  if (!neKTOM)
    return;
  const TKelRecord row = FindParamRow(ParamTable("RM_PRICERANGE_FIRM"));
  const QString today = AdminMode() ? QStringLiteral("K_EXCH") : QStringLiteral("K_USER");
  InitNumberEdit(neKTOD, row.IsValid() ? row.Value(today) : QVariant());
  // The column is looked up first because the table may lack it; tomorrow's edit is then empty
  // while today's is still shown.
  InitNumberEdit(neKTOM, row.IsValid() && row.Table()->ColumnIndex(today + QStringLiteral("_SET")) >= 0
                             ? row.Value(today + QStringLiteral("_SET"))
                             : QVariant());
  neKTOM->setEnabled(Chosen());
}

bool TdlgTransSetRmPriceRange::InputAccepted() const
{
  // An empty coefficient is refused, so there is no clearing of the value through this dialog.
  return TdlgTransBaseSetRm::InputAccepted() && krAdmin::HasNumber(neKTOM);
}

void TdlgTransSetRmPriceRange::GatherParams(TKelParams& params)
{
  // The base gathers first, so that the deletes below can drop whatever it put under either name.
  TdlgTransBaseSetRm::GatherParams(params);
  // Tomorrow's coefficient goes under the name of the pair's first column; the other pair is not this user's.
  params.Delete(QStringLiteral("K_EXCH"));
  params.Delete(QStringLiteral("K_USER"));
  // An administrator's 1.25 goes out as K_EXCH = 1.25 with no K_USER, although it is read back
  // from K_EXCH_SET.
  if (krAdmin::HasNumber(neKTOM))
    params.Put(AdminMode() ? QStringLiteral("K_EXCH") : QStringLiteral("K_USER"), neKTOM->Value());
}
