/*
 * Runs plain dialogs modally, through a replaceable hook or Qt's own loop, and turns a price into
 * text with as many decimals as the security's row in the main store gives.
 */
#include "krBaseDialog.h"

#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "qwVariant.h"

#include <QLocale>

std::function<int(TdlgBase*)> TdlgBase::OnExecModal;

TdlgBase::TdlgBase(QObject* owner) : QDialog(qobject_cast<QWidget*>(owner)) {}

int TdlgBase::ExecModal() { return OnExecModal ? OnExecModal(this) : exec(); }

QString FormatPrice(TDovrManager* manager, const TKelParams& params, const QVariant& price)
{
  if (!price.isValid() || price.isNull())
    return QString();
  bool ok = false;
  const double v = price.toDouble(&ok);
  if (!ok)
    return QString();
  int decimals = -1;
  TKelStore* store = manager ? manager->GetMainStore() : nullptr;
  TKelTable* secs = store ? store->FindTable(QStringLiteral("SECURITIES")) : nullptr;
  if (secs && secs->ColumnIndex(QStringLiteral("DECIMALS")) >= 0) {
    const QString board = params.AsString(QStringLiteral("SECBOARD")),
                  code = params.AsString(QStringLiteral("SECCODE"));
    TKelRecord r;
    // A two-column key finds the row directly, given as board, then code; any other key layout
    // falls back to a scan that keeps the first match.
    if (secs->KeyColumns().size() == 2)
      r = secs->FindKey({board, code});
    else
      secs->ForEachRow([&](const TKelRecord& row) {
        if (!r.IsValid() && row.AsString(QStringLiteral("SECBOARD")) == board &&
            row.AsString(QStringLiteral("SECCODE")) == code)
          r = row;
      });
    if (r.IsValid() && !r.Value(QStringLiteral("DECIMALS")).isNull())
      decimals = r.Value(QStringLiteral("DECIMALS")).toInt();
  }
  // Still -1 when neither row nor DECIMALS was found: up to 15 significant digits then, so 12.5
  // stays "12.5", while DECIMALS 2 makes it "12.50".
  if (decimals < 0)
    return QString::number(v, 'g', 15);
  return QString::number(v, 'f', decimals);
}

namespace krBaseDialog {

void Initialization() { RegisterClassOnce<TdlgBase>(); }

void Finalization() { UnregisterClass<TdlgBase>(); }

}  // namespace krBaseDialog
