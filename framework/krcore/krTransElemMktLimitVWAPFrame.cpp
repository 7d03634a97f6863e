/*
 * Lets the user pick the order type sent as MKTLIMIT and rebuilds the choices for each security,
 * since weighted average depends on its order methods.
 */
#include "krTransElemMktLimitVWAPFrame.h"

TfrmTransElemMktLimitVWAP::TfrmTransElemMktLimitVWAP(QObject* owner) : TfrmTransElemChoice(owner)
{
  setObjectName(QStringLiteral("frmMktLimit"));
  SetParamName(QStringLiteral("MKTLIMIT"));
  SetCaption(QStringLiteral("Order type:"));
  SetChoices({{QStringLiteral("L"), QStringLiteral("Limit")}, {QStringLiteral("M"), QStringLiteral("Market")}});
}

void TfrmTransElemMktLimitVWAP::SecurityChanged(const TKelRecord&, qint64 orderMethods)
{
  QList<QPair<QString, QString>> c = {{QStringLiteral("L"), QStringLiteral("Limit")},
                                      {QStringLiteral("M"), QStringLiteral("Market")}};
  if (orderMethods & omVwapOrders)
    c.append({QStringLiteral("W"), QStringLiteral("Weighted average")});
  // SetChoices keeps the code if it is still offered; a "W" no longer offered becomes "L".
  SetChoices(c);
}

bool TfrmTransElemMktLimitVWAP::IsMarket() const
{
  const QString c = Code();
  return c == QLatin1String("M") || c == QLatin1String("W");
}
