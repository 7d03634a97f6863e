#include "cuBrowseOrderbookCXFrame.h"
#include "cuSetupOrderbookCXFrame.h"
#include "cuTurboOrderFrame.h"
#include "krClock.h"
#include "krIdleMonitor.h"
#include "krLayoutSheet.h"
#include "krScreenshot.h"

#include <QAbstractButton>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class StripTest : public ::testing::Test
{
protected:
  TKelStore store{"STRIPTEST"};
  TKelTable* secs = store.CreateTable(
      "SECURITIES", {{"SECBOARD", dtString}, {"SECCODE", dtString}, {"DECIMALS", dtInteger}, {"MINSTEP", dtFloat}},
      {"SECBOARD", "SECCODE"});
  TKelTable* book = store.CreateTable(
      "EXT_ORDERBOOK",
      {{"SECBOARD", dtString}, {"SECCODE", dtString}, {"BUYSELL", dtChar}, {"PRICE", dtFloat}, {"QUANTITY", dtInteger}},
      {"SECBOARD", "SECCODE", "BUYSELL", "PRICE"});
  TKrManualClock clock{1000000};

  void SetUp() override { TIdleMonitor::Instance().SetClock(&clock); }
  void TearDown() override { TIdleMonitor::Instance().SetClock(nullptr); }

  TBrowseConfig Config(const char* board = "XOMB") const
  {
    TBrowseConfig c;
    c.Code = "Orderbook";
    c.Table = "EXT_ORDERBOOK";
    c.Fields = {"BUYSELL", "PRICE", "QUANTITY"};
    c.Params.Put("SECBOARD", board);
    c.Params.Put("SECCODE", "USD000UTSTOM");
    return c;
  }
  void Put(const char* board, char dir, double price, qint64 qty)
  {
    book->ApplyRow({QString(board), QString("USD000UTSTOM"), QString(QChar(dir)), price, qty});
  }
};

}  // namespace

// Guards the strip's figures: each side walks the other side's quotes and
// rounds its average away from the user (buy up, sell down) to the step;
// a volume the book lacks shows ">" on the spread.
TEST_F(StripTest, SidesWalkAndRoundTowardTheMarket)
{
  secs->ApplyRow({QString("XOMB"), QString("USD000UTSTOM"), 2, 0.01});
  Put("XOMB", 'S', 70.10, 10);
  Put("XOMB", 'S', 70.20, 20);
  Put("XOMB", 'B', 70.00, 5);
  Put("XOMB", 'B', 69.95, 10);
  TfrBrowseOrderbookCX browse;
  ASSERT_TRUE(browse.Open(Config(), &store));
  TfrTurboOrder* strip = browse.TurboOrder();
  strip->VolumeEdit()->setText("15");
  EXPECT_TRUE(strip->BuySide().Valid);
  EXPECT_NEAR(strip->BuySide().Price, 70.20, 1e-9);
  EXPECT_EQ(strip->BuySide().Quantity, 30);
  EXPECT_NEAR(strip->BuySide().WaPrice, 70.14, 1e-9);   // 70.1333 up
  EXPECT_NEAR(strip->SellSide().WaPrice, 69.96, 1e-9);  // 69.9667 down
  EXPECT_TRUE(strip->BuySide().Enough);
  EXPECT_TRUE(strip->SellSide().Enough);
  strip->VolumeEdit()->setText("40");
  EXPECT_FALSE(strip->BuySide().Enough);
  EXPECT_TRUE(strip->SpreadBox()->text().startsWith('>'));
  strip->VolumeEdit()->setText("0");
  EXPECT_FALSE(strip->BuySide().Valid);
  EXPECT_FALSE(strip->SpreadBox()->isVisibleTo(strip));
}

// Guards the idle lock and the switch-off: the lock comes after the lock
// time without input, later input does not release it, the caption icon
// does; the switch-off comes after its time from switch-on.
TEST_F(StripTest, LockAndSwitchOffOnTheClock)
{
  secs->ApplyRow({QString("XOMB"), QString("USD000UTSTOM"), 2, 0.01});
  TfrBrowseOrderbookCX browse;
  ASSERT_TRUE(browse.Open(Config(), &store));
  browse.resize(400, 300);
  browse.show();
  TfrTurboOrder* strip = browse.TurboOrder();
  strip->SetClock(&clock);
  strip->SetTimeouts(60, 300);
  strip->SetTurboMode(true);
  TIdleMonitor::Instance().Touch();
  clock.Advance(59000);
  strip->OnTimer();
  EXPECT_FALSE(strip->TurboLocked());
  clock.Advance(1000);
  strip->OnTimer();
  EXPECT_TRUE(strip->TurboLocked());
  ASSERT_NE(strip->Shadow(), nullptr);
  // The overlay takes the clicks meant for the book under it.
  QAbstractButton* buy = strip->BuySide().Button;
  buy->setEnabled(true);
  QSignalSpy clicks(buy, &QAbstractButton::clicked);
  const QPoint at = buy->mapTo(&browse, buy->rect().center());
  QWidget* under = browse.childAt(at);
  EXPECT_EQ(under, strip->Shadow());
  QTest::mouseClick(under, Qt::LeftButton, {}, strip->Shadow()->mapFrom(&browse, at));
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_FALSE(SaveScreenshot(&browse, QStringLiteral("orderbook-locked")).isEmpty());
  TIdleMonitor::Instance().Touch();
  strip->OnTimer();
  EXPECT_TRUE(strip->TurboLocked());
  strip->FrameIconClicked();
  EXPECT_FALSE(strip->TurboLocked());
  EXPECT_EQ(strip->Shadow(), nullptr);
  clock.Advance(240001);
  TIdleMonitor::Instance().Touch();
  strip->OnTimer();
  EXPECT_FALSE(strip->TurboMode());
}

