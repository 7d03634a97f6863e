/*
 * Lets a buy/sell tab decide the direction of an accept packet. DisplayParams picks the tab from
 * BUYSELL and GatherParams writes the direction back; a tab change recolours the panel and tells
 * the frames the new side. fShownIndex holds the last accepted tab, to which the change handler
 * returns when a change is refused. Code that selects a tab with the bar's signals blocked must
 * therefore set fShownIndex, the colour and the frames itself, as DisplayParams does.
 */
#include "cuBuySellAcceptPacketDialog.h"

#include "krBaseMainForm.h"
#include "krBuySellTab.h"
#include "krTransElemSecFrame.h"

#include <QApplication>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

TdlgBuySellAcceptPacket::TdlgBuySellAcceptPacket(QObject* owner) : TdlgAcceptPacket(owner)
{
  fBuySell = new QTabBar(this);
  fBuySell->setObjectName(QStringLiteral("BuySell"));
  fBuySell->setExpanding(true);
  fTabs[0] = std::make_unique<TBuySellTab>(fBuySell, QStringLiteral("Buy"), QLatin1Char('B'), QLatin1Char('B'));
  fTabs[1] = std::make_unique<TBuySellTab>(fBuySell, QStringLiteral("Sell"), QLatin1Char('S'), QLatin1Char('S'));
  fBuySell->setCurrentIndex(0);
  fBuySellPanel = new QWidget(this);
  fBuySellPanel->setObjectName(QStringLiteral("BuySellPanel"));
  fBuySellPanel->setAutoFillBackground(true);
  connect(fBuySell, &QTabBar::currentChanged, this, [this](int index) {
    // The bar reports -1 when no tab is left, which is no direction to show.
    if (fReverting || index < 0)
      return;
    // A direction that may not change goes back to the tab it had.
    if (index != fShownIndex && fShownIndex >= 0 && fShownIndex < fBuySell->count() && !CanToggleBuySell()) {
      // Setting the index back emits currentChanged again; the flag makes that nested call return
      // at once, so the frames hear nothing of a refused change.
      fReverting = true;
      fBuySell->setCurrentIndex(fShownIndex);
      fReverting = false;
      return;
    }
    fShownIndex = index;
    IndicateBuySell();
    TellDirection();
  });
  auto* toggle = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
  toggle->setContext(Qt::WindowShortcut);
  connect(toggle, &QShortcut::activated, this, [this] {
    if (CanToggleBuySell())
      ToggleBuySell();
  });
}

TdlgBuySellAcceptPacket::~TdlgBuySellAcceptPacket()
{
  // Last first, as the tabs were made.
  fTabs[1].reset();
  fTabs[0].reset();
}

void TdlgBuySellAcceptPacket::FormCreate()
{
  TdlgAcceptPacket::FormCreate();
  // The frames go into the panel under the tabs.
  auto* inner = new QVBoxLayout(fBuySellPanel);
  while (QLayoutItem* item = fFrameLayout->takeAt(0)) {
    if (QWidget* w = item->widget())
      inner->addWidget(w);
    else if (QLayout* l = item->layout())
      inner->addLayout(l);
    delete item;
  }
  fFrameLayout->addWidget(fBuySell);
  fFrameLayout->addWidget(fBuySellPanel, 1);
  InitializeColors();
}

TBuySellTab* TdlgBuySellAcceptPacket::GetBuySellTab(int index) const { return TBuySellTab::OfTab(fBuySell, index); }

QChar TdlgBuySellAcceptPacket::GetDirection() const
{
  const TBuySellTab* t = GetBuySellTab(fBuySell->currentIndex());
  // Only the first two tabs give a direction; a later tab in the bar yields a null character, and
  // so does having no tab.
  return t && fBuySell->currentIndex() <= 1 ? t->Direction() : QChar();
}

QChar TdlgBuySellAcceptPacket::GetDirectionColorCode() const
{
  const TBuySellTab* t = GetBuySellTab(fBuySell->currentIndex());
  return t && fBuySell->currentIndex() <= 1 ? t->ColorCode() : QChar();
}

