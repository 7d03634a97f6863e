/*
 * Edits a money amount that must be above zero. Value is the test the frame rests on: GatherParams
 * sends and InputAccepted passes what it accepts, while Refusal words the reason. The decimals and
 * the digit limit of the edit are set together.
 */
#include "krTransElemOrderValueFrame.h"

#include "krTransElemPriceBaseFrame.h"
#include "krTranslateConst.h"
#include "qwFixed.h"
#include "qwNumberEdit.h"

namespace {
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
  // The digit limit moves with the decimals: 4 decimals give 12 + 4 = 16.
  fDecimals = d;
  fNumber->SetPrecision(d);
  fNumber->SetMaxDigits(TfrmTransElemPriceBase::kPriceDigits + d);
}

bool TfrmTransElemOrderValue::Value(double& value) const
{
  if (!fNumber->Valid())
    return false;
  // Written even when the result is false: a typed 0 gives value 0 and false.
  value = fNumber->AsFixed().ToDouble();
  return value > 0;
}

void TfrmTransElemOrderValue::DisplayParams(const TKelParams& params)
{
  const QVariant v = params.Get(ParamName());
  // An absent parameter leaves the typed amount alone; a null or blank one clears it.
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
  // Empty text gets no message, though InputAccepted still turns it down.
  if (ValueMode() == vmDisabled || fEdit->text().trimmed().isEmpty())
    return QString();
  if (!fNumber->Valid())
    return NumberRefusal();
  double v = 0;
  return Value(v) ? QString() : Format(TranslateConst(QStringLiteral("InputAboveZero")), {Field()});
}
