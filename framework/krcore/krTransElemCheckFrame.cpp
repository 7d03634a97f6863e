/*
 * Maps a check box to a pair of parameter values, fOn and fOff, replaceable through SetValues.
 */
#include "krTransElemCheckFrame.h"

#include <QCheckBox>
#include <QHBoxLayout>

TfrmTransElemCheck::TfrmTransElemCheck(QObject* owner) : TfrmBaseTransElem(owner)
{
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fBox = new QCheckBox(this);
  fBox->setObjectName(QStringLiteral("cbCheck"));
  l->addWidget(fBox);
  // The toggled signal also follows setChecked, so DisplayParams notifies too when it changes the
  // state.
  connect(fBox, &QCheckBox::toggled, this, [this] { NotifyChanged(fBox); });
}

void TfrmTransElemCheck::SetCaption(const QString& c) { fBox->setText(c); }

void TfrmTransElemCheck::SetValues(const QVariant& on, const QVariant& off)
{
  fOn = on;
  fOff = off;
}

bool TfrmTransElemCheck::Checked() const { return fBox->isChecked(); }

void TfrmTransElemCheck::DisplayParams(const TKelParams& params)
{
  // With the default "Y", both "Y" and "YES" check the box, while "N" clears it.
  if (params.Exists(ParamName()))
    fBox->setChecked(VarToStr(params.Get(ParamName())).startsWith(VarToStr(fOn)));
}

void TfrmTransElemCheck::GatherParams(TKelParams& params)
{
  // A frame with no parameter name gathers nothing.
  if (!ParamName().isEmpty())
    params.Put(ParamName(), fBox->isChecked() ? fOn : fOff);
}
