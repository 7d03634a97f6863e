/*
 * Keeps a side code in fSide and shows it on two checkable buttons. A click goes through Choose,
 * which sets the side and then notifies; SetSide and DisplayParams change it without that
 * notification.
 */
#include "krTransElemBuySellFrame.h"

#include <QHBoxLayout>
#include <QPushButton>

TfrmTransElemBuySell::TfrmTransElemBuySell(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmBuySell"));
  SetParamName(QStringLiteral("BUYSELL"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fBuy = new QPushButton(QStringLiteral("Buy"), this);
  fSell = new QPushButton(QStringLiteral("Sell"), this);
  fBuy->setObjectName(QStringLiteral("btnBuy"));
  fSell->setObjectName(QStringLiteral("btnSell"));
  fBuy->setCheckable(true);
  fSell->setCheckable(true);
  l->addWidget(fBuy);
  l->addWidget(fSell);
  // Uses clicked, which setChecked does not emit. Clicking the pressed button would uncheck it,
  // but SetSide checks it again, so a side cannot be clicked off.
  connect(fBuy, &QPushButton::clicked, this, [this] { Choose(QStringLiteral("B"), fBuy); });
  connect(fSell, &QPushButton::clicked, this, [this] { Choose(QStringLiteral("S"), fSell); });
}

void TfrmTransElemBuySell::SetSide(const QString& side)
{
  // Kept as given: "b" leaves both buttons unchecked and InputAccepted then refuses it.
  fSide = side;
  fBuy->setChecked(side == QLatin1String("B"));
  fSell->setChecked(side == QLatin1String("S"));
}

void TfrmTransElemBuySell::Choose(const QString& side, QWidget* control)
{
  SetSide(side);
  NotifyChanged(control);
}

void TfrmTransElemBuySell::DisplayParams(const TKelParams& params)
{
  // A code is one letter as it stands: never trimmed, never guessed.
  if (params.Exists(ParamName()))
    SetSide(params.AsString(ParamName()));
}

void TfrmTransElemBuySell::GatherParams(TKelParams& params)
{
  if (!fSide.isEmpty())
    params.Put(ParamName(), fSide);
}
