#include "krRFSMakerFrame.h"
#include "krRFSTakerFrame.h"

#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The names of frame's parts as Tab walks them (the focus chain from the frame), those of names only.
QStringList TabOrder(QWidget* frame, const QStringList& names)
{
  QStringList order;
  for (QWidget* w = frame->nextInFocusChain(); w && w != frame; w = w->nextInFocusChain())
    if (frame->isAncestorOf(w) && names.contains(w->objectName()) && !order.contains(w->objectName()))
      order.append(w->objectName());
  return order;
}

}  // namespace

// Guards the order Tab walks the quoting and requesting frames: their controls are made in the order the user goes
// through them, whatever panel or group lays them out.
TEST(RfsTabOrder, FramesAreWalkedInTheirFieldsOrder)
{
  {
    TfrRfsMaker maker;
    const QStringList expected{"FullAmount", "TrdAcc",   "ClientCode", "BrokerRef", "BuyOnly",  "SellOnly",   "neBuy",
                               "neSpread",   "neSell",   "BuyUp",      "BuyDown",   "SpreadUp", "SpreadDown", "SellUp",
                               "SellDown",   "MoveLeft", "MoveRight",  "Stop",      "Send"};
    EXPECT_EQ(TabOrder(&maker, expected), expected);
  }
  {
    TfrRfsTaker taker;
    const QStringList expected{"SecTypeButton", "SecCode",    "TrdAcc",    "ClientCode", "BrokerRef",
                               "cbAmount",      "BuySide",    "SellSide",  "BothSide",   "cbDuration",
                               "Anonymous",     "FullAmount", "StartStop", "TakeBuy",    "TakeSell"};
    EXPECT_EQ(TabOrder(&taker, expected), expected);
  }
}
