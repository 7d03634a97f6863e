#include "mainWindowFixture.h"

#include "cuBrowseOrderbookCXFrame.h"
#include "cuOTCT.h"
#include "cuSettings.h"
#include "cuSetupOrderbookCXFrame.h"
#include "cuTurboOrderFrame.h"
#include "krBaseBrowse.h"
#include "krClock.h"
#include "krEnglishCaptions.h"
#include "krIdleMonitor.h"
#include "krScreenshot.h"
#include "krTestScopes.h"
#include "krTransValidator.h"
#include "krTranslateConst.h"
#include "krValueSets.h"
#include "qwDrawButton.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <map>

namespace {

using TLevels = std::map<std::pair<QString, double>, qint64>;  // (side, price) -> volume

// The book as the simulator's active orders make it.
TLevels SimulatorLevels(tradesim::Server& server, const QString& board, const QString& code)
{
  TLevels out;
  const tradesim::Table& orders = *server.table(QStringLiteral("ORDERS"));
  for (int i = 0; i < orders.size(); ++i)
    if (orders.value(i, QStringLiteral("STATUS")).toString() == QLatin1String("O") &&
        orders.value(i, QStringLiteral("SECBOARD")).toString() == board &&
        orders.value(i, QStringLiteral("SECCODE")).toString() == code)
      out[{orders.value(i, QStringLiteral("BUYSELL")).toString(),
           orders.value(i, QStringLiteral("PRICE")).toDouble()}] +=
          orders.value(i, QStringLiteral("BALANCE")).toLongLong();
  return out;
}

// The book as the window shows it.
TLevels ShownLevels(TfrBaseBrowse* book)
{
  TLevels out;
  for (int i = 0; i < book->View()->Count(); ++i) {
    const TKelRecord r = book->View()->Record(i);
    out[{r.AsString(QStringLiteral("BUYSELL")), r.Value(QStringLiteral("PRICE")).toDouble()}] +=
        r.Value(QStringLiteral("QUANTITY")).toLongLong();
  }
  return out;
}

struct OrderbookMain : TMainWindowTest
{
  TKrManualClock clock{5000000};

  void SetUp() override { TIdleMonitor::Instance().SetClock(&clock); }
  void TearDown() override
  {
    TIdleMonitor::Instance().SetClock(nullptr);
    // A deal still followed would outlive the market's clock it runs on.
    OtctResponseManager().Clear();
    TMainWindowTest::TearDown();
  }

