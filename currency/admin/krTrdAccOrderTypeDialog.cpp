/*
 * Edits the order types of one trading account as a bit mask. The index of a box in Types is its
 * bit number, and DisplayParams, GatherParams and ConfirmValueText all rely on that order. Firm
 * and account are shown but cannot be edited.
 */
#include "krTrdAccOrderTypeDialog.h"

#include "cuAdminFields.h"
#include "krBaseTransElem.h"
#include "krQorConsts.h"
#include "krTranslator.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QLineEdit>

TdlgTrdAccOrderType::TdlgTrdAccOrderType(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgTrdAccOrderType"));
  setWindowTitle(QStringLiteral("Trading Account Order Types"));
}

void TdlgTrdAccOrderType::FormCreate()
{
  SetTransactionName(DefaultTransName());
  SetCloseOnSuccess(false);
  for (const QString& p : {kFirmId, kTrdAccId})
    AddEdit(p, p == kFirmId ? QStringLiteral("Firm:") : QStringLiteral("Trading account:"))
        .Required()
        .Then([](TfrmTransElemEdit* f) { f->Editor()->setReadOnly(true); });
  // The letters of the main window's order-type column, bit 0 the first.
  const char* const names[] = {"Buy orders (B)", "Sell orders (S)", "Withdrawals (W)"};
  // The order of names sets the bits, so a new type belongs at the end; inserting one earlier
  // would shift the meaning of the masks.
  for (const char* n : names) {
    // Each its own name for the language resources: "OrderType1".."OrderType3".
    Types << AddCheckBox(QStringLiteral("OrderType%1").arg(Types.size() + 1), QLatin1String(n)).Build();
  }
}

void TdlgTrdAccOrderType::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  const int mask = params.AsString(QStringLiteral("ORDERTYPE")).toInt();
  // A mask of 5 ticks the first and third boxes, buy orders and withdrawals. Bits beyond the boxes
  // are not shown, and GatherParams does not send them back.
  for (int i = 0; i < Types.size(); ++i)
    Types[i]->setChecked((mask >> i) & 1);
}

void TdlgTrdAccOrderType::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  int mask = 0;
  for (int i = 0; i < Types.size(); ++i)
    if (Types[i]->isChecked())
      mask |= 1 << i;
  params.Put(QStringLiteral("ORDERTYPE"), QString::number(mask));
}

QString TdlgTrdAccOrderType::ConfirmValueText(const QString& param, const QVariant& value) const
{
  if (param.compare(QLatin1String("ORDERTYPE"), Qt::CaseInsensitive) != 0)
    return TdlgBaseTE::ConfirmValueText(param, value);
  const int mask = VarToStr(value).toInt();
  QStringList taken;
  // Captions may carry an & that marks a shortcut key, which has no place in the confirmation
  // text. With the captions above, a mask of 3 reads "Buy orders (B), Sell orders (S)".
  for (int i = 0; i < Types.size(); ++i)
    if ((mask >> i) & 1)
      taken << Types[i]->text().remove(QLatin1Char('&'));
  return taken.isEmpty()
             ? Translator().Text(QStringLiteral("TrdAccOrderType"), QStringLiteral("TypesNone"), QStringLiteral("None"))
             : taken.join(QStringLiteral(", "));
}
