/*
 * Turns cell values into text, colours, hints and images, and keeps the process-wide registry
 * through which configured names reach their renderers. InstallColumnImages finds each column's
 * renderer name in the store's catalog, resolves it in the registry and gives the grid a callback;
 * for each row that callback asks the renderer for an index, which KelStateImage turns into a
 * cached icon.
 */
#include "krRenderers.h"

#include "krFrameworkTexts_p.h"
#include "krTEConfigApply.h"
#include "krTranslateConst.h"
#include "qwGrid.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace {

// A local static is built on first use, so renderers may register even while other files' statics
// are being initialised.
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

// The code is read by the column's index, so the column must belong to the row's own table. Values
// other than the two codes have no hint.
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
  // Stored in upper case, as the lookup and the removal also convert the name; the three must
  // agree.
  Registry().insert(name.toUpper(), std::move(renderer));
}

void UnregisterKelInterface(const QString& name) { Registry().remove(name.toUpper()); }

std::shared_ptr<IKelRenderer> FindKelInterface(const QString& name) { return Registry().value(name.toUpper()); }

QIcon KelStateImage(int index)
{
  // A dot of the state's colour, drawn once per index.
  static QHash<int, QIcon> images;
  if (auto it = images.constFind(index); it != images.constEnd())
    return *it;
  QColor color;
  switch (index) {
  case 2:
  case 22:
    color = QColor(0x2E, 0xA0, 0x43);  // live
    break;
  case 3:
  case 23:
    color = QColor(0x1F, 0x5F, 0xD0);  // done with a counterparty
    break;
  case 4:
  case 24:
    color = QColor(0x9A, 0x9A, 0x9A);  // over
    break;
  case 5:
    color = QColor(0xF0, 0xA8, 0x00);  // waiting
    break;
  case 26:
    color = QColor(0x8E, 0x44, 0xAD);  // handed on to an order of the market
    break;
  default:
    // Indexes without an image, -1 among them, leave before the cache and add no entry to it.
    return QIcon();
  }
  QPixmap pm(16, 16);
  // A new pixmap's contents are undefined until filled.
  pm.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is copied into the icon.
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(color.darker(140));
    p.setBrush(color);
    // Centred in the 16-pixel image: 3.5 plus half of 9 is 8.
    p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
  }
  return images.insert(index, QIcon(pm)).value();
}

void InstallColumnImages(TKelGridModel* model, TKelTable* table)
{
  if (!model)
    return;
  // Cleared before the catalog is checked, so a table without one does not keep the images of an
  // earlier setup.
  model->ClearColumnImages();
  const TTEStoreCatalog* catalog = table ? TTEStoreCatalog::Of(table->Store(), false) : nullptr;
  if (!catalog)
    return;
  for (int c = 0; c < table->ColumnCount(); ++c) {
    const TKelColumn* column = table->Column(c);
    const TTEColumnInfo* info = catalog->FindColumn(table->Name(), column->Name());
    if (!info || !info->Renderer.IsSet())
      continue;
    // The renderer is held by the grid: one unregistered later still draws what it drew.
    auto renderer = std::dynamic_pointer_cast<TImageRenderer>(FindKelInterface(info->Renderer.Name));
    // A registered renderer of another kind, such as the buy/sell one, gives no image. The name is
    // resolved here once, so a renderer registered later shows only after another call.
    if (!renderer)
      continue;
    // The column by name from the row: the grid may outlive this table.
    model->SetColumnImages(c, [renderer, name = column->Name()](const TKelRecord& row) {
      const TKelColumn* rendered = row.Table() ? row.Table()->FindColumn(name) : nullptr;
      return rendered ? KelStateImage(renderer->GetImageIndex(rendered, row)) : QIcon();
    });
  }
}

void krFrameworkTexts::Renderers()
{
  // Defaults for the keys TBuySellRenderer looks up; a key renamed in one place must be renamed in
  // the other.
  RegisterConsts({{"BuyText", "Buy"}, {"SellText", "Sell"}, {"BuyHint", "Buy order"}, {"SellHint", "Sell order"}});
}