bool TdlgBuySellAcceptPacket::HasBuySell() const { return fBuySell->count() > 1; }

bool TdlgBuySellAcceptPacket::CanToggleBuySell() const
{
  const int i = fBuySell->currentIndex();
  // The index test keeps the shortcut from leaving a tab past the first two, and with a single tab
  // there is nothing to switch to.
  return (DialogMode() == dmNew || DialogMode() == dmPacket) && (i == 0 || i == 1) && HasBuySell();
}

void TdlgBuySellAcceptPacket::ToggleBuySell()
{
  // The change handler shows and tells the new direction.
  fBuySell->setCurrentIndex((fBuySell->currentIndex() + 1) % 2);
}

void TdlgBuySellAcceptPacket::TellDirection()
{
  // Without a direction the frames get an empty side, not a null character turned into text.
  const QString side = GetDirection().isNull() ? QString() : QString(GetDirection());
  for (const auto& f : Frames())
    if (f)
      f->BuySellChanged(side);
}

void TdlgBuySellAcceptPacket::DisplayParams(const TKelParams& params)
{
  TdlgAcceptPacket::DisplayParams(params);
  const TBuySellTab* first = GetBuySellTab(0);
  // Without BUYSELL the first tab's direction is taken. With it, "S" means sell and any other
  // value, an empty one included, means buy.
  QChar wanted = first ? first->Direction() : QChar();
  if (params.Exists(QStringLiteral("BUYSELL")))
    wanted = params.AsString(QStringLiteral("BUYSELL")) == QLatin1String("S") ? QLatin1Char('S') : QLatin1Char('B');
  // Stays 0 if no tab has the wanted direction; with both tabs present "S" gives 1.
  int index = 0;
  for (int i = 0; i < fBuySell->count(); ++i)
    if (const TBuySellTab* t = GetBuySellTab(i); t && t->Direction() == wanted) {
      index = i;
      break;
    }
  {
    // Blocked so the change handler can't refuse the tab or tell the frames too early; colour and
    // side follow once, at the end.
    QSignalBlocker block(fBuySell);
    fBuySell->setCurrentIndex(index);
  }
  fShownIndex = index;
  // Only a new entry or a packet row may change its direction: the other tab goes.
  if (DialogMode() != dmNew && DialogMode() != dmPacket) {
    QSignalBlocker block(fBuySell);
    for (auto& t : fTabs)
      if (t && t->Direction() != wanted)
        t.reset();
    // Removing a tab shifts the rest: with sell wanted, the buy tab goes and sell moves from 1 to
    // 0, so the index is read again.
    fShownIndex = fBuySell->currentIndex();
  }
  // The security frame was filled silently: with its tables already loaded
  // no pick follows, so the dialog learns its security now.
  if (auto* sec = FindFrame<TfrmTransElemSec>())
    sec->Announce();
  IndicateBuySell();
  TellDirection();
}

void TdlgBuySellAcceptPacket::GatherParams(TKelParams& params)
{
  // Put in before the base gathers, so BUYSELL is already there while it does; without a direction
  // the key is not touched.
  if (!GetDirection().isNull())
    params.Put(QStringLiteral("BUYSELL"), QString(GetDirection()));
  TdlgAcceptPacket::GatherParams(params);
}

void TdlgBuySellAcceptPacket::SettingsChanged()
{
  TdlgAcceptPacket::SettingsChanged();
  IndicateBuySell();
  InitializeColors();
}

void TdlgBuySellAcceptPacket::IndicateBuySell()
{
  const QColor face = QApplication::palette().color(QPalette::Button);
  const QChar code = GetDirectionColorCode();
  TfmBaseMain* main = TfmBaseMain::MainForm();
  // The button colour stands in when there is no direction or no main window, and below when the
  // entry colour is invalid.
  const QColor c = code.isNull() || !main ? face : main->GetEntryColor(code, face);
  QPalette p = fBuySellPanel->palette();
  p.setColor(QPalette::Window, c.isValid() ? c : face);
  fBuySellPanel->setPalette(p);
  fBuySellPanel->update();
}
