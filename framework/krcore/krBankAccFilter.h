#pragma once

// The settlement-account filter of the main window: one account chosen in a
// lookup and applied with a toggle narrows the windows of the master's peers
// to it (those open at once, later ones as they open), or to it and the
// accounts it clears for (the lower level).

#include "krBaseMainForm.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

class QAbstractButton;
class TKelLookupCombo;
class TMasterPeer;

class TBankAccGlobalFilter : public QObject, public TGlobalFilter
{
  Q_OBJECT
public:
  // The parameter takes the master's field name; lookup and apply stay the main window's.
  TBankAccGlobalFilter(TfmBaseMain* main, TMasterPeer* master, TKelLookupCombo* lookup, QAbstractButton* apply);

  // Applies the account (the lookup shows it, the toggle is pressed); a null clears the filter.
  void FilterBy(const QVariant& value);
  // Widens the applied filter to the accounts whose clearing account is the chosen one (false narrows it again).
  void ShowLowerLevelBankAccs(bool on);
  bool LowerLevel() const { return fLowerLevel; }
  // The accounts a window of a peer shows while applied (the chosen one first).
  QVariantList Accounts() const;

  void ApplyTo(const QString& action, TKelParams& params) const override;

signals:
  void Changed();

private:
  void ApplyToOpenWindows();
  void Apply();

  QPointer<TfmBaseMain> fMain;
  TMasterPeer* fMaster;
  QPointer<TKelLookupCombo> fLookup;
  QPointer<QAbstractButton> fApply;
  bool fLowerLevel = false;
};