  TfrBaseBrowse* Newest(const QString& source)
  {
    const QList<QMdiSubWindow*> subs = w->MdiArea()->subWindowList();
    for (int i = subs.size() - 1; i >= 0; --i)
      if (auto* b = qobject_cast<TfrBaseBrowse*>(subs[i]->widget()); b && b->Source() == source)
        return b;
    return nullptr;
  }
  // The order book of a security, opened from its securities row by the book's action.
  TfrBrowseOrderbookCX* OpenBook(const QString& board, const QString& code)
  {
    TKelContextAction* secs = w->FindAction(QStringLiteral("Secs"));
    if (!secs || !secs->ExecuteAction())
      return nullptr;
    session.Settle();
    TfrBaseBrowse* list = Newest(QStringLiteral("Secs"));
    if (!list || !list->Table())
      return nullptr;
    const TKelRecord row = list->Table()->FindKey({board, code});
    if (!row.IsValid() || !list->SetFocusedHandle(row.Handle()))
      return nullptr;
    TKelContextAction* book = w->FindAction(QStringLiteral("Orderbook"));
    if (!book || !book->ExecuteAction(list))
      return nullptr;
    session.Settle();
    QCoreApplication::processEvents();
    auto* b = qobject_cast<TfrBrowseOrderbookCX*>(Newest(QStringLiteral("Orderbook")));
    if (b)
      b->TurboOrder()->SetClock(&clock);
    return b;
  }
  // Lets the book's rows and its once-per-turn rebuild catch up.
  void Catch(TfrBrowseOrderbookCX* book)
  {
    session.Settle();
    const int built = book->QuotesBuilt();
    for (int i = 0; i < 50 && book->QuotesBuilt() == built; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // A turbo click on one side: the volume typed, turbo on, the click, settled.
  void TurboClick(TfrBrowseOrderbookCX* book, const QString& volume, bool buy)
  {
    TfrTurboOrder* strip = book->TurboOrder();
    strip->VolumeEdit()->setText(volume);
    strip->SetTurboMode(true);
    clock.Advance(10000);  // past the double-click time of any earlier click
    TIdleMonitor::Instance().Touch();
    (buy ? strip->BuySide() : strip->SellSide()).Button->click();
    session.Settle();
  }
  QVector<tradesim::Server::Received> ReceivedBy(const QString& user) const
  {
    QVector<tradesim::Server::Received> out;
    for (const auto& r : const_cast<TTestMarket&>(market).Server().received())
      if (r.user == user)
        out << r;
    return out;
  }
};

}  // namespace

// Guards the book's levels against the simulator's books: as the window
// opens, and after a fill, a resting order and a withdrawal, each level shows
// what rests at its price.
TEST_F(OrderbookMain, LevelsEqualTheSimulatorsThroughFillsAndWithdrawals)
{
  Start(QStringLiteral("BETA_TR"));
  const QString board = QStringLiteral("XOMB"), code = QStringLiteral("USD000UTSTOM");
  TfrBrowseOrderbookCX* book = OpenBook(board, code);
  ASSERT_NE(book, nullptr);
  Catch(book);
  ASSERT_FALSE(ShownLevels(book).empty());
  EXPECT_EQ(ShownLevels(book), SimulatorLevels(market.Server(), board, code));
  EXPECT_EQ(ShownLevels(book).at({QStringLiteral("S"), 91.53}), 15);

  auto order = [&](const char* side, double price, qint64 qty) {
    TKelParams p;
    p.Put(QStringLiteral("SECBOARD"), board);
    p.Put(QStringLiteral("SECCODE"), code);
    p.Put(QStringLiteral("BUYSELL"), QLatin1String(side));
    p.Put(QStringLiteral("PRICE"), price);
    p.Put(QStringLiteral("QUANTITY"), qty);
    p.Put(QStringLiteral("MKTLIMIT"), QStringLiteral("L"));
    p.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0002TA1"));
    return session.ExecuteAndSettle(QStringLiteral("ORDER"), p);
  };
  struct Step
  {
    const char* Name;
    std::function<void()> Do;
  } steps[] = {
      {"a sell takes the best bid whole and part of the next", [&] { order("S", 91.47, 15); }},
      {"a bid rests at a new level", [&] { order("B", 91.40, 7); }},
      {"a second bid joins that level", [&] { order("B", 91.40, 3); }},
      {"a withdrawal empties a level",
       [&] {
         const tradesim::Table& orders = *market.Server().table(QStringLiteral("ORDERS"));
         const qlonglong last = orders.value(orders.size() - 1, QStringLiteral("ORDERNO")).toLongLong();
         TKelParams p;
         p.Put(QStringLiteral("ORDERNO"), last);
         session.ExecuteAndSettle(QStringLiteral("WD_ORDER_BY_NUMBER"), p);
         p.Put(QStringLiteral("ORDERNO"), last - 1);
         session.ExecuteAndSettle(QStringLiteral("WD_ORDER_BY_NUMBER"), p);
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    s.Do();
    Catch(book);
    EXPECT_EQ(ShownLevels(book), SimulatorLevels(market.Server(), board, code));
  }
  EXPECT_EQ(ShownLevels(book).count({QStringLiteral("B"), 91.48}), 0u);
  EXPECT_EQ(ShownLevels(book).count({QStringLiteral("B"), 91.40}), 0u);
  EXPECT_EQ(ShownLevels(book).at({QStringLiteral("B"), 91.47}), 15);
}

// Guards what a turbo click sends: on an order-book board the walked order
// (the price of the last level it needs, the typed volume), on the
// over-the-counter board a deal with the central counterparty at the quote,
// which the counterparty takes with its own answer; the sheet of a security
// opens with the figures the strip shows.
TEST_F(OrderbookMain, TurboClickSendsTheWalkedOrderOrDeal)
{
  Start(QStringLiteral("BETA_TR"));
  struct Case
  {
    const char* Name;
    const char* Board;
    const char* Code;
    const char* Volume;
    bool Buy;
    const char* Transaction;
    double Price;
    qint64 Quantity;
    const char* CpFirm;  // null: an order
  } cases[] = {
      {"a sell over two bid levels", "XOMB", "USD000UTSTOM", "15", false, "ORDER", 91.47, 15, nullptr},
      {"a buy of the first OTC offer", "OTCT", "USDRUB_OTC", "1000000", true, "NEGDEAL", 91.54, 1000000,
       "WPL000100000"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    TfrBrowseOrderbookCX* book = OpenBook(QLatin1String(k.Board), QLatin1String(k.Code));
    ASSERT_NE(book, nullptr);
    Catch(book);
    market.Server().clearReceived();
    session.Done.clear();
    TurboClick(book, QLatin1String(k.Volume), k.Buy);
    EXPECT_TRUE(prompts.Prompts().isEmpty())
        << (prompts.Prompts().isEmpty() ? "" : prompts.Prompts()[0].Text.toStdString());
    const auto got = ReceivedBy(QStringLiteral("BETA_TR"));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].name, QLatin1String(k.Transaction));
    EXPECT_NEAR(got[0].params.value(QStringLiteral("PRICE")).toDouble(), k.Price, 1e-9);
    EXPECT_EQ(got[0].params.value(QStringLiteral("QUANTITY")).toLongLong(), k.Quantity);
    EXPECT_EQ(got[0].params.value(QStringLiteral("ACCOUNT")).toString(), QStringLiteral("MB0002TA1"));
    if (k.CpFirm) {
      EXPECT_EQ(got[0].params.value(QStringLiteral("CPFIRMID")).toString(), QLatin1String(k.CpFirm));
      EXPECT_FALSE(got[0].params.contains(QStringLiteral("MKTLIMIT")));
      ASSERT_FALSE(session.Done.isEmpty());
      EXPECT_EQ(session.Done.first().Code, 123);
      // The follow-up reads the deal's row once it has settled; meanwhile the window shows it is busy.
      ASSERT_FALSE(OtctResponseManager().Idle());
      EXPECT_EQ(w->cursor().shape(), Qt::BusyCursor);
      for (int i = 0; i < 40 && !OtctResponseManager().Idle(); ++i) {
        market.AdvanceClock(100);
        session.Settle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      }
      EXPECT_TRUE(OtctResponseManager().Idle());
      EXPECT_NE(w->cursor().shape(), Qt::BusyCursor);
    } else {
      EXPECT_EQ(got[0].params.value(QStringLiteral("MKTLIMIT")).toString(), QStringLiteral("L"));
      ASSERT_FALSE(session.Done.isEmpty());
      EXPECT_TRUE(session.Done.first().Success) << session.Done.first().Text.toStdString();
    }
    book->TurboOrder()->SetTurboMode(false);
    prompts.Clear();
  }
}

// Guards the validators' veto: a turbo click they refuse sends nothing and
// opens no dialog.
TEST_F(OrderbookMain, RefusedValidationSendsNothing)
{
  Start(QStringLiteral("BETA_TR"));
  TfrBrowseOrderbookCX* book = OpenBook(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"));
  ASSERT_NE(book, nullptr);
  Catch(book);
  // No sell below 91.50 passes, and the user answers the warning No.
  ValidationManager().AddCondition(
      {QString(), QStringLiteral("PRICE"), QStringLiteral("MIN"), TFixed::FromDouble(91.50), TFixed()});
  int warned = 0;
  ValidationManager().OnParameterValidationWarning = [&](TValidationManager*, TValidationWarningInfo& info) {
    ++warned;
    EXPECT_EQ(info.ParamName, QStringLiteral("PRICE"));
    return int(mrNo);
  };
  const int dialogs = int(w->findChildren<QDialog*>().size());
  market.Server().clearReceived();
  TurboClick(book, QStringLiteral("15"), false);
  ValidationManager().OnParameterValidationWarning = nullptr;
  ValidationManager().SetConditions({});
  EXPECT_EQ(warned, 1);
  EXPECT_TRUE(ReceivedBy(QStringLiteral("BETA_TR")).isEmpty());
  EXPECT_EQ(int(w->findChildren<QDialog*>().size()), dialogs);
  book->TurboOrder()->SetTurboMode(false);
}

// Guards the book as the user works it: opened from a securities row by its
// action it shows the simulator's levels; a typed volume, turbo switched on
// through its warning and a click on a side send the order, the level
// shrinks and the strip follows; idle past the lock time the overlay takes
// the clicks, and the caption icon unlocks the book.
TEST_F(OrderbookMain, TurboClickLockAndUnlockOnTheScreen)
{
  Start(QStringLiteral("BETA_TR"));
  w->resize(1100, 760);
  w->show();
  const QString board = QStringLiteral("XOMB"), code = QStringLiteral("USD000UTSTOM");
  TfrBrowseOrderbookCX* book = OpenBook(board, code);
  ASSERT_NE(book, nullptr);
  book->parentWidget()->resize(480, 440);
  Catch(book);
  EXPECT_EQ(ShownLevels(book), SimulatorLevels(market.Server(), board, code));
  TfrTurboOrder* strip = book->TurboOrder();
  ASSERT_TRUE(strip->isVisible());

  QTest::keyClicks(strip->VolumeEdit(), QStringLiteral("12"));
  EXPECT_EQ(strip->OrderQty(), 12);
  // The sell side takes the bids: 10 at 91.48, then 91.47.
  EXPECT_NEAR(strip->SellSide().Price, 91.47, 1e-9);
  EXPECT_EQ(strip->SellSide().Quantity, 30);
  EXPECT_TRUE(strip->SellSide().Button->isEnabled());
  EXPECT_FALSE(SaveScreenshot(book->parentWidget(), QStringLiteral("orderbook-levels-dialog-mode")).isEmpty());

  prompts.Answer(mrOk, false);
  QTest::mouseClick(strip->TurboBox(), Qt::LeftButton, {}, QPoint(6, strip->TurboBox()->height() / 2));
  ASSERT_TRUE(strip->TurboMode());
  ASSERT_FALSE(prompts.Prompts().isEmpty());
  EXPECT_EQ(prompts.Prompts().last().Text, QStringLiteral("Turbo mode activated"));
  EXPECT_EQ(book->CaptionIcon()->toolTip(), QStringLiteral("Turbo mode: click to lock the book"));
  EXPECT_FALSE(SaveScreenshot(book->parentWidget(), QStringLiteral("orderbook-levels-turbo")).isEmpty());

  market.Server().clearReceived();
  clock.Advance(10000);
  TIdleMonitor::Instance().Touch();
  QTest::mouseClick(strip->SellSide().Button, Qt::LeftButton);
  Catch(book);
  const auto got = ReceivedBy(QStringLiteral("BETA_TR"));
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].name, QStringLiteral("ORDER"));
  EXPECT_EQ(got[0].params.value(QStringLiteral("BUYSELL")).toString(), QStringLiteral("S"));
  EXPECT_NEAR(got[0].params.value(QStringLiteral("PRICE")).toDouble(), 91.47, 1e-9);
  EXPECT_EQ(got[0].params.value(QStringLiteral("QUANTITY")).toLongLong(), 12);
  EXPECT_EQ(ShownLevels(book), SimulatorLevels(market.Server(), board, code));
  EXPECT_EQ(ShownLevels(book).count({QStringLiteral("B"), 91.48}), 0u);
  EXPECT_EQ(ShownLevels(book).at({QStringLiteral("B"), 91.47}), 18);
  // The strip walks the book as it now stands: 12 of the 18 left at 91.47.
  EXPECT_NEAR(strip->SellSide().Price, 91.47, 1e-9);
  EXPECT_EQ(strip->SellSide().Quantity, 18);

  // Idle for the profile's lock time (60 s): the next tick locks the book.
  clock.Advance(59000);
  strip->OnTimer();
  EXPECT_FALSE(strip->TurboLocked());
  clock.Advance(1000);
  strip->OnTimer();
  ASSERT_TRUE(strip->TurboLocked());
  ASSERT_NE(strip->Shadow(), nullptr);
  EXPECT_FALSE(SaveScreenshot(book->parentWidget(), QStringLiteral("orderbook-levels-locked")).isEmpty());
  market.Server().clearReceived();
  QAbstractButton* sell = strip->SellSide().Button;
  const QPoint at = sell->mapTo(book, sell->rect().center());
  QWidget* under = book->childAt(at);
  EXPECT_EQ(under, strip->Shadow());
  clock.Advance(10000);
  QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(book, at));
  session.Settle();
  EXPECT_TRUE(ReceivedBy(QStringLiteral("BETA_TR")).isEmpty());
  EXPECT_TRUE(strip->TurboLocked());

