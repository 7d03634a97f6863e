/*
 * Keeps a two-tab side selector above a transaction dialog's frames and passes side changes on to
 * them. A tab change runs through Guarded to BuySellChanged and then IndicateBuySell.
 * DisplayParams sets the tab silently, lets the base class fill the frames, then announces
 * security, board and side; GatherParams adds the side to what the base class gathered.
 */
#include "krBuySellDialog.h"

#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krTransElemBoardFrame.h"
#include "krTransElemBuySellFrame.h"
#include "krTransElemCheckFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyBaseFrame.h"
#include "krTransElemSecFrame.h"
#include "krTransElemTrdAccFrame.h"

#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

TdlgBaseTEBuySell::TdlgBaseTEBuySell(QObject* owner) : TdlgBaseTE(owner)
{
  fBuySell = new QTabBar(this);
  fBuySell->setObjectName(QStringLiteral("BuySell"));
  fBuySell->addTab(QStringLiteral("Buy"));
  fBuySell->addTab(QStringLiteral("Sell"));
  fBuySell->setExpanding(true);
  fFrameLayout->insertWidget(0, fBuySell);
  // Connected only after the tabs are added: the first addTab makes tab 0 current and would emit
  // currentChanged in the middle of construction.
  connect(fBuySell, &QTabBar::currentChanged, this, [this](int) {
    Guarded([this] {
      BuySellChanged(Side());
      IndicateBuySell();
    });
  });
}

QString TdlgBaseTEBuySell::Side() const
{
  return fBuySell->currentIndex() == 1 ? QStringLiteral("S") : QStringLiteral("B");
}

void TdlgBaseTEBuySell::SetSide(const QString& side)
{
  // Codes are compared as they stand: only "S" is the sell tab.
  fBuySell->setCurrentIndex(side == QLatin1String("S") ? 1 : 0);
}

void TdlgBaseTEBuySell::SetSideCaptions(const QString& buy, const QString& sell)
{
  fBuySell->setTabText(0, buy);
  fBuySell->setTabText(1, sell);
}

void TdlgBaseTEBuySell::BuySellChanged(const QString& side)
{
  for (const auto& f : Frames())
    if (f)
      f->BuySellChanged(side);
}

void TdlgBaseTEBuySell::IndicateBuySell() { fBuySell->update(); }

void TdlgBaseTEBuySell::DisplayParams(const TKelParams& params)
{
  {
    // Without the blocker SetSide could run BuySellChanged before the frames hold the new
    // parameters. When BUYSELL is missing the tab stays as it was.
    QSignalBlocker block(fBuySell);
    if (params.Exists(QStringLiteral("BUYSELL")))
      SetSide(params.AsString(QStringLiteral("BUYSELL")));
  }
  TdlgBaseTE::DisplayParams(params);
  // The frames were filled silently; each learns the dialog's state once now.
  if (auto* sec = FindFrame<TfrmTransElemSec>())
    sec->Announce();
  else {
    // With no security frame to make the announcement, the frames are told of an empty board and
    // security instead.
    BoardChanged(TKelRecord());
    SecurityChanged(TKelRecord(), 0);
  }
  BuySellChanged(Side());
  IndicateBuySell();
}

void TdlgBaseTEBuySell::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  params.Put(QStringLiteral("BUYSELL"), Side());
}

namespace krBuySellDialog {

void Initialization()
{
  if (!TClassRegistry::Instance().IsRegistered(QStringLiteral("TdlgBaseTEBuySell")))
    RegisterClass<TdlgBaseTEBuySell>();
}

void Finalization() { UnregisterClass<TdlgBaseTEBuySell>(); }

}  // namespace krBuySellDialog
