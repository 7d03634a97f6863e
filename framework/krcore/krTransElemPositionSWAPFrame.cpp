/*
 * Shows which leg of a swap is bought and which is sold, and lets the user replace the security's
 * base price. The security and the side arrive separately, so each is kept and ShowLegs rebuilds
 * the text after either changes. The check box decides whose price the edit holds: unchecked, it
 * follows the security; checked, it belongs to the user and is sent if it is valid.
 */
#include "krTransElemPositionSWAPFrame.h"

#include "krFrameworkTexts_p.h"
#include "krTransElemHelpers_p.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTranslateConst.h"
#include "qwNumberEdit.h"

#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

using krTransElemHelpers::DateOf;
using krTransElemHelpers::Has;

TfrmTransElemPositionSWAP::TfrmTransElemPositionSWAP(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmPositionSWAP"));
  SetParamName(QStringLiteral("BASEPRICE"));
  QHBoxLayout* l = FrameRow(this);
  fLegs = new QLabel(this);
  fLegs->setObjectName(QStringLiteral("lbLegs"));
  fCustom = new QCheckBox(QStringLiteral("Custom base price:"), this);
  fCustom->setObjectName(QStringLiteral("cbCustomBasePrice"));
  fCustom->setObjectName(QStringLiteral("cbCustomBasePrice"));
  fBase = new TVexalNumberEdit(this);
  fBase->SetFormat(nefGeneral);
  fBase->SetMaxDigits(TfrmTransElemPriceBase::kPriceDigits);
  fBase->SetProblemShown(false);  // the frame's refusal line says why
  fBase->setObjectName(QStringLiteral("edBasePrice"));
  fBase->setEnabled(false);
  fCustom->setVisible(false);
  l->addWidget(fLegs, 1);
  l->addWidget(fCustom);
  l->addWidget(fBase);
  // clicked comes from the user and not from setChecked, so code that checks the box must set the
  // enabled state of the edit itself.
  connect(fCustom, &QCheckBox::clicked, this, [this] {
    fBase->setEnabled(fCustom->isChecked());
    NotifyChanged(fCustom);
  });
  connect(fBase, &QLineEdit::textEdited, this, [this] { NotifyChanged(fBase); });
}

QString TfrmTransElemPositionSWAP::LegsText() const { return fLegs->text(); }

void TfrmTransElemPositionSWAP::SetBasePriceEditable(bool editable)
{
  fBasePriceEditable = editable;
  fCustom->setVisible(editable);
  // Unchecking keeps a typed price from being sent once the permission is gone; its text stays in
  // the edit.
  if (!editable)
    fCustom->setChecked(false);
  fBase->setEnabled(editable && fCustom->isChecked());
}

bool TfrmTransElemPositionSWAP::HasCustomBasePrice() const
{
  return fBasePriceEditable && fCustom->isChecked() && fBase->Valid();
}

// Gives 0.0 for an invalid text, so ask HasCustomBasePrice before using the result.
double TfrmTransElemPositionSWAP::BasePrice() const { return fBase->Valid() ? fBase->AsFixed().ToDouble() : 0.0; }

QString TfrmTransElemPositionSWAP::Refusal() const
{
  if (!fBasePriceEditable || !fCustom->isChecked())
    return QString();
  const QString problem = fBase->Problem();
  return problem.isEmpty() ? QString() : FieldName(fCustom->text()) + QStringLiteral(": ") + problem;
}

void TfrmTransElemPositionSWAP::ShowLegs()
{
  const TKelRecord sec = fSecurity.IsValid() ? fSecurity.Record() : TKelRecord();
  // With no security there are no settlement dates to name, so the old legs must not stay on
  // screen.
  if (!sec.IsValid()) {
    fLegs->clear();
    return;
  }
  // A swap bought buys the far leg and sells the near one.
  const bool buy = fSide == QLatin1String("B");
  const QDate near = DateOf(sec, QStringLiteral("SETTLEDATE1")), far = DateOf(sec, QStringLiteral("SETTLEDATE2"));
  // The near date fills the first place for both sides. With legs on 5 and 12 March, side B gives
  // "Sell 05.03, buy 12.03"; a side other than B takes the sold wording.
  fLegs->setText(Format(TranslateConst(buy ? QStringLiteral("SwapLegsBought") : QStringLiteral("SwapLegsSold")),
                        {near.toString(QStringLiteral("dd.MM")), far.toString(QStringLiteral("dd.MM"))}));
}

void TfrmTransElemPositionSWAP::SecurityChanged(const TKelRecord& security, qint64)
{
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  // A checked box means the price is the user's, so a change of security must not overwrite it.
  if (!fCustom->isChecked() && Has(security, QStringLiteral("BASEPRICE")))
    fBase->setText(security.AsString(QStringLiteral("BASEPRICE")));
  ShowLegs();
}

void TfrmTransElemPositionSWAP::BuySellChanged(const QString& side)
{
  fSide = side;
  ShowLegs();
}

void TfrmTransElemPositionSWAP::DisplayParams(const TKelParams& params)
{
  // A base price of its own is taken only where the user could have typed one.
  if (fBasePriceEditable && params.Exists(ParamName()) && !params.Get(ParamName()).isNull()) {
    fCustom->setChecked(true);
    fBase->setEnabled(true);
    fBase->setText(params.AsString(ParamName()));
  }
}

void TfrmTransElemPositionSWAP::GatherParams(TKelParams& params)
{
  if (HasCustomBasePrice())
    params.Put(ParamName(), BasePrice());
}

bool TfrmTransElemPositionSWAP::InputAccepted() const
{
  // The base price blocks the order only while the box is checked and its text is invalid.
  return !fBasePriceEditable || !fCustom->isChecked() || HasCustomBasePrice();
}

void krFrameworkTexts::TransElemPositionSWAP()
{
  // Both texts take the near date first and the far date second, so a translation has to keep that
  // order.
  RegisterConsts({{"SwapLegsBought", "Sell %s, buy %s"}, {"SwapLegsSold", "Buy %s, sell %s"}});
}
