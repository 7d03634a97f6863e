#pragma once

#include "krBaseTransElem.h"

// The buy/sell choice of dialogs without tabs: two radio-like buttons.
class TfrmTransElemBuySell : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemBuySell(QObject* owner = nullptr);
  QString Side() const { return fSide; }  // "B", "S" or empty
  void SetSide(const QString& side);

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override { return fSide == QLatin1String("B") || fSide == QLatin1String("S"); }

private:
  void Choose(const QString& side, QWidget* control);
  QString fSide;
  class QPushButton* fBuy;
  class QPushButton* fSell;
};
