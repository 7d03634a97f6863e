#pragma once

// Bases of the buy/sell entry dialogs: the selected side's tab carries a
// marker, the dialog closes on success as the profile says, and the
// confirmation can be forced on or off per security by the profile.

#include "krBuySellDialog.h"

class TCXProfile;

// The profile's confirmation override of one security as confirm flags
// (kConfirmAlways, kConfirmNever, or none).
unsigned ConfirmOverrideFlags(TCXProfile* profile, const QString& board, const QString& code);

class TdlgMarkedBuySell : public TdlgBaseTEBuySell
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgMarkedBuySell(QObject* owner = nullptr);

  // Framework flags without bits 8 and 16, then the profile's override of
  // the security when the dialog takes overrides.
  unsigned GetConfirmFlags() const override;
  void SettingsChanged() override;
  void IndicateBuySell() override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  // The marker image of a tab (-1: none).
  int BuySellGetImageIndex(int tab) const;
  bool ConfirmationOverridable() const { return fConfirmationOverridable; }

protected:
  // Marker images, framework creation, close on success; descendants call it
  // after configuring their frames.
  void MarkedFormCreate();
  bool fConfirmationOverridable = false;
};