  // The caption icon is not covered, and unlocks.
  QTest::mouseClick(book->CaptionIcon(), Qt::LeftButton);
  EXPECT_FALSE(strip->TurboLocked());
  EXPECT_EQ(strip->Shadow(), nullptr);
  EXPECT_TRUE(strip->TurboMode());
  strip->SetTurboMode(false);
}

// Guards how a swap's book reads: its side columns head as the swap's sides
// ("(S/B)" over the bids, "(B/S)" over the offers), its buttons say which leg
// comes first, and its levels are the simulator's.
TEST_F(OrderbookMain, SwapBookReadsItsSides)
{
  Start(QStringLiteral("BETA_TR"));
  const QString board = QStringLiteral("XOMB"), code = QStringLiteral("USD000TODTOM");
  TfrBrowseOrderbookCX* book = OpenBook(board, code);
  ASSERT_NE(book, nullptr);
  Catch(book);
  EXPECT_TRUE(book->IsSwap());
  EXPECT_EQ(ShownLevels(book), SimulatorLevels(market.Server(), board, code));
  EXPECT_EQ(ShownLevels(book).size(), 4u);
  TKelGridModel* m = book->Model();
  const int bidVolume = m->ColumnOfField(QStringLiteral("QUANTITYB"));
  const int offerPrice = m->ColumnOfField(QStringLiteral("PRICES"));
  ASSERT_GE(bidVolume, 0);
  ASSERT_GE(offerPrice, 0);
  EXPECT_TRUE(m->headerData(bidVolume, Qt::Horizontal).toString().startsWith(QStringLiteral("(S/B) ")));
  EXPECT_TRUE(m->headerData(offerPrice, Qt::Horizontal).toString().startsWith(QStringLiteral("(B/S) ")));
  TfrTurboOrder* strip = book->TurboOrder();
  EXPECT_TRUE(strip->SellSide().Button->text().startsWith(QStringLiteral("Buy/Sell")));
  EXPECT_TRUE(strip->BuySide().Button->text().startsWith(QStringLiteral("Sell/Buy")));
  // The swap's buyer walks the offers: 20 at 0.013, then 0.0135.
  strip->VolumeEdit()->setText(QStringLiteral("25"));
  EXPECT_NEAR(strip->BuySide().Price, 0.0135, 1e-9);
  EXPECT_EQ(strip->BuySide().Quantity, 50);
}

// Guards the book's page of settings: it opens showing the book as it is,
// each control reports its change, and saving hides the strip (turning turbo
// off), marks the best quotes and stores the security's confirmation rule in
// the profile; a board without one-click orders offers no strip.
TEST_F(OrderbookMain, SetupSheetShowsAndSavesTheBooksSettings)
{
  Start(QStringLiteral("BETA_TR"));
  TfrBrowseOrderbookCX* book = OpenBook(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"));
  ASSERT_NE(book, nullptr);
  Catch(book);
  book->TurboOrder()->SetTurboMode(true);
  TCXProfile* profile = Settings()->GetProfile();
  ASSERT_NE(profile, nullptr);
  TKelParams sec;
  sec.Put(QStringLiteral("SECBOARD"), QStringLiteral("XOMB"));
  sec.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  profile->OverrideConfirmation(sec, TCXProfile::coAlways);
  {
    TdlgPropertySheet dlg(book, w);
    auto* page = qobject_cast<TfrSetupOrderbookCX*>(dlg.Sheet());
    ASSERT_NE(page, nullptr);
    dlg.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->BuySellButtons()->isEnabled());
    EXPECT_TRUE(page->BuySellButtons()->isChecked());
    EXPECT_FALSE(page->MarkBestQuotes()->isChecked());
    EXPECT_EQ(page->SecConfirmation(), 1);
    EXPECT_FALSE(page->Modified());
    EXPECT_FALSE(SaveScreenshot(&dlg, QStringLiteral("orderbook-setup")).isEmpty());

    struct Click
    {
      const char* Name;
      QAbstractButton* Button;
    } clicks[] = {{"strip off", page->BuySellButtons()},
                  {"marks on", page->MarkBestQuotes()},
                  {"never ask", page->SecConfirmationButton(2)}};
    for (const Click& c : clicks) {
      SCOPED_TRACE(c.Name);
      page->SetModified(false);
      QTest::mouseClick(c.Button, Qt::LeftButton, {}, QPoint(6, c.Button->height() / 2));
      EXPECT_TRUE(page->Modified());
    }
    dlg.Apply();
  }
  EXPECT_FALSE(book->StripVisible());
  EXPECT_FALSE(book->TurboOrder()->TurboMode());
  EXPECT_TRUE(book->MarkBestQuotes());
  EXPECT_EQ(profile->IsConfirmationOverridden(sec), TCXProfile::coNever);
  {
    TdlgPropertySheet again(book, w);
    auto* page = qobject_cast<TfrSetupOrderbookCX*>(again.Sheet());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->BuySellButtons()->isChecked());
    EXPECT_TRUE(page->MarkBestQuotes()->isChecked());
    EXPECT_EQ(page->SecConfirmation(), 2);
  }
  profile->OverrideConfirmation(sec, TCXProfile::coDefault);

