/*
 * Builds the lots field on the general edit frame, as an integer edit with a lower bound of 1.
 * Value() turns whatever the edit does not hold as valid into 0, and gathering and acceptance both
 * test for that zero.
 */
#include "krTransElemQtyBaseFrame.h"

#include "krTranslateConst.h"
#include "qwFixed.h"
#include "qwNumberEdit.h"

namespace {
TVexalNumberEdit* NewLotsEdit(const TFixed& lowest)
{
  auto* e = new TVexalNumberEdit;
  e->SetFormat(nefInteger);
  e->SetMaxDigits(TfrmTransElemQtyBase::kQtyDigits);
  TFixed top;
  e->Maximum(top);
  e->SetRange(lowest, top);
  return e;
}
}  // namespace

TfrmTransElemQtyBase::TfrmTransElemQtyBase(QObject* owner) : TfrmTransElemEdit(owner, NewLotsEdit(TFixed(1)))
{
  setObjectName(QStringLiteral("frmQty"));
  SetParamName(QStringLiteral("QUANTITY"));
  SetCaption(QStringLiteral("Lots:"));
  SetRequired(true);
}

qint64 TfrmTransElemQtyBase::Value() const { return fNumber->Valid() ? fNumber->AsInteger() : 0; }

void TfrmTransElemQtyBase::SetValue(qint64 v) { fNumber->SetAsFixed(TFixed(v)); }

void TfrmTransElemQtyBase::GatherParams(TKelParams& params)
{
  // An invalid quantity writes nothing, so a value already in params stays there.
  if (Value() > 0)
    params.Put(ParamName(), Value());
}

bool TfrmTransElemQtyBase::InputAccepted() const { return Value() > 0; }

QString TfrmTransElemQtyBase::Refusal() const
{
  if (fEdit->text().trimmed().isEmpty() || Value() > 0)
    return QString();
  // No number at all, or one that is no whole count: the framework's words; past the field's range: the edit's.
  bool whole = false;
  // 1.5 does not parse and -5 is not above zero, so both get the general wording;
  // 1000000000000000000 parses but has 19 digits, one more than kQtyDigits, and gets the edit's
  // own.
  const qint64 n = fEdit->text().trimmed().toLongLong(&whole);
  if (whole && n > 0)
    return NumberRefusal();
  return Format(TranslateConst(QStringLiteral("InputWholeAboveZero")), {Field()});
}
