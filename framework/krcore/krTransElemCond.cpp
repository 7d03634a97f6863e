/*
 * Holds the frames for conditional and related orders: a match reference, an optional settlement
 * code, a price with a comparison, a trader and an amount. Each takes its values from the
 * parameters in DisplayParams and returns them in GatherParams, but they treat empty input
 * differently: the price and the trader delete their parameters, while the reference and the
 * amount leave them untouched. Initialization registers the classes and Finalization unregisters
 * them.
 */
#include "krTransElemCond.h"

#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krTableLoads.h"
#include "krTransElemSec.h"
#include "krTranslateConst.h"
#include "qwFixed.h"
#include "qwNumberEdit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

const QString kRelation = QStringLiteral("RELATION");

struct TComparison
{
  // Serves as the visible text, the item data and the value of the RELATION parameter, so one
  // spelling is used throughout.
  const char* Text;
  TKelRelation Relation;
};
// The comparisons a condition offers, in the order of the drop-down.
const TComparison kComparisons[] = {
    {"=", prEqual}, {"<", prLT}, {">", prGT}, {"<=", prLE}, {">=", prGE},
};

}  // namespace

// ---- TfrmTransElemMatchRef ---------------------------------------------------

TfrmTransElemMatchRef::TfrmTransElemMatchRef(QObject* owner) : TfrmTransElemEdit(owner)
{
  setObjectName(QStringLiteral("frmMatchRef"));
  SetParamName(QStringLiteral("MATCHREF"));
  SetCaption(QStringLiteral("Match ref.:"));
  fEdit->setMaxLength(kMaxLength);
}

void TfrmTransElemMatchRef::GatherParams(TKelParams& params)
{
  // Blanks around a reference never match the partner's.
  const QString t = fEdit->text().trimmed();
  // A reference of blanks only counts as empty and does not replace a value already in the
  // parameters.
  if (!t.isEmpty())
    params.Put(ParamName(), t);
}

// ---- TfrmTransElemSettleCodeA ------------------------------------------------

TfrmTransElemSettleCodeA::TfrmTransElemSettleCodeA(QObject* owner) : TfrmTransElemSettleCode(owner) {}

void TfrmTransElemSettleCodeA::InitializeControls()
{
  TdlgBaseTransaction* d = Dialog();
  // Without a settlement code table the frame hides itself and skips the inherited initialization.
  // A missing dialog is passed on as a null manager.
  if (!TSettleCodeService::CodeTable(d ? d->DovrManager() : nullptr)) {
    hide();
    return;
  }
  TfrmTransElemSettleCode::InitializeControls();
}

// ---- TfrmTransElemCondPrice --------------------------------------------------

TfrmTransElemCondPrice::TfrmTransElemCondPrice(QObject* owner) : TfrmTransElemPriceBase(owner)
{
  setObjectName(QStringLiteral("frmCondPrice"));
  SetCaption(QStringLiteral("Price:"));
  fRelation = new QComboBox(this);
  fRelation->setObjectName(QStringLiteral("cbRelation"));
  for (const TComparison& c : kComparisons)
    fRelation->addItem(QLatin1String(c.Text), QLatin1String(c.Text));
  // Between the caption and the edit.
  static_cast<QHBoxLayout*>(layout())->insertWidget(1, fRelation);
  // Only a choice by the user notifies; SetRelation does not raise this signal.
  connect(fRelation, &QComboBox::activated, this, [this] { NotifyChanged(fRelation); });
}

QString TfrmTransElemCondPrice::Relation() const { return fRelation->currentData().toString(); }

bool TfrmTransElemCondPrice::SetRelation(const QString& relation)
{
  // Surrounding blanks are dropped, so " >= " finds ">=". An unknown text returns false and keeps
  // the current comparison.
  const int i = fRelation->findData(relation.trimmed());
  if (i < 0)
    return false;
  fRelation->setCurrentIndex(i);
  return true;
}

TKelRelation TfrmTransElemCondPrice::RelationOf(const QString& relation)
{
  for (const TComparison& c : kComparisons)
    if (relation.trimmed() == QLatin1String(c.Text))
      return c.Relation;
  // Unknown or empty text falls back to equality, so a caller who must tell the two apart has to
  // check the text first.
  return prEqual;
}

