#pragma once

#include "krBaseTransElem.h"

class QCheckBox;
class QLabel;
class TVexalNumberEdit;

// The two legs of a swap as the side makes them, and a custom base price
// (BASEPRICE, sent only when the box is checked).
class TfrmTransElemPositionSWAP : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemPositionSWAP(QObject* owner = nullptr);
  QString LegsText() const;
  bool HasCustomBasePrice() const;
  double BasePrice() const;
  QCheckBox* CustomBox() const { return fCustom; }
  TVexalNumberEdit* BasePriceEdit() const { return fBase; }
  // Off (the default) the base price is the security's, shown and never sent;
  // on, the user may give the legs a base price of their own.
  bool BasePriceEditable() const { return fBasePriceEditable; }
  void SetBasePriceEditable(bool editable);

  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void BuySellChanged(const QString& side) override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QString Refusal() const override;

private:
  void ShowLegs();
  QLabel* fLegs;
  QCheckBox* fCustom;
  TVexalNumberEdit* fBase;
  QString fSide = QStringLiteral("B");
  TKelRowHandle fSecurity;
  bool fBasePriceEditable = false;
};
