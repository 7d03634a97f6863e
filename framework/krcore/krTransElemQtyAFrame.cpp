/*
 * Adds a lot-size label and a row of quick buttons to the lots field. A security change stores the
 * new row handle and redraws the label and the buttons; a click asks DoGetButtonValue for lots and
 * writes them into the edit. Captions and quantities come from that one virtual method, so an
 * override changes both.
 */
#include "krTransElemQtyAFrame.h"

#include "krFrameworkTexts_p.h"
#include "krMarketTables.h"
#include "krTranslateConst.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

TfrmTransElemQtyA::TfrmTransElemQtyA(QObject* owner) : TfrmTransElemQtyBase(owner)
{
  // The cast is unchecked: the base frame's layout has to be a QHBoxLayout.
  auto* l = static_cast<QHBoxLayout*>(layout());
  fLot = new QLabel(this);
  fLot->setObjectName(QStringLiteral("lbLot"));
  l->addWidget(fLot);
  for (int i = 0; i < kQuickButtons; ++i) {
    auto* b = new QPushButton(this);
    b->setObjectName(QStringLiteral("btnQuick%1").arg(i));
    // Without focus a click leaves the cursor in the edit, and without auto-default Enter does not
    // press a quick button.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    fButtons[size_t(i)] = b;
    l->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, i] { Quick(i); });
  }
  // During construction the virtual calls reach this class's own methods; a descendant's captions
  // appear with the next UpdateButtons.
  UpdateButtons();
}

QString TfrmTransElemQtyA::LotText() const { return fLot->text(); }

double TfrmTransElemQtyA::LotSize() const
{
  const TKelRecord sec = Security();
  return sec.IsValid() ? TSecuritiesTable::LotSize(sec).ToDouble() : 0.0;
}

void TfrmTransElemQtyA::SecurityChanged(const TKelRecord& security, qint64)
{
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  UpdateButtons();
}

QString TfrmTransElemQtyA::DoGetAssetUnits(const TKelRecord& security)
{
  return security.IsValid() && security.Table()->ColumnIndex(QStringLiteral("FACEUNIT")) >= 0
             ? QStringLiteral(" ") + security.AsString(QStringLiteral("FACEUNIT"))
             : QString();
}

qint64 TfrmTransElemQtyA::DoGetButtonValue(const TKelRecord&, int index, bool, QString&, bool& wholeLots)
{
  wholeLots = true;
  return kQuickLots[size_t(index)];
}

void TfrmTransElemQtyA::UpdateButtons()
{
  const TKelRecord sec = Security();
  const double lot = LotSize();
  // An unknown lot size (0) empties the label. Fifteen significant digits keep a lot of 1000000
  // from being shown as 1e+06.
  fLot->setText(lot > 0 ? Format(TranslateConst(QStringLiteral("QtyLotText")),
                                 {QLocale().toString(lot, 'g', 15), DoGetAssetUnits(sec)})
                        : QString());
  for (int i = 0; i < kQuickButtons; ++i) {
    QString units;
    bool whole = true;
    const qint64 v = DoGetButtonValue(sec, i, false, units, whole);
    QPushButton* b = fButtons[size_t(i)];
    b->setText(QLocale().toString(v) + units);
    b->setVisible(v > 0);
    b->setEnabled(sec.IsValid());
  }
}

bool TfrmTransElemQtyA::QuickButtonFor(const TKelRecord& security, int index, QString& caption, qint64& lots)
{
  if (index < 0 || index >= kQuickButtons || !security.IsValid())
    return false;
  QString units;
  bool whole = true;
  const qint64 shown = DoGetButtonValue(security, index, false, units, whole);
  lots = DoGetButtonValue(security, index, true, units, whole);
  caption = QLocale().toString(shown) + units;
  return shown > 0 && lots > 0;
}

void TfrmTransElemQtyA::Quick(int index)
{
  QString units;
  bool whole = true;
  // A value of zero or less leaves the typed quantity as it was and notifies nobody.
  const qint64 lots = DoGetButtonValue(Security(), index, true, units, whole);
  if (lots <= 0)
    return;
  SetValue(lots);
  NotifyChanged(fButtons[size_t(index)]);
}

void krFrameworkTexts::TransElemQtyA() { RegisterConsts({{"QtyLotText", "Lot: %s%s"}}); }