  TfrBrowseOrderbookCX* fixing = OpenBook(QStringLiteral("FIXS"), QStringLiteral("USDRUB_FIX"));
  ASSERT_NE(fixing, nullptr);
  TdlgPropertySheet dlg(fixing, w);
  auto* page = qobject_cast<TfrSetupOrderbookCX*>(dlg.Sheet());
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->BuySellButtons()->isEnabled());
  EXPECT_FALSE(page->BuySellButtons()->isChecked());
}

// Guards the book's own side texts: a swap book's BUYSELL.TEXT names both
// legs (its table is shared with the books of ordinary securities, which keep
// the plain texts).
TEST_F(OrderbookMain, SideTextsReadAsTheBooksLegs)
{
  Start(QStringLiteral("BETA_TR"));
  struct Case
  {
    const char* code;
    bool swap;
  };
  for (const Case& c : {Case{"USD000UTSTOM", false}, Case{"USD000TODTOM", true}}) {
    SCOPED_TRACE(c.code);
    TfrBrowseOrderbookCX* book = OpenBook(QStringLiteral("XOMB"), QLatin1String(c.code));
    ASSERT_NE(book, nullptr);
    Catch(book);
    EXPECT_EQ(book->IsSwap(), c.swap);
    // The demo's book has no side text of its own: give it the usual lookup.
    TKelTable* t = book->Table();
    if (!t->FindColumn(QStringLiteral("BUYSELL.TEXT")))
      t->AddColumn({"BUYSELL.TEXT", dtString})
          ->SetLookup(QStringLiteral("ENUM_BUYSELL"), QStringLiteral("BUYSELL"), QStringLiteral("TEXT"),
                      QStringLiteral("BUYSELL"));
    book->MakeQuotes();
    TKelGridModel* m = book->Model();
    m->SetFields({QStringLiteral("QUANTITYB"), QStringLiteral("PRICE"), QStringLiteral("QUANTITYS"),
                  QStringLiteral("BUYSELL.TEXT")});
    const int text = m->ColumnOfField(QStringLiteral("BUYSELL.TEXT"));
    ASSERT_GE(text, 0);
    ASSERT_GT(m->rowCount(), 1);
    for (int i = 0; i < m->rowCount(); ++i) {
      const TKelRecord r = m->RecordAt(i);
      const QString side = r.AsString(QStringLiteral("BUYSELL"));
      SCOPED_TRACE(side.toStdString());
      EXPECT_EQ(m->CellText(i, text), c.swap ? TranslateConst(QStringLiteral("Swap") + side + QStringLiteral("Text"))
                                             : r.AsString(QStringLiteral("BUYSELL.TEXT")));
    }
  }
}

