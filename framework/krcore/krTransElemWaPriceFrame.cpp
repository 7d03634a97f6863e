/*
 * A check box that is set from a text parameter and reports the user's clicks.
 */
#include "krTransElemWaPriceFrame.h"

#include <QCheckBox>
#include <QHBoxLayout>

TfrmTransElemWaPrice::TfrmTransElemWaPrice(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmWaPrice"));
  SetParamName(QStringLiteral("PRICEYIELDENTERTYPE"));
  QHBoxLayout* l = FrameRow(this);
  fBox = new QCheckBox(QStringLiteral("At the weighted average price"), this);
  fBox->setObjectName(QStringLiteral("cbWaPrice"));
  fBox->setObjectName(QStringLiteral("cbWaPrice"));
  l->addWidget(fBox);
  // clicked is raised by the user's action, not by setChecked, so filling the box from code sends
  // no notice.
  connect(fBox, &QCheckBox::clicked, this, [this] { NotifyChanged(fBox); });
}

bool TfrmTransElemWaPrice::Checked() const { return fBox->isChecked(); }

void TfrmTransElemWaPrice::SetChecked(bool c) { fBox->setChecked(c); }

void TfrmTransElemWaPrice::DisplayParams(const TKelParams& params)
{
  // An absent parameter leaves the box as it was; a present value other than W clears it.
  if (params.Exists(ParamName()))
    fBox->setChecked(params.AsString(ParamName()) == QLatin1String("W"));
}
