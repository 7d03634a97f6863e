#pragma once

#include "krTransElemQtyBaseFrame.h"

#include <array>

class QPushButton;

// The quantity in lots with the lot size of the security and six quick
// buttons. A button's value comes from DoGetButtonValue, asked once for the
// caption (not in lots) and once for the quantity (in lots).
class TfrmTransElemQtyA : public TfrmTransElemQtyBase
{
  Q_OBJECT
public:
  static constexpr int kQuickButtons = 6;
  // The framework's own quick values, in lots.
  static constexpr std::array<qint64, kQuickButtons> kQuickLots = {1, 5, 10, 50, 100, 500};

  Q_INVOKABLE explicit TfrmTransElemQtyA(QObject* owner = nullptr);

  QPushButton* QuickButton(int index) const { return fButtons[size_t(index)]; }
  QString LotText() const;
  TKelRecord Security() const { return fSecurity.IsValid() ? fSecurity.Record() : TKelRecord(); }
  // The lot size of the security (0 when unknown).
  double LotSize() const;

  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  // Quick button index as the frame offers it for the security: its caption
  // and its lots; false when the frame has no such button for it.
  bool QuickButtonFor(const TKelRecord& security, int index, QString& caption, qint64& lots);
  // The units the frame writes after a lot size of the security.
  QString AssetUnits(const TKelRecord& security) { return DoGetAssetUnits(security); }

protected:
  // The units shown after the lot size (empty: the face unit of the security).
  virtual QString DoGetAssetUnits(const TKelRecord& security);
  // Button index's value: in lots when inLots, else as its caption shows it
  // (units: the text after the number; wholeLots: the value is a whole number of lots).
  // A value of 0 hides the button.
  virtual qint64 DoGetButtonValue(const TKelRecord& security, int index, bool inLots, QString& units, bool& wholeLots);
  void UpdateButtons();

private:
  void Quick(int index);
  class QLabel* fLot;
  std::array<QPushButton*, kQuickButtons> fButtons{};
  TKelRowHandle fSecurity;
};