// Guards the lock: a locked book sends nothing however a side is pressed
// (mouse, Space or Enter on a side that kept the focus, its shortcut), also
// after the book was made wider than it was when it locked; unlocked, the
// mouse and the shortcut send and the keys never do (a side takes no focus).
TEST_F(OrderbookMain, LockRefusesEveryWayOfPressingASide)
{
  Start(QStringLiteral("BETA_TR"));
  w->resize(1400, 800);
  w->show();
  QApplication::setActiveWindow(w);
  TfrBrowseOrderbookCX* book = OpenBook(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"));
  ASSERT_NE(book, nullptr);
  QWidget* sub = book->parentWidget();
  Catch(book);
  TfrTurboOrder* strip = book->TurboOrder();
  enum TInput
  {
    inMouse,
    inSpace,
    inEnter,
    inShortcut
  };
  const char* names[] = {"mouse", "Space", "Enter", "shortcut"};
  for (TInput input : {inMouse, inSpace, inEnter, inShortcut})
    for (bool locked : {false, true})
      for (bool resized : {false, true}) {
        SCOPED_TRACE(std::string(names[input]) + (locked ? ", locked" : ", unlocked") +
                     (resized ? ", after a resize" : ", before a resize"));
        sub->resize(400, 440);
        QCoreApplication::processEvents();
        strip->VolumeEdit()->setText(QStringLiteral("1"));
        strip->SetTurboMode(true);
        // The buy side stands right: a book made wider moves it out of an overlay that kept its size.
        QAbstractButton* side = strip->BuySide().Button;
        ASSERT_TRUE(side->isEnabled());
        if (input == inSpace || input == inEnter) {
          // The user pressed the side once, which sent an order.
          clock.Advance(10000);
          TIdleMonitor::Instance().Touch();
          QTest::mouseClick(side, Qt::LeftButton);
          Catch(book);
        }
        if (locked)
          strip->SetTurboLocked(true);
        if (resized)
          sub->resize(900, 440);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        market.Server().clearReceived();
        clock.Advance(10000);
        QWidget* focused = w->focusWidget() ? w->focusWidget() : book;
        switch (input) {
        case inMouse: {
          const QPoint at = side->mapTo(w, side->rect().center());
          QWidget* under = w->childAt(at);
          ASSERT_NE(under, nullptr);
          QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(w, at));
          break;
        }
        case inSpace:
          QTest::keyClick(focused, Qt::Key_Space);
          break;
        case inEnter:
          QTest::keyClick(focused, Qt::Key_Return);
          break;
        // A button's shortcut (a translated caption with a mnemonic gives one) presses it so.
        case inShortcut:
          side->animateClick();
          QTest::qWait(300);  // the press shows before the click
          break;
        }
        Catch(book);
        const bool expectSent = !locked && (input == inMouse || input == inShortcut);
        EXPECT_EQ(ReceivedBy(QStringLiteral("BETA_TR")).size(), expectSent ? 1 : 0);
        if (locked) {
          ASSERT_NE(strip->Shadow(), nullptr);
          EXPECT_EQ(strip->Shadow()->geometry().right(), book->rect().right());
          EXPECT_EQ(strip->Shadow()->geometry().bottom(), book->rect().bottom());
          if (resized && input == inMouse) {
            EXPECT_FALSE(SaveScreenshot(sub, QStringLiteral("orderbook-locked-after-resize")).isEmpty());
          }
        }
        strip->SetTurboMode(false);
      }
}

