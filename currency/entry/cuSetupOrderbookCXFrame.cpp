/*
 * Adds three settings to the order book's page: the quick entry buttons, the marking of best
 * quotes and the confirmation rule for the security. The rule is kept as the id of the checked
 * radio button, which the getter and setter pass on as a plain number. Clicks by the user report a
 * change; values set by code don't.
 */
#include "cuSetupOrderbookCXFrame.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDomElement>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

TfrSetupOrderbookCX::TfrSetupOrderbookCX(QWidget* parent) : TfrSetupOrderbook(parent)
{
  fBuySellButtons = new QCheckBox(QStringLiteral("Quick order entry buttons (turbo mode)"), this);
  fBuySellButtons->setObjectName(QStringLiteral("BuySellButtons"));
  fMarkBestQuotes = new QCheckBox(QStringLiteral("Mark best quotes with large font"), this);
  fMarkBestQuotes->setObjectName(QStringLiteral("MarkBestQuotes"));
  auto* group = new QGroupBox(QStringLiteral(" Request order confirmation by this security * "), this);
  group->setObjectName(QStringLiteral("SecConfirmation"));
  auto* row = new QHBoxLayout(group);
  fSecConfirmation = new QButtonGroup(this);
  const char* items[] = {"Default", "Always", "Never"};
  // The loop index becomes the button id, so the order of the captions fixes the numbers 0 to 2
  // that callers see; reordering them would change the meaning of those numbers.
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(QLatin1String(items[i]), group);
    fSecConfirmation->addButton(b, i);
    row->addWidget(b, 1);
  }
  fSecConfirmation->button(0)->setChecked(true);
  fHint = new QLabel(QStringLiteral("* No confirmations are requested when turbo mode is ON"), this);
  fHint->setObjectName(QStringLiteral("TurboModeHint"));
  Content()->addWidget(fBuySellButtons);
  Content()->addWidget(fMarkBestQuotes);
  Content()->addWidget(group);
  Content()->addWidget(fHint);
  connect(fBuySellButtons, &QCheckBox::clicked, this, &TfrPropertySheet::NotifyChanged);
  connect(fMarkBestQuotes, &QCheckBox::clicked, this, &TfrPropertySheet::NotifyChanged);
  connect(fSecConfirmation, &QButtonGroup::idClicked, this, [this] { NotifyChanged(); });
}

// checkedId gives -1 when no button is checked, which is turned into 0, the default.
int TfrSetupOrderbookCX::SecConfirmation() const { return std::max(0, fSecConfirmation->checkedId()); }

// A number outside 0 to 2 falls back to the default: both -1 and 7 check button 0.
void TfrSetupOrderbookCX::SetSecConfirmation(int item)
{
  if (QAbstractButton* b = fSecConfirmation->button(item >= 0 && item <= 2 ? item : 0))
    b->setChecked(true);
}

// Gives null for an id that has no button.
QRadioButton* TfrSetupOrderbookCX::SecConfirmationButton(int item) const
{
  return qobject_cast<QRadioButton*>(fSecConfirmation->button(item));
}

void TfrSetupOrderbookCX::DoShow()
{
  TfrSetupOrderbook::DoShow();
  QPalette pal = fHint->palette();
  // Greys the hint while leaving the label itself enabled, using the colour the palette has for
  // disabled text.
  pal.setColor(QPalette::WindowText, pal.color(QPalette::Disabled, QPalette::WindowText));
  fHint->setPalette(pal);
  QFont f = fHint->font();
  if (f.pointSizeF() > 1)
    f.setPointSizeF(f.pointSizeF() - 1);
  fHint->setFont(f);
}
