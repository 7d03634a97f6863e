#pragma once

#include "krBaseTransElem.h"

class QCheckBox;
class QComboBox;

// RMCHECKFLAGS for users with the right to skip risk checks: " " all checks,
// "U" no single-limit check, "C" no checks at all.
class TfrmTransElemRmCheck : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  static constexpr quint32 kAccessFlag = 0x10000000;
  // The layer options' AllRmChecksOffAllowed offers the three-way choice instead of the check box.
  Q_INVOKABLE explicit TfrmTransElemRmCheck(QObject* owner = nullptr);
  QCheckBox* RmCheckFlag() const { return fBox; }
  QComboBox* RmCheckOptions() const { return fCombo; }
  // The transaction whose fields decide (empty: the dialog's).
  void SetTransactionName(const QString& name) { fTransactionName = name; }
  QString GetTransactionName() const;
  QString Value() const;
  void InitializeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  QCheckBox* fBox;
  QComboBox* fCombo;
  QString fTransactionName;
  bool fOffered = false;
};
