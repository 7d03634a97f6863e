/*
 * Adds a button to the price frame that opens the price limits of the current security.
 * SecurityChanged stores the row handle and enables the button; a click turns the handle back into
 * a record and passes its board, code and settlement code to the dialog.
 */
#include "cuTransElemPriceCFrame.h"
#include "krQorConsts.h"

#include "cuPriceLimitDialog.h"
#include "krBaseTransaction.h"
#include "krErrors.h"

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSet>
#include <QToolButton>

#include <cmath>

namespace {
}  // namespace

TfrmTransElemPriceC::TfrmTransElemPriceC(QObject* owner) : TfrmTransElemPricePML(owner)
{
  setObjectName(QStringLiteral("frmPrice"));
  fPriceLimits = new QToolButton(this);
  fPriceLimits->setObjectName(QStringLiteral("btnPriceLimits"));
  fPriceLimits->setText(QStringLiteral("Limits..."));
  fPriceLimits->setToolTip(QStringLiteral("Price Move Limits"));
  fPriceLimits->setFocusPolicy(Qt::NoFocus);
  // Stays disabled until SecurityChanged delivers a valid security.
  fPriceLimits->setEnabled(false);
  layout()->addWidget(fPriceLimits);
  connect(fPriceLimits, &QToolButton::clicked, this, [this] { Guarded([this] { ShowPriceLimits(); }); });
}

void TfrmTransElemPriceC::InitializeControls()
{
  TfrmTransElemPricePML::InitializeControls();
  TdlgBaseTransaction* d = Dialog();
  // A store without this table has no limits to show, so the button is hidden.
  fPriceLimits->setVisible(d && d->Store() && d->Store()->FindTable(QStringLiteral("PRICEMOVELIMIT")));
}

void TfrmTransElemPriceC::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TfrmTransElemPricePML::SecurityChanged(security, orderMethods);
  // An invalid security clears the handle, and ShowPriceLimits then returns at once.
  fChosen = security.IsValid() ? security.Handle() : TKelRowHandle();
  fPriceLimits->setEnabled(security.IsValid());
}

void TfrmTransElemPriceC::ShowPriceLimits()
{
  if (!fChosen.IsValid())
    return;
  const TKelRecord sec = fChosen.Record();
  // The column is looked up before reading; a table without it gives an empty settlement code.
  const QString settle = sec.Table()->ColumnIndex(QStringLiteral("SETTLECODE")) >= 0
                             ? sec.AsString(QStringLiteral("SETTLECODE"))
                             : QString();
  TdlgPriceLimit::Display(sec.AsString(kSecBoard), sec.AsString(kSecCode), settle);
}
