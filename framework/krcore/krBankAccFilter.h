#pragma once

// The settlement-account filter of the main window: one account chosen in a
// lookup and applied with a toggle narrows the windows of the master's peers
// to it (those open at once, later ones as they open), or to it and the
// accounts it clears for (the lower level).

#include "krGlobalFilter.h"

class TBankAccGlobalFilter : public TPeerGlobalFilter
{
  Q_OBJECT
public:
  TBankAccGlobalFilter(TfmBaseMain* main, TMasterPeer* master, TKelLookupCombo* lookup, QAbstractButton* apply);

  // Widens the applied filter to the accounts whose clearing account is the chosen one (false narrows it again).
  void ShowLowerLevelBankAccs(bool on);
  bool LowerLevel() const { return fLowerLevel; }
  // The accounts a window of a peer shows while applied (the chosen one first).
  QVariantList Accounts() const { return Values(); }
  QVariantList Values() const override;

protected:
  void BeforeFilterBy() override { fLowerLevel = false; }

private:
  bool fLowerLevel = false;
};
