/*
 * Gives the percentage dialogs a shared number edit for the parameter named by fParam, with the
 * code to show, clear, enable, check and send it. A subclass's FormCreate must call AddRate, since
 * the other methods use the edit it creates.
 */
#include "krSetRmRateDialog.h"

#include "cuAdminFields.h"
#include "krSetRmTrdAccParamDialog.h"
#include "qwNumberEdit.h"

#include <QGridLayout>

TdlgTransSetRmRate::TdlgTransSetRmRate(QObject* owner, const QString& name, const QString& param)
    : TdlgTransSetRmTrdAccParam(owner, name), fParam(param)
{
}

void TdlgTransSetRmRate::AddRate(const QString& caption, int precision, int maxLength)
{
  auto* box = new QWidget(this);
  (new QGridLayout(box))->setContentsMargins(0, 0, 0, 0);
  // Precision also tells the two uses apart: 3 gives the collateral edit with a 0.001 step, any
  // other value the discount edit with 0.01.
  fRate = AddNumber(precision == 3 ? QStringLiteral("neCollateralPercent") : QStringLiteral("neDiscount"), caption)
              .Decimals(precision)
              .Increment(TFixed::FromString(precision == 3 ? QStringLiteral("0.001") : QStringLiteral("0.01")))
              .Digits(maxLength)
              .In(box);
  fFrameLayout->addWidget(box);
}

void TdlgTransSetRmRate::ShowValue(const TKelRecord& row) { InitNumberEdit(fRate, row.Value(Column(fParam))); }

void TdlgTransSetRmRate::ClearValue() { fRate->clear(); }

void TdlgTransSetRmRate::EnableValue(bool on) { fRate->setEnabled(on); }

void TdlgTransSetRmRate::PutValue(TKelParams& params) const
{
  // Dropped first, so an empty edit sends no rate at all.
  params.Delete(fParam);
  if (krAdmin::HasNumber(fRate))
    params.Put(fParam, fRate->Value());
}

bool TdlgTransSetRmRate::InputAccepted() const
{
  // The rate is required only while setting; a clearing request passes with the edit empty.
  return TdlgTransSetRmTrdAccParam::InputAccepted() && (!Setting() || krAdmin::HasNumber(fRate));
}