void TfrmTransElemCondPrice::DisplayParams(const TKelParams& params)
{
  TfrmTransElemPriceBase::DisplayParams(params);
  if (params.Exists(kRelation))
    SetRelation(params.AsString(kRelation));
}

void TfrmTransElemCondPrice::GatherParams(TKelParams& params)
{
  if (!HasValue()) {
    // Both parameters go together, so that no comparison from an earlier gathering stays behind
    // without its price.
    params.Delete(ParamName());
    params.Delete(kRelation);
    return;
  }
  // The comparison is recorded twice: as the relation of the price parameter and, below, as text
  // that DisplayParams can read back. For "<=" these are prLE and "<=".
  params.Put(ParamName(), Value()).SetRelation(RelationOf(Relation()));
  params.Put(kRelation, Relation());
}

bool TfrmTransElemCondPrice::InputAccepted() const
{
  // An empty price is no condition; a typed one must be a number.
  if (fEdit->text().trimmed().isEmpty())
    return true;
  return TfrmTransElemPriceBase::InputAccepted();
}

// ---- TfrmTransElemTrader -----------------------------------------------------

TfrmTransElemTrader::TfrmTransElemTrader(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmTrader"));
  SetParamName(QStringLiteral("TRADERID"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("Trader:"), this);
  caption->setObjectName(QStringLiteral("lblTrader"));
  fUser = new TKelLookupCombo(this);
  fUser->setObjectName(QStringLiteral("lcTrader"));
  fUser->SetKeyField(QStringLiteral("USERID"));
  fUser->SetListFields(QStringLiteral("USERID;USERNAME"));
  caption->setBuddy(fUser);
  l->addWidget(caption);
  l->addWidget(fUser, 1);
  connect(fUser, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fUser); });
}

void TfrmTransElemTrader::SetFirmID(const QString& firm)
{
  if (firm == fFirm)
    return;
  fFirm = firm;
  // The filter reads fFirm through this, so refreshing the existing view is enough. Before
  // InitializeControls there may be no list source, and the stored firm is applied once the view
  // is made.
  if (fUser->ListSource())
    fUser->ListSource()->Refresh();
}

void TfrmTransElemTrader::InitializeControls()
{
  TdlgBaseTransaction* d = Dialog();
  if (!d)
    return;
  // Requested before the lookup in the store below, which needs the table to be there.
  EnsureLoaded(d->DovrManager(), {QStringLiteral("USERS")});
  fUsers = d->Store() ? d->Store()->FindTable(QStringLiteral("USERS")) : nullptr;
  if (!fUsers || fUsers->ColumnIndex(QStringLiteral("USERID")) < 0)
    return;
  // Column positions are looked up once and captured by the filter; a negative one switches off
  // the test that depends on it.
  const int firmCol = fUsers->ColumnIndex(QStringLiteral("FIRMID"));
  const int statusCol = fUsers->ColumnIndex(QStringLiteral("STATUS"));
  // A user passes when the firm matches, or no firm is set, and the status is null or "A". With
  // firm "F1" set, an "F2" user is dropped whatever the status.
  fUser->SetListSource(new TKelView(fUsers, QStringLiteral("USERID"),
                                    [this, firmCol, statusCol](const TKelRecord& r) {
                                      if (firmCol >= 0 && !fFirm.isEmpty() && r.AsString(firmCol) != fFirm)
                                        return false;
                                      return statusCol < 0 || r.Value(statusCol).isNull() ||
                                             r.AsString(statusCol) == QLatin1String("A");
                                    }),
                       true);
}

void TfrmTransElemTrader::FinalizeControls() { FreeKelLookup(fUser); }

void TfrmTransElemTrader::DisplayParams(const TKelParams& params)
{
  // A blank value clears the choice through an invalid QVariant, while an absent parameter keeps
  // it.
  if (params.Exists(ParamName()))
    fUser->SetKeyValue(params.AsString(ParamName()).trimmed().isEmpty() ? QVariant() : params.Get(ParamName()));
}

