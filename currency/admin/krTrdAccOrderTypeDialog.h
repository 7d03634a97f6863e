#pragma once

#include "krBaseTransaction.h"

class QCheckBox;

// The order types a trading account accepts: a mask of the letters "BSW", bit 0 the first.
class TdlgTrdAccOrderType : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTrdAccOrderType(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("OPR_TRDACC_ORDERTYPE"); }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  // ORDERTYPE confirmed as the names of the types it takes.
  QString ConfirmValueText(const QString& param, const QVariant& value) const override;
  QList<QCheckBox*> Types;

protected:
  void FormCreate() override;
};
