/*
 * Offers administrators a box in packet entry that sets SYS_ENTRYSTATUS to C; InitializeControls
 * decides whether it is shown, and the methods that read or write the parameter do nothing while
 * it is hidden.
 */
#include "cuTransElemCalcProvisionFrame.h"

#include "krAccessManager.h"
#include "krBaseTransaction.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

TfrmTransElemCalcProvision::TfrmTransElemCalcProvision(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmCalcProvision"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fBox = TFields(this).CheckBox(QStringLiteral("CalcProvision"), QStringLiteral("Calculate provision"));
  connect(fBox, &QCheckBox::toggled, this, [this] { NotifyChanged(fBox); });
}

bool TfrmTransElemCalcProvision::Checked() const { return !isHidden() && fBox->isChecked(); }

void TfrmTransElemCalcProvision::InitializeControls()
{
  // isHidden() reports this explicit choice, not whether the window is on screen yet, so the other
  // methods can rely on it early.
  setVisible(AccessManager().IsAdministrator() && DialogMode() == dmPacket);
  TfrmBaseTransElem::InitializeControls();
}

void TfrmTransElemCalcProvision::DisplayParams(const TKelParams& params)
{
  // A status that merely starts with C ticks the box, but gathering writes back a bare C.
  if (!isHidden())
    fBox->setChecked(params.AsString(QStringLiteral("SYS_ENTRYSTATUS")).startsWith(QLatin1Char('C')));
}

void TfrmTransElemCalcProvision::GatherParams(TKelParams& params)
{
  // With the box unticked, a status already in params stays as it is.
  if (!isHidden() && fBox->isChecked())
    params.Put(QStringLiteral("SYS_ENTRYSTATUS"), QStringLiteral("C"));
}
