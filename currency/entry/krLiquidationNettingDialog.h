#pragma once

// Liquidation-netting mode: orders and deals are entered for the central
// counterparty on behalf of a clearing member while the mode is on. The mode
// is the class's state; the dialog only turns it on for the member chosen
// (or typed) and off again.

#include "krBaseDialog.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class QPushButton;
class TKelColumn;
class TKelLookupCombo;
class TKelParams;
class TKelStore;
class TKelView;

class TdlgLiquidationNetting : public TdlgBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgLiquidationNetting(QObject* owner = nullptr);
  ~TdlgLiquidationNetting() override;

  // The central counterparty's firm and account are the layer options'.
  // The netting firm while the mode is on (empty: off).
  static QString LiqNettingFirmID;
  static QString LiqNettingFirmName;

  static bool Active() { return !LiqNettingFirmID.isEmpty(); }
  // Shows the dialog modally over the store's firms, proposing firm; true
  // when the mode was turned on or off (Close changes nothing).
  static bool Execute(TKelStore* store, const QVariant& firm);
  // Rewrites an order's parameters for the central counterparty while the mode is on.
  static void UpdateParams(TKelParams& params);
  // Leaves the mode.
  static void Cancel();
  // The caption's suffix while the mode is on (netting firm id and name); empty when off.
  static QString StatusMessage();

  // Modal results of the buttons.
  static constexpr int kTurnOn = 6;
  static constexpr int kTurnOff = 7;
  static constexpr int kClose = 2;

  TKelLookupCombo* lcFirms() const { return fFirms; }
  QPushButton* TurnOnButton() const { return fTurnOn; }
  QPushButton* TurnOffButton() const { return fTurnOff; }
  QPushButton* CloseButton() const { return fClose; }
  // The member as the lookup holds it: the chosen row's key, else the typed text (trimmed).
  QString FirmValue() const;
  void UpdateActions();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void FormShow();

  QPointer<TKelStore> fStore;
  QVariant fFirmID;
  TKelColumn* cFirmType = nullptr;
  TKelLookupCombo* fFirms;
  QPushButton *fTurnOn, *fTurnOff, *fClose;
  int fIdleClient = 0;
  bool fShown = false;
};

namespace krLiquidationNettingDialog {
void Initialization();
void Finalization();  // clears the class variables
}  // namespace krLiquidationNettingDialog