void TfrmTransElemTrader::GatherParams(TKelParams& params)
{
  // Deleting makes sure that a trader gathered earlier does not outlive a cleared choice.
  if (TraderID().isEmpty())
    params.Delete(ParamName());
  else
    params.Put(ParamName(), TraderID());
}

// ---- TfrmTransElemOrderValue -------------------------------------------------

namespace {
// Builds the edit without a parent because it is an argument to the base constructor, which runs
// before the frame itself exists. The digit limit is the price's digits plus the two decimals.
TVexalNumberEdit* NewAmountEdit()
{
  auto* e = new TVexalNumberEdit;
  e->SetFormat(nefFixed);
  e->SetPrecision(2);
  e->SetMaxDigits(TfrmTransElemPriceBase::kPriceDigits + 2);
  return e;
}
}  // namespace

TfrmTransElemOrderValue::TfrmTransElemOrderValue(QObject* owner) : TfrmTransElemEdit(owner, NewAmountEdit())
{
  setObjectName(QStringLiteral("frmValue"));
  SetParamName(QStringLiteral("VALUE"));
  SetCaption(QStringLiteral("Amount:"));
  SetRequired(true);
}

void TfrmTransElemOrderValue::SetDecimals(int d)
{
  fDecimals = d;
  fNumber->SetPrecision(d);
  // The limit moves with the precision, so more decimals do not eat into the whole part: 4
  // decimals allow kPriceDigits + 4 digits.
  fNumber->SetMaxDigits(TfrmTransElemPriceBase::kPriceDigits + d);
}

bool TfrmTransElemOrderValue::Value(double& value) const
{
  if (!fNumber->Valid())
    return false;
  // The output is written even when the result is false: a valid 0 sets value to 0 and is still
  // refused. Callers must go by the return value.
  value = fNumber->AsFixed().ToDouble();
  return value > 0;
}

void TfrmTransElemOrderValue::DisplayParams(const TKelParams& params)
{
  const QVariant v = params.Get(ParamName());
  // An invalid variant leaves the edit alone, whereas a valid but null or blank one clears it.
  if (!v.isValid())
    return;
  if (v.isNull() || VarToStr(v).trimmed().isEmpty())
    fEdit->clear();
  else
    fNumber->SetAsFixed(TFixed::FromVariant(v));
}

void TfrmTransElemOrderValue::GatherParams(TKelParams& params)
{
  double v = 0;
  // An amount that is not a number above zero is not put, and an earlier value of the parameter
  // stays.
  if (Value(v))
    params.Put(ParamName(), v);
}

bool TfrmTransElemOrderValue::InputAccepted() const
{
  double v = 0;
  return ValueMode() == vmDisabled || Value(v);
}

QString TfrmTransElemOrderValue::Refusal() const
{
  // An empty amount gets no explanation here, nor does a disabled frame.
  if (ValueMode() == vmDisabled || fEdit->text().trimmed().isEmpty())
    return QString();
  // Tested before the sign, so text that is no number gets the general number message and only a
  // valid amount of zero or less gets "InputAboveZero".
  if (!fNumber->Valid())
    return NumberRefusal();
  double v = 0;
  return Value(v) ? QString() : Format(TranslateConst(QStringLiteral("InputAboveZero")), {Field()});
}

namespace krTransElemCond {

void Initialization()
{
  RegisterClassOnce<TfrmTransElemMatchRef>();
  RegisterClassOnce<TfrmTransElemSettleCodeA>();
  RegisterClassOnce<TfrmTransElemCondPrice>();
  RegisterClassOnce<TfrmTransElemTrader>();
  RegisterClassOnce<TfrmTransElemOrderValue>();
}

// Unregisters in the reverse order of Initialization; a class added there needs its counterpart
// here.
void Finalization()
{
  UnregisterClass<TfrmTransElemOrderValue>();
  UnregisterClass<TfrmTransElemTrader>();
  UnregisterClass<TfrmTransElemCondPrice>();
  UnregisterClass<TfrmTransElemSettleCodeA>();
  UnregisterClass<TfrmTransElemMatchRef>();
}

}  // namespace krTransElemCond
