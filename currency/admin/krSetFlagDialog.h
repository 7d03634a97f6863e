#pragma once

#include "krBaseTransaction.h"

class QCheckBox;

// One Yes/No flag of a settlement account, a firm or a trading account, switched by one box.
class TdlgTransSetFlag : public TdlgBaseTE
{
  Q_OBJECT
public:
  QString DefaultTransName() const override { return fTransaction; }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  QCheckBox* Flag = nullptr;

protected:
  TdlgTransSetFlag(QObject* owner, const QString& transaction, const QString& flag);
  void AddFlag(const char* name, const QString& caption);
  QString fTransaction;
  QString fFlag;
};
