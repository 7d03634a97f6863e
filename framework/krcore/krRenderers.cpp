#include "krRenderers.h"

#include "krTranslateConst.h"

#include <QHash>

namespace {

const TConstRegistrar kTexts({
    {"BuyText", "Buy"},
    {"SellText", "Sell"},
    {"BuyHint", "Buy order"},
    {"SellHint", "Sell order"},
});

QHash<QString, std::shared_ptr<IKelRenderer>>& Registry()
{
  static QHash<QString, std::shared_ptr<IKelRenderer>> r;
  return r;
}

}  // namespace

QString TBuySellRenderer::Text(const QVariant& value) const
{
  const QString v = VarToStr(value);
  // Codes as they stand: " B" is no buy.
  if (v == QLatin1String("B"))
    return TranslateConst(QStringLiteral("BuyText"));
  if (v == QLatin1String("S"))
    return TranslateConst(QStringLiteral("SellText"));
  return v;
}

TColor TBuySellRenderer::Color(const QVariant& value) const
{
  const QString v = VarToStr(value);
  return v == QLatin1String("B") ? clGreen : v == QLatin1String("S") ? clMaroon : clDefault;
}

QString TBuySellRenderer::GetHint(const TKelColumn* column, const TKelRecord& row) const
{
  if (!column || !row.IsValid())
    return QString();
  const QString v = row.AsString(column->Index());
  if (v == QLatin1String("B"))
    return TranslateConst(QStringLiteral("BuyHint"));
  if (v == QLatin1String("S"))
    return TranslateConst(QStringLiteral("SellHint"));
  return QString();
}

void RegisterKelInterface(const QString& name, std::shared_ptr<IKelRenderer> renderer)
{
  Registry().insert(name.toUpper(), std::move(renderer));
}

void UnregisterKelInterface(const QString& name) { Registry().remove(name.toUpper()); }

std::shared_ptr<IKelRenderer> FindKelInterface(const QString& name) { return Registry().value(name.toUpper()); }
