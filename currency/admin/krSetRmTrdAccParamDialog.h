#pragma once

#include "krBaseSetRmDialog.h"

class QCheckBox;

// A parameter of RM_TRDACC that a box sets (the SET_ transaction with the value) or clears (CLEAR_).
class TdlgTransSetRmTrdAccParam : public TdlgTransBaseSetRm
{
  Q_OBJECT
public:
  QString DefaultTransName() const override { return QStringLiteral("SET_") + fName; }
  void GatherParams(TKelParams& params) override;
  QCheckBox* SetBox() const { return fSet; }

protected:
  TdlgTransSetRmTrdAccParam(QObject* owner, const QString& name);
  void FormCreate() override;
  void DoUpdateControls() override;
  bool Setting() const override;
  // The parameter as the row holds it: set or not, and the value controls filled.
  virtual bool RowSet(const TKelRecord& row) const = 0;
  virtual void ShowValue(const TKelRecord& row) = 0;
  virtual void ClearValue() = 0;
  virtual void EnableValue(bool on) = 0;
  virtual void PutValue(TKelParams& params) const = 0;
  virtual bool AccountLevelOnly() const { return false; }
  virtual bool ValueBuilt() const = 0;
  // The value column: the _TOM one where the table has it.
  QString Column(const QString& name) const;
  QCheckBox* fSet = nullptr;
  TKelTable* fTable = nullptr;

private:
  void SetClicked(bool on);
  QString fName;
};