// Guards what a turbo click takes from the user's value sets: the board's
// default account (else the main window's default-account handler), the
// board's client code, and the broker reference of the one row matching
// both (none for no row or two rows); the deal carries the counterparty and
// no order flags, the VWAP order its own type.
TEST_F(OrderbookMain, TurboClickTakesTheValueSetsDefaults)
{
  Start(QStringLiteral("ALPHA_TR1"));
  // The handler (the layer options') and the choices (they stand in the profile) come back after.
  const TScopedLayerOptions options;
  struct TRestore
  {
    TfmMain* Window;
    TValueSetChoices Choices = Window->ValueSetChoices();
    ~TRestore() { Window->SetValueSetChoices(Choices); }
  } restore{w};
  struct Board
  {
    const char* Board;
    const char* Code;
    bool Otc;
  } boards[] = {{"XOMB", "USD000UTSTOM", false}, {"OTCT", "USDRUB_OTC", true}};
  for (const Board& b : boards)
    for (bool vwap : {false, true})
      for (bool fromSet : {false, true})
        for (int refs : {0, 1, 2}) {
          if (b.Otc && vwap)
            continue;  // no VWAP on the over-the-counter boards
          SCOPED_TRACE(std::string(b.Board) + (vwap ? " VWAP" : " limit") +
                       (fromSet ? ", account of the set" : ", account of the handler") + ", " + std::to_string(refs) +
                       " references");
          const QString board = QLatin1String(b.Board);
          const QString account = fromSet ? QStringLiteral("MB0001TA2") : QStringLiteral("MB0001TA1");
          const QString client = fromSet ? QStringLiteral("C00002") : QString();
          TValueSetChoices c;
          if (fromSet) {
            c.SetDefault(vsTrdAccs, board, account);
            c.SetDefault(vsClientCodes, QString(), client);
          }
          QList<TBrokerRefRow> rows;
          if (refs >= 1)
            rows << TBrokerRefRow{board, account, client, QStringLiteral("REF-BOARD")};
          if (refs >= 2)
            rows << TBrokerRefRow{QString(), account, client, QStringLiteral("REF-ALL")};
          rows << TBrokerRefRow{board, QStringLiteral("MB0001TA9"), client, QStringLiteral("REF-OTHER")};
          c.SetBrokerRefs(rows);
          w->SetValueSetChoices(c);

          // The main window's handler finds none for a firm of two settlement accounts: one that does.
          TScopedLayerOptions::Change([](TLayerOptions& o) {
            o.OnGetDefaultAccount = [](const QString&, const QString&, QString& a) { a = QStringLiteral("MB0001TA1"); };
          });
          TfrBrowseOrderbookCX* book = OpenBook(board, QLatin1String(b.Code));
          ASSERT_NE(book, nullptr);
          Catch(book);
          TfrTurboOrder* strip = book->TurboOrder();
          if (vwap) {
            ASSERT_TRUE(strip->VwapBox()->isEnabled());
            strip->VwapBox()->setChecked(true);
          }
          market.Server().clearReceived();
          TurboClick(book, b.Otc ? QStringLiteral("1000000") : QStringLiteral("1"), !b.Otc);
          const auto got = ReceivedBy(QStringLiteral("ALPHA_TR1"));
          ASSERT_EQ(got.size(), 1);
          const QVariantMap& p = got[0].params;
          EXPECT_EQ(got[0].name, QLatin1String(b.Otc ? "NEGDEAL" : "ORDER"));
          EXPECT_EQ(p.value(QStringLiteral("ACCOUNT")).toString(), account);
          EXPECT_EQ(p.value(QStringLiteral("TRDACCFIRMID")).toString(), QStringLiteral("MB0001"));
          EXPECT_EQ(p.value(QStringLiteral("CLIENTCODE")).toString(), client);
          EXPECT_EQ(p.contains(QStringLiteral("BROKERREF")), refs == 1);
          if (refs == 1) {
            EXPECT_EQ(p.value(QStringLiteral("BROKERREF")).toString(), QStringLiteral("REF-BOARD"));
          }
          EXPECT_EQ(p.value(QStringLiteral("PRICEYIELDENTERTYPE")).toString(), QStringLiteral("P"));
          if (b.Otc) {
            EXPECT_EQ(p.value(QStringLiteral("CPFIRMID")).toString(), QStringLiteral("WPL000100000"));
            for (const char* absent : {"MKTLIMIT", "IMMCANCEL", "SPLITFLAG", "HIDDEN"})
              EXPECT_FALSE(p.contains(QLatin1String(absent))) << absent;
          } else {
            EXPECT_EQ(p.value(QStringLiteral("MKTLIMIT")).toString(), QLatin1String(vwap ? "W" : "L"));
            EXPECT_EQ(p.value(QStringLiteral("IMMCANCEL")).toString(), QLatin1String(vwap ? "N" : " "));
            EXPECT_EQ(p.value(QStringLiteral("SPLITFLAG")).toString(), QStringLiteral("S"));
            EXPECT_FALSE(p.contains(QStringLiteral("CPFIRMID")));
          }
          strip->SetTurboMode(false);
          book->parentWidget()->close();
          prompts.Clear();
          OtctResponseManager().Clear();
          TScopedLayerOptions::Change([](TLayerOptions& o) { o.OnGetDefaultAccount = {}; });
        }
}

