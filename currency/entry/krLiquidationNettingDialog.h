#pragma once

// Liquidation-netting mode: orders are entered for the central counterparty
// on behalf of a netting firm while the mode is on.

#include <QDialog>
#include <QString>

class TKelParams;

class TdlgLiquidationNetting : public QDialog
{
  Q_OBJECT
public:
  explicit TdlgLiquidationNetting(QWidget* parent = nullptr) : QDialog(parent) {}

  // Set at start-up; empty until then.
  static QString CentralCounterpartyFirmID;
  static QString CentralCounterpartyAccount;
  // The netting firm while the mode is on (empty: off).
  static QString LiqNettingFirmID;
  static QString LiqNettingFirmName;

  // Rewrites an order's parameters for the central counterparty while the mode is on.
  static void UpdateParams(TKelParams& params);
  // Leaves the mode.
  static void Cancel();
  // The caption's suffix while the mode is on (netting firm id and name); empty when off.
  static QString StatusMessage();
};

namespace krLiquidationNettingDialog {
void Initialization();
void Finalization();  // clears the class variables
}  // namespace krLiquidationNettingDialog
