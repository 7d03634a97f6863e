#include "krTransElemValueFrame.h"

#include "krMarketTables.h"
#include "qwFixed.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

#include <cmath>

namespace {

// Money with two decimals in the locale's digit groups, from its decimal digits (no binary rounding on the way).
QString GroupedMoneyText(const TFixed& value)
{
  const QLocale locale;
  QString digits = value.RoundTo(2, frHalfUp).ToString();
  const bool negative = digits.startsWith(QLatin1Char('-'));
  if (negative)
    digits.remove(0, 1);
  const qsizetype dot = digits.indexOf(QLatin1Char('.'));
  QString whole = dot < 0 ? digits : digits.left(dot);
  const QString cents = dot < 0 ? QStringLiteral("00") : digits.mid(dot + 1);
  if (!(locale.numberOptions() & QLocale::OmitGroupSeparator))
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
      whole.insert(i, locale.groupSeparator());
  return (negative ? locale.negativeSign() : QString()) + whole + locale.decimalPoint() + cents;
}

// Price x lots x lot size counted in decimal; false when one is missing or the product leaves the fixed-point range.
bool ExactOrderValue(const TKelRowHandle& security, const TfrmTransElemPriceBase* priceFrame,
                     const TfrmTransElemQtyBase* qtyFrame, TFixed& value)
{
  value = TFixed();
  const TKelRecord sec = security.IsValid() ? security.Record() : TKelRecord();
  const TFixed lot = sec.IsValid() ? TSecuritiesTable::LotSize(sec) : TFixed();
  if (!priceFrame || !qtyFrame || !priceFrame->HasValue() || qtyFrame->Value() <= 0 || lot.Sign() <= 0)
    return false;
  const double price = priceFrame->Value();
  if (!std::isfinite(price))
    return false;
  try {
    // The price as written (its shortest decimal), so that 12.6 x 3 lots is 37.8 and not its binary neighbour.
    value = TFixed::FromDouble(price) * TFixed(qtyFrame->Value()) * lot;
  } catch (const EFixedError&) {
    return false;
  }
  return true;
}

}  // namespace

TfrmTransElemValue::TfrmTransElemValue(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmValue"));
  QHBoxLayout* l = FrameRow(this);
  fLabel = new QLabel(QStringLiteral("Value:"), this);
  fLabel->setObjectName(QStringLiteral("lblValue"));
  fValue = new QLabel(QStringLiteral("-"), this);
  fValue->setObjectName(QStringLiteral("lbValue"));
  l->addWidget(fLabel);
  l->addWidget(fValue, 1);
}

QString TfrmTransElemValue::Text() const { return fValue->text(); }

bool TfrmTransElemValue::Value(double& value) const
{
  TFixed v;
  const bool known = ExactOrderValue(fSecurity, fPrice, fQty, v);
  value = known ? v.ToDouble() : 0;
  return known;
}

void TfrmTransElemValue::InitializeControls()
{
  fPrice = FindNearestFrame<TfrmTransElemPriceBase>();
  fQty = FindNearestFrame<TfrmTransElemQtyBase>();
}

void TfrmTransElemValue::SecurityChanged(const TKelRecord& security, qint64)
{
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  Recalculate();
}

void TfrmTransElemValue::FrameChanged(TfrmBaseTransElem*, QWidget*) { Recalculate(); }

void TfrmTransElemValue::Recalculate()
{
  TFixed v;
  fValue->setText(ExactOrderValue(fSecurity, fPrice, fQty, v) ? GroupedMoneyText(v) : QStringLiteral("-"));
}
