/*
 * Takes the hidden part of an order as a whole number of lots and shows the order's total beside
 * it. The nearest quantity frame supplies the shown part, and a change in either field recomputes
 * the total. A separate static method splits an order's remainder into quantity and hidden part.
 */
#include "krTransElemHiddenFrame.h"

#include "krTranslateConst.h"
#include "qwNumberEdit.h"

#include <QLabel>
#include <QLayout>
#include <QLocale>

namespace {
// A free function, because its result is an argument to the base constructor and is needed before
// the frame exists. The edit has no parent until that constructor adopts it.
TVexalNumberEdit* NewHiddenEdit()
{
  auto* e = new TVexalNumberEdit;
  e->SetFormat(nefInteger);
  e->SetMaxDigits(TfrmTransElemQtyBase::kQtyDigits);
  return e;
}
}  // namespace

TfrmTransElemHidden::TfrmTransElemHidden(QObject* owner) : TfrmTransElemEdit(owner, NewHiddenEdit())
{
  setObjectName(QStringLiteral("frmHidden"));
  SetParamName(QStringLiteral("HIDDEN"));
  SetCaption(QStringLiteral("Hidden lots:"));
  fBalance = new QLabel(this);
  fBalance->setObjectName(QStringLiteral("lbBalance"));
  layout()->addWidget(fBalance);
}

bool TfrmTransElemHidden::HasValue() const { return fNumber->Valid(); }

// Hides the base's private Value, which returns text; the base's own methods go on using theirs.
qint64 TfrmTransElemHidden::Value() const { return HasValue() ? fNumber->AsInteger() : 0; }

void TfrmTransElemHidden::UpdateOrderBalance(qint64 shownQty)
{
  // 100 shown and 400 hidden lots give a total of 500. Without a positive shown quantity the label
  // is blank.
  fBalance->setText(shownQty > 0 ? QStringLiteral("Total: %1").arg(QLocale().toString(shownQty + Value())) : QString());
}

void TfrmTransElemHidden::UpdateOrderBalance(TKelParams& params)
{
  const TKelParam* balance = params.Find(QStringLiteral("BALANCE"));
  if (!balance || VarIsClear(balance->Value()))
    return;
  const qint64 left = balance->Value().toLongLong();
  const qint64 hidden = std::max<qint64>(0, params.Get(QStringLiteral("HIDDEN")).toLongLong());
  // BALANCE 70 with HIDDEN 50 gives QUANTITY 20 and leaves HIDDEN alone. BALANCE 30 with HIDDEN 50
  // gives QUANTITY 30 and HIDDEN 0. Equal values take the second way too, as the first would leave
  // a quantity of 0.
  if (left > hidden) {
    params.Put(QStringLiteral("QUANTITY"), left - hidden, false);
  } else {
    params.Put(QStringLiteral("QUANTITY"), left, false);
    if (params.Exists(QStringLiteral("HIDDEN")))
      params.Put(QStringLiteral("HIDDEN"), 0, false);
  }
}

QString TfrmTransElemHidden::BalanceText() const { return fBalance->text(); }

void TfrmTransElemHidden::InitializeControls()
{
  fQty = FindNearestFrame<TfrmTransElemQtyBase>();
  UpdateOrderBalance(fQty ? fQty->Value() : 0);
}

void TfrmTransElemHidden::FrameChanged(TfrmBaseTransElem* frame, QWidget*)
{
  // The null check matters when there is no quantity frame: a null sender would otherwise match
  // the null fQty.
  if (frame == this || (frame && frame == fQty))
    UpdateOrderBalance(fQty ? fQty->Value() : 0);
}

void TfrmTransElemHidden::GatherParams(TKelParams& params)
{
  if (HasValue())
    params.Put(ParamName(), Value());
}

bool TfrmTransElemHidden::InputAccepted() const { return fEdit->text().trimmed().isEmpty() || HasValue(); }

QString TfrmTransElemHidden::Refusal() const
{
  if (InputAccepted())
    return QString();
  // A whole count past the field's range: the edit's reason; anything else is no count of lots at all.
  bool whole = false;
  const qint64 n = fEdit->text().trimmed().toLongLong(&whole);
  // "-5", "2.5" and "abc" get the message about whole, non-negative numbers; a whole number with
  // too many digits gets the edit's own reason.
  return whole && n >= 0 ? NumberRefusal() : Format(TranslateConst(QStringLiteral("InputWholeNotNegative")), {Field()});
}
