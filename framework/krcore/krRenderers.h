#pragma once

// Renderers of cell values named by the trading-engine configuration, the
// hint interface a formatter may offer, and the buy/sell renderer.

#include "qwData.h"
#include "qwStyle.h"

#include <QIcon>
#include <QString>
#include <QVariant>

#include <memory>

// The hint of a cell (empty: none).
class IHintProvider
{
public:
  virtual ~IHintProvider() = default;
  virtual QString GetHint(const TKelColumn* column, const TKelRecord& row) const = 0;
};

// Text and colour of a value; clDefault leaves the colour to the grid.
class IKelRenderer
{
public:
  virtual ~IKelRenderer() = default;
  virtual QString Text(const QVariant& value) const = 0;
  virtual TColor Color(const QVariant&) const { return clDefault; }
};

// BUYSELL codes: "B" buy, "S" sell (translatable "BuyText"/"SellText" and the
// hints "BuyHint"/"SellHint"); any other value is shown as it stands.
class TBuySellRenderer : public IKelRenderer, public IHintProvider
{
public:
  QString Text(const QVariant& value) const override;
  TColor Color(const QVariant& value) const override;
  QString GetHint(const TKelColumn* column, const TKelRecord& row) const override;
};

// A renderer that marks a cell with an image of its owner's image list, picked
// from the row; the text stays the value's own.
class TImageRenderer : public IKelRenderer
{
public:
  QString Text(const QVariant& value) const override { return value.toString(); }
  // The image of the cell; -1: none.
  virtual int GetImageIndex(const TKelColumn* column, const TKelRecord& row) const = 0;
};

// The framework's state images, by the index an image renderer answers: 2 live (an active request, an open
// quote), 3 done with a counterparty (matched, taken), 4 over (cancelled, finished, withdrawn, rejected), 5
// waiting (for a confirmation); the order-status images 22 active, 23 matched, 24 withdrawn (the colours of 2, 3
// and 4) and 26 linked (handed on to an order of the market). Any other index is no image (a null icon).
QIcon KelStateImage(int index);

class TKelGridModel;
// Each column of the model's table whose configuration names a registered image renderer ("Renderer" of its
// Field entry) shows that renderer's image in every cell; the other columns none.
void InstallColumnImages(TKelGridModel* model, TKelTable* table);

// The registry of renderers by name (a configuration's "Renderer" attribute);
// it owns them. Registering a name again replaces the renderer.
void RegisterKelInterface(const QString& name, std::shared_ptr<IKelRenderer> renderer);
void UnregisterKelInterface(const QString& name);
// Null when none is registered under that name (names are compared without case).
std::shared_ptr<IKelRenderer> FindKelInterface(const QString& name);
