/*
 * Shows a link that exchanges the firms of the nearest member and counterparty frames:
 * InitializeControls finds both and decides whether to offer it, UpdateEnabledState wants a firm
 * chosen in each, and a click ends in Switch.
 */
#include "cuTransElemIDSwitcherFrame.h"

#include "cuLinkLabel.h"
#include "cuTransElemMemberFrame.h"
#include "krTransElemCpFirmFrame.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

TfrmTransElemIDSwitcher::TfrmTransElemIDSwitcher(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmIDSwitcher"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* link = new TLinkLabel(QStringLiteral("Member <-> Counterparty"), this);
  link->setObjectName(QStringLiteral("SwitchID"));
  link->setToolTip(QStringLiteral("Switch between member ID and counterparty ID"));
  link->SetLink(true);
  link->OnClick = [this] {
    if (fLink->isEnabled())
      Switch();
  };
  fLink = link;
  l->addWidget(fLink);
  l->addStretch(1);
}

void TfrmTransElemIDSwitcher::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  fMember = FindNearestFrame<TfrmTransElemMember>();
  fCpFirm = FindNearestFrame<TfrmTransElemCpFirm>();
  // Tests isHidden, not isVisible, because a child of a dialog not yet on screen is not visible
  // either. The member frame hides itself in its own InitializeControls, so that has to run before
  // this test.
  fOffered = fMember && fCpFirm && !fMember->isHidden() && !fCpFirm->isHidden() &&
             (DialogMode() == dmNew || DialogMode() == dmPacket);
  setVisible(fOffered);
  UpdateEnabledState();
}

void TfrmTransElemIDSwitcher::UpdateEnabledState()
{
  TfrmBaseTransElem::UpdateEnabledState();
  fLink->setEnabled(fOffered && isEnabled() && fMember && fCpFirm && fMember->lcFirm()->HasCurrent() &&
                    fCpFirm->lcCpFirm()->HasCurrent());
}

void TfrmTransElemIDSwitcher::Switch()
{
  if (!fMember || !fCpFirm)
    return;
  // Both IDs are read before either is written: with A and B chosen, writing first would leave B
  // on both sides.
  const QString member = fMember->FirmID();
  const QString cp = fCpFirm->FirmID();
  fMember->lcFirm()->SetKeyValue(cp);
  fCpFirm->SetFirmID(member);
  NotifyChanged(fLink);
}