// Guards turbo mode surviving a hidden strip, and the strip on boards that
// take no one-click orders.
TEST_F(StripTest, HiddenStripTurnsTurboOff)
{
  secs->ApplyRow({QString("XOMB"), QString("USD000UTSTOM"), 2, 0.01});
  secs->ApplyRow({QString("FIXS"), QString("USD000UTSTOM"), 2, 0.01});
  TfrBrowseOrderbookCX browse;
  ASSERT_TRUE(browse.Open(Config(), &store));
  browse.show();
  browse.TurboOrder()->SetTurboMode(true);
  browse.TurboOrder()->hide();
  EXPECT_FALSE(browse.TurboOrder()->TurboMode());

  TfrBrowseOrderbookCX fixs;
  ASSERT_TRUE(fixs.Open(Config("FIXS"), &store));
  EXPECT_FALSE(fixs.TurboModeAllowed());
  EXPECT_FALSE(fixs.TurboOrder()->isVisibleTo(&fixs));
}

namespace {

// A layout of one order book whose own values are the given attributes.
QByteArray BookLayout(const QString& board, const QString& values)
{
  return QStringLiteral("<Layout><Sheets><Sheet Name=\"S\"><Table Code=\"Orderbook\"><Params>"
                        "<Param Name=\"SECBOARD\" Value=\"%1\"/></Params><Template Mode=\"Z-Mode\">"
                        "<SecInfos %2><SecInfo Type=\"Price\" Index=\"5\"/></SecInfos></Template></Table>"
                        "</Sheet></Sheets></Layout>")
      .arg(board, values)
      .toUtf8();
}

}  // namespace

// Guards the book's layout values through a save and a read back: the strip
// and the best-quote marks come back as saved, a value that reads off is not
// written at all, and a board without one-click orders never shows the strip
// nor saves it.
TEST_F(StripTest, LayoutValuesRoundTrip)
{
  secs->ApplyRow({QString("XOMB"), QString("USD000UTSTOM"), 2, 0.01});
  secs->ApplyRow({QString("FIXS"), QString("USD000UTSTOM"), 2, 0.01});
  struct Case
  {
    const char* Name;
    const char* Board;
    const char* Values;
    bool Strip, Marks;
  } cases[] = {
      {"both on as the default layout writes them", "XOMB", "MarkBestQuotes=\"True\" BuySellButtons=\"True\"", true,
       true},
      {"Y and 1", "XOMB", "MarkBestQuotes=\"y\" BuySellButtons=\"1\"", true, true},
      {"yes and 0 read off", "XOMB", "MarkBestQuotes=\"yes\" BuySellButtons=\"0\"", false, false},
      {"absent", "XOMB", "", false, false},
      {"no strip on a fixing board", "FIXS", "MarkBestQuotes=\"TRUE\" BuySellButtons=\"True\"", false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    const TLayoutSheet sheet = ReadLayoutSheet(BookLayout(k.Board, k.Values), "test");
    ASSERT_EQ(sheet.Windows.size(), 1);
    TfrBrowseOrderbookCX opened;
    ASSERT_TRUE(opened.Open(Config(k.Board), &store));
    opened.DoLoadExtra(sheet.Windows[0].Extra);
    EXPECT_EQ(opened.StripVisible(), k.Strip);
    EXPECT_EQ(opened.MarkBestQuotes(), k.Marks);

    QDomDocument doc;
    QDomElement tpl = doc.createElement("Template");
    doc.appendChild(tpl);
    QDomElement node = LayoutExtraNode(tpl);
    opened.DoSaveExtra(node);
    EXPECT_EQ(node.hasAttribute("BuySellButtons"), k.Strip);
    EXPECT_EQ(node.hasAttribute("MarkBestQuotes"), k.Marks);
    const QString saved = QStringLiteral("<Layout><Sheets><Sheet Name=\"S\"><Table Code=\"Orderbook\">%1</Table>"
                                         "</Sheet></Sheets></Layout>")
                              .arg(doc.toString());
    const TLayoutSheet back = ReadLayoutSheet(saved.toUtf8(), "saved");
    TfrBrowseOrderbookCX again;
    ASSERT_TRUE(again.Open(Config(k.Board), &store));
    again.DoLoadExtra(back.Windows[0].Extra);
    EXPECT_EQ(again.StripVisible(), k.Strip);
    EXPECT_EQ(again.MarkBestQuotes(), k.Marks);
  }
}