// Guards what the strip shows beside its buttons: the other price (the
// average in limit mode, the last level's price in VWAP mode) above the
// volume the book offers up to the price, that volume red and bold when the
// book is short, the hints naming which figure is which, each button in its
// side's colour; the over-the-counter book shows no figures and steps its
// volume by 100000.
TEST_F(OrderbookMain, StripShowsTheOtherPriceAndTheAvailableVolume)
{
  Start(QStringLiteral("BETA_TR"));
  w->resize(1300, 800);
  w->show();
  TfrBrowseOrderbookCX* book = OpenBook(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"));
  ASSERT_NE(book, nullptr);
  book->parentWidget()->resize(700, 440);
  Catch(book);
  TfrTurboOrder* strip = book->TurboOrder();
  const QLocale l;
  struct Case
  {
    const char* Name;
    const char* Volume;
    bool Vwap;
    double SellUpper, BuyUpper;
    qint64 SellLower, BuyLower;
    bool SellShort, BuyShort;
  } cases[] = {
      // Bids 10 at 91.48, 20 at 91.47, 30 at 91.45; offers 10 at 91.52, 15 at 91.53, 25 at 91.55.
      {"limit, both sides deep enough", "15", false, 91.4750, 91.5250, 30, 25, false, false},
      {"VWAP, the last levels' prices", "15", true, 91.47, 91.53, 30, 25, false, false},
      {"beyond both sides", "70", false, 91.4600, 91.5400, 60, 50, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    strip->VwapBox()->setChecked(k.Vwap);
    strip->VolumeEdit()->setText(QLatin1String(k.Volume));
    strip->Calculate(true);
    QCoreApplication::processEvents();
    const std::tuple<TBuySellSide*, double, qint64, bool> sides[] = {
        {&strip->SellSide(), k.SellUpper, k.SellLower, k.SellShort},
        {&strip->BuySide(), k.BuyUpper, k.BuyLower, k.BuyShort}};
    for (const auto& [side, upper, lower, isShort] : sides) {
      SCOPED_TRACE(side->Direction);
      EXPECT_TRUE(side->Visible);
      EXPECT_EQ(side->Upper->text(), l.toString(upper, 'f', 4));
      EXPECT_EQ(side->Lower->text(), l.toString(lower));
      EXPECT_EQ(side->Lower->font().bold(), isShort);
      EXPECT_EQ(side->Lower->palette().color(QPalette::WindowText) == QColor(Qt::red), isShort);
      EXPECT_EQ(side->Upper->toolTip(),
                QLatin1String(k.Vwap ? "Maximum price for order volume" : "Weighted average price for order volume"));
      EXPECT_EQ(side->Lower->toolTip(), QStringLiteral("Maximum volume for order price"));
    }
    // Each side in its colour; the volume in the colour of the book's other side.
    const QColor sell = strip->SellSide().Button->Color();
    const QColor buy = strip->BuySide().Button->Color();
    EXPECT_NE(sell, buy);
    EXPECT_EQ(SideButtonColor(strip->SellSide().Lower->palette().color(QPalette::Window), sbsNormal), buy);
    EXPECT_EQ(SideButtonColor(strip->BuySide().Lower->palette().color(QPalette::Window), sbsNormal), sell);
    if (k.SellShort || !k.Vwap) {
      const QString name =
          k.SellShort ? QStringLiteral("orderbook-strip-short") : QStringLiteral("orderbook-strip-figures");
      EXPECT_FALSE(SaveScreenshot(book->parentWidget(), name).isEmpty());
    }
  }
  strip->VwapBox()->setChecked(false);
  EXPECT_EQ(strip->VolumeStep(), 1);
  strip->VolumeEdit()->setText(QStringLiteral("15"));
  QTest::keyClick(strip->VolumeEdit(), Qt::Key_Up);
  EXPECT_EQ(strip->OrderQty(), 16);

  TfrBrowseOrderbookCX* otc = OpenBook(QStringLiteral("OTCT"), QStringLiteral("USDRUB_OTC"));
  ASSERT_NE(otc, nullptr);
  Catch(otc);
  TfrTurboOrder* otcStrip = otc->TurboOrder();
  EXPECT_EQ(otcStrip->VolumeStep(), 100000);
  otcStrip->VolumeEdit()->setText(QStringLiteral("1000000"));
  QTest::keyClick(otcStrip->VolumeEdit(), Qt::Key_Up);
  EXPECT_EQ(otcStrip->OrderQty(), 1100000);
  EXPECT_TRUE(otcStrip->BuySide().Valid);
  EXPECT_TRUE(otcStrip->BuySide().Upper->text().isEmpty());
  EXPECT_TRUE(otcStrip->BuySide().Lower->text().isEmpty());
  EXPECT_TRUE(otcStrip->BuySide().Upper->toolTip().isEmpty());
}

// Guards the rest of the strip: the quick volumes are the order dialog's
// (Ctrl adds to what is typed), the lot-size line follows the volume, turbo
// mode shows the package's own cursor over the book, and the figures read
// 2 points larger than the book's grid.
TEST_F(OrderbookMain, QuickVolumesLotSizeCursorAndFont)
{
  Start(QStringLiteral("BETA_TR"));
  TfrBrowseOrderbookCX* book = OpenBook(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"));
  ASSERT_NE(book, nullptr);
  Catch(book);
  TfrTurboOrder* strip = book->TurboOrder();
  strip->PopulateQuickMenu(Qt::NoModifier);
  const QList<QAction*> items = strip->QuickMenu()->actions();
  ASSERT_GE(items.size(), 2);
  struct Step
  {
    const char* Name;
    Qt::KeyboardModifiers Modifiers;
    int Item;
  } steps[] = {{"the first volume", Qt::NoModifier, 0},
               {"the second replaces it", Qt::NoModifier, 1},
               {"Ctrl adds the first", Qt::ControlModifier, 0}};
  strip->VolumeEdit()->clear();
  QStringList typed;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    strip->PopulateQuickMenu(s.Modifiers);
    strip->QuickMenu()->actions().at(s.Item)->trigger();
    typed << strip->VolumeEdit()->text();
  }
  const qint64 first = typed[0].toLongLong(), second = typed[1].toLongLong();
  EXPECT_GT(first, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(typed[2].toLongLong(), first + second);
  EXPECT_EQ(strip->OrderQty(), first + second);

  const QLocale l;
  strip->VolumeEdit()->setText(QStringLiteral("15"));
  EXPECT_EQ(
      strip->LotSizeText(),
      QStringLiteral("Lot size: %1, total: %2 USD").arg(l.toString(1000.0, 'g', 15), l.toString(15000.0, 'f', 0)));

  EXPECT_NE(strip->SellSide().Button->cursor().shape(), Qt::BitmapCursor);
  strip->SetTurboMode(true);
  EXPECT_EQ(strip->SellSide().Button->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(book->Grid()->viewport()->cursor().shape(), Qt::BitmapCursor);
  EXPECT_FALSE(TurboModeCursor().pixmap().isNull());
  strip->SetTurboLocked(true);
  EXPECT_NE(strip->SellSide().Button->cursor().shape(), Qt::BitmapCursor);
  strip->SetTurboMode(false);

  EXPECT_NEAR(strip->SellSide().Button->font().pointSizeF(), book->Grid()->font().pointSizeF() + 2, 0.01);
}

// Guards the sides a user cannot use: they are disabled and say why in their hint, for a role that may not enter
// orders (though the book is full), for an empty book and for a volume not typed; usable sides keep their hints.
TEST_F(OrderbookMain, DisabledSidesSayWhy)
{
  Start(QStringLiteral("BETA_TR"));
  w->resize(1300, 800);
  w->show();
  struct Case
  {
    const char* Name;
    const char* Board;
    const char* Code;
    const char* Volume;
    const char* Sell;  // the hint; empty: enabled with the side's own hint
    const char* Buy;
  } cases[] = {
      {"a full book", "XOMB", "USD000UTSTOM", "15", "", ""},
      {"an empty book", "CETS", "USD000000TOD", "15", "No bids in the book", "No offers in the book"},
      {"no volume", "CETS", "USD000000TOD", "", "Type the order volume in lots", "Type the order volume in lots"},
      {"no volume on a full book", "XOMB", "USD000UTSTOM", "0", "Type the order volume in lots",
       "Type the order volume in lots"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    TfrBrowseOrderbookCX* book = OpenBook(QLatin1String(k.Board), QLatin1String(k.Code));
    ASSERT_NE(book, nullptr);
    Catch(book);
    TfrTurboOrder* strip = book->TurboOrder();
    strip->VolumeEdit()->setText(QLatin1String(k.Volume));
    const std::tuple<TBuySellSide*, const char*, const char*> sides[] = {
        {&strip->SellSide(), k.Sell, "Sell order price"}, {&strip->BuySide(), k.Buy, "Buy order price"}};
    for (const auto& [side, reason, hint] : sides) {
      SCOPED_TRACE(side->Direction);
      EXPECT_EQ(side->Button->isEnabled(), !*reason);
      EXPECT_EQ(side->Button->toolTip(), QLatin1String(*reason ? reason : hint));
    }
    if (QLatin1String(k.Name) == QLatin1String("an empty book")) {
      EXPECT_FALSE(SaveScreenshot(book->parentWidget(), QStringLiteral("orderbook-strip-empty-book")).isEmpty());
    }
  }
}

TEST_F(OrderbookMain, InvestorsSidesSayTheRoleMayNotEnterOrders)
{
  Start(QStringLiteral("BETA_INV"));
  // The sides and the turbo box, each disabled, give the reason in the language chosen when the book opens.
  TfrTurboOrder* strip = nullptr;
  for (const auto& [language, reason] : {std::pair{"Russian", "Ваша роль не позволяет вводить заявки"},
                                         std::pair{"English", "Your role may not enter orders"}}) {
    SCOPED_TRACE(language);
    TChosenLanguage chosen{QLatin1String(language)};
    ASSERT_GT(chosen.Loaded, 0);
    TfrBrowseOrderbookCX* book = OpenBook(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"));
    ASSERT_NE(book, nullptr);
    Catch(book);
    strip = book->TurboOrder();
    strip->VolumeEdit()->setText(QStringLiteral("15"));
    ASSERT_TRUE(strip->BuySide().Valid);
    for (TBuySellSide* side : {&strip->SellSide(), &strip->BuySide()}) {
      SCOPED_TRACE(side->Direction);
      EXPECT_FALSE(side->Button->isEnabled());
      EXPECT_EQ(side->Button->toolTip(), QString::fromUtf8(reason));
    }
    EXPECT_FALSE(strip->TurboBox()->isEnabled());
    EXPECT_EQ(strip->TurboBox()->toolTip(), QString::fromUtf8(reason));
  }
  market.Server().clearReceived();
  QTest::mouseClick(strip->BuySide().Button, Qt::LeftButton);
  session.Settle();
  EXPECT_TRUE(ReceivedBy(QStringLiteral("BETA_INV")).isEmpty());
}

// Guards the painted sides: each button's background is its side's colour saturated, darkened when hot and when
// pressed, under its caption and split price (screenshots of both sides in each state).
TEST_F(OrderbookMain, SidesArePaintedInTheirStates)
{
  Start(QStringLiteral("BETA_TR"));
  w->resize(1300, 800);
  w->show();
  TfrBrowseOrderbookCX* book = OpenBook(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"));
  ASSERT_NE(book, nullptr);
  book->parentWidget()->resize(700, 440);
  Catch(book);
  TfrTurboOrder* strip = book->TurboOrder();
  strip->VolumeEdit()->setText(QStringLiteral("15"));
  QCoreApplication::processEvents();
  ASSERT_TRUE(strip->SellSide().Button->isEnabled());
  ASSERT_TRUE(strip->BuySide().Button->isEnabled());
  // The volumes beside the buttons stand in the other side's colour: the buttons' own, unsaturated.
  const QColor sellBack = strip->BuySide().Lower->palette().color(QPalette::Window);
  const QColor buyBack = strip->SellSide().Lower->palette().color(QPalette::Window);
  const std::pair<const char*, TSideButtonState> states[] = {
      {"normal", sbsNormal}, {"hot", sbsHot}, {"pressed", sbsPressed}};
  for (const auto& [name, state] : states) {
    SCOPED_TRACE(name);
    for (TVexalDrawButton* b : {strip->SellSide().Button, strip->BuySide().Button}) {
      if (state == sbsHot) {
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        QCoreApplication::sendEvent(b, &enter);
      }
      b->setDown(state == sbsPressed);
    }
    const QImage image = GrabWidget(strip);
    for (const auto& [side, back] : {std::pair{&strip->SellSide(), sellBack}, std::pair{&strip->BuySide(), buyBack}}) {
      SCOPED_TRACE(side->Direction);
      // Above the caption, in the middle of the button.
      const QPoint at = side->Button->mapTo(strip, QPoint(side->Button->width() / 2, 3));
      EXPECT_EQ(image.pixelColor(at * image.devicePixelRatio()).rgb(), SideButtonColor(back, state).rgb());
    }
    EXPECT_FALSE(SaveScreenshot(book->parentWidget(), QStringLiteral("orderbook-strip-") + name).isEmpty());
    for (TVexalDrawButton* b : {strip->SellSide().Button, strip->BuySide().Button}) {
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(b, &leave);
      b->setDown(false);
    }
  }
}
