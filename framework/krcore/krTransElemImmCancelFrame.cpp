/*
 * Offers the IMMCANCEL codes for what is left of an order and, with the option bit set, rebuilds
 * the list when the order type frame changes. That frame is looked up in InitializeControls;
 * without it the order counts as not market.
 */
#include "krTransElemImmCancelFrame.h"

TfrmTransElemImmCancel::TfrmTransElemImmCancel(QObject* owner) : TfrmTransElemChoice(owner)
{
  setObjectName(QStringLiteral("frmImmCancel"));
  SetParamName(QStringLiteral("IMMCANCEL"));
  SetCaption(QStringLiteral("Balance:"));
  SetChoices({{QStringLiteral(" "), QStringLiteral("Put in queue")},
              {QStringLiteral("W"), QStringLiteral("Withdraw")},
              {QStringLiteral("X"), QStringLiteral("Fill or kill")}});
}

void TfrmTransElemImmCancel::InitializeControls()
{
  fMktLimit = FindNearestFrame<TfrmTransElemMktLimitVWAP>();
  Follow();
}

void TfrmTransElemImmCancel::FrameChanged(TfrmBaseTransElem* frame, QWidget*)
{
  if (frame && frame == fMktLimit)
    Follow();
}

void TfrmTransElemImmCancel::Follow()
{
  if (!(Options() & kFollowOrderType))
    return;
  QList<QPair<QString, QString>> c;
  if (!fMktLimit || !fMktLimit->IsMarket())
    c.append({QStringLiteral(" "), QStringLiteral("Put in queue")});
  c.append({QStringLiteral("W"), QStringLiteral("Withdraw")});
  c.append({QStringLiteral("X"), QStringLiteral("Fill or kill")});
  // SetChoices falls back to the first entry, so going to market turns " " into "W".
  SetChoices(c);
}
