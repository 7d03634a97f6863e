/*
 * Declares the link frame that swaps two neighbouring frames' firms, holding them by QPointer so
 * that a destroyed frame reads as null.
 */
#pragma once

#include "krBaseTransElem.h"

#include <QPointer>

class QLabel;
class TfrmTransElemCpFirm;
class TfrmTransElemMember;

// "Member <-> Counterparty": exchanges the two firms.
class TfrmTransElemIDSwitcher : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemIDSwitcher(QObject* owner = nullptr);
  QLabel* SwitchID() const { return fLink; }
  void Switch();
  void InitializeControls() override;
  void UpdateEnabledState() override;

private:
  QLabel* fLink;
  QPointer<TfrmTransElemMember> fMember;
  QPointer<TfrmTransElemCpFirm> fCpFirm;
  // Settled in InitializeControls; UpdateEnabledState only reads it.
  bool fOffered = false;
};
