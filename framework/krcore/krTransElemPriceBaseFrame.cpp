/*
 * Edits a price as a decimal number and moves it to and from the order parameters. The value mode
 * steers the rest: it allows a minus or switches the entry off, and acceptance, refusal and
 * enabling follow it. HasValue guards reading and sending, so an unreadable text is never sent.
 */
#include "krTransElemPriceBaseFrame.h"

#include "krTranslateConst.h"
#include "qwFixed.h"
#include "qwNumberEdit.h"

namespace {
TVexalNumberEdit* NewPriceEdit()
{
  auto* e = new TVexalNumberEdit;
  e->SetFormat(nefGeneral);
  e->SetMaxDigits(TfrmTransElemPriceBase::kPriceDigits);
  return e;
}
}  // namespace

TfrmTransElemPriceBase::TfrmTransElemPriceBase(QObject* owner) : TfrmTransElemEdit(owner, NewPriceEdit())
{
  setObjectName(QStringLiteral("frmPrice"));
  SetParamName(QStringLiteral("PRICE"));
  SetCaption(QStringLiteral("Price:"));
}

void TfrmTransElemPriceBase::SetValueMode(int mode)
{
  TfrmTransElemEdit::SetValueMode(mode);
  // A signed price takes a minus; the range in the hint follows.
  fNumber->SetOptions(mode == vmSigned ? fNumber->Options() | neoNegativeAllowed
                                       : fNumber->Options() & ~unsigned(neoNegativeAllowed));
}

bool TfrmTransElemPriceBase::HasValue() const { return fNumber->Valid(); }

// 0.0 also stands for no price, so callers that must tell the two apart ask HasValue.
double TfrmTransElemPriceBase::Value() const { return HasValue() ? fNumber->AsFixed().ToDouble() : 0.0; }

void TfrmTransElemPriceBase::SetValue(double v) { fNumber->SetAsFixed(TFixed::FromDouble(v)); }

void TfrmTransElemPriceBase::DisplayParams(const TKelParams& params)
{
  const QVariant v = params.Get(ParamName());
  // An absent parameter keeps what is typed; a null one clears it. A string goes in as it is,
  // while a number passes through TFixed.
  if (!v.isValid())
    return;
  if (v.isNull())
    fEdit->clear();
  else if (v.typeId() == QMetaType::QString)
    fEdit->setText(v.toString());
  else
    fNumber->SetAsFixed(TFixed::FromVariant(v));
}

void TfrmTransElemPriceBase::GatherParams(TKelParams& params)
{
  if (!HasValue())
    return;
  params.Put(ParamName(), Value());
}

bool TfrmTransElemPriceBase::InputAccepted() const
{
  // No price is acceptable only where the field is not required.
  if (ValueMode() == vmDisabled || fEdit->text().trimmed().isEmpty())
    return !Required();
  return HasValue();
}

QString TfrmTransElemPriceBase::Refusal() const
{
  if (ValueMode() == vmDisabled || fEdit->text().trimmed().isEmpty())
    return QString();
  TFixed v;
  if (fNumber->ParseText(fEdit->text(), v))
    return QString();
  // A minus where none may be says so in the framework's words; any other reason is the edit's.
  if (TFixed::TryParse(fEdit->text().trimmed(), v) && v.Sign() < 0 && !fNumber->HasOption(neoNegativeAllowed))
    return Format(TranslateConst(QStringLiteral("InputNegative")), {Field()});
  return NumberRefusal();
}

void TfrmTransElemPriceBase::UpdateEnabledState()
{
  TfrmTransElemEdit::UpdateEnabledState();
  // Comes after the inherited update so that a disabled mode has the last word.
  if (ValueMode() == vmDisabled)
    setEnabled(false);
}
