#include "cuMainForm.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krSettings.h"
#include "krTestPackage.h"
#include "krTestRoles.h"
#include "krTestSession.h"
#include "krTranslateConst.h"
#include "mainWindowFixture.h"
#include "qwData.h"
#include "tradesim/tsServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kAll = QString::fromUtf16(u"*Всем");

// The terminal's main window on the demo market (or the demo market as adjust leaves it), with its boards and
// securities loaded.
struct MainDeals : TMainWindowTest
{
  using TMainWindowTest::TMainWindowTest;

  void Start(const QString& user)
  {
    TMainWindowTest::Start(user);
    if (HasFatalFailure())
      return;
    for (const char* t : {"BOARDS", "SECURITIES"})
      session.Manager().LoadTableAndRefresh(QLatin1String(t));
    ASSERT_TRUE(session.Settle());
  }
  // n active deals of ALPHA_TR1 on CNGD, sent straight to the trading system; their numbers.
  QList<qlonglong> EnterDeals(int n)
  {
    QString error;
    const tradesim::SessionId s = market.Server().login(
        QStringLiteral("ALPHA_TR1"), TTestPackage::DemoPassword(QStringLiteral("ALPHA_TR1")), &error);
    QList<qlonglong> numbers;
    for (int i = 0; i < n; ++i) {
      const QVariantMap p{
          {"SECBOARD", "CNGD"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "S"},      {"PRICE", 91.7 + i * 0.0001},
          {"QUANTITY", 1},      {"ACCOUNT", "MB0001TA1"},    {"CPFIRMID", "MB0002"}};
      numbers << market.Server().execute(s, QStringLiteral("NEGDEAL"), p).params.value("DEALNO").toLongLong();
    }
    session.Settle();
    QCoreApplication::processEvents();
    return numbers;
  }
  // Opens the deals (the sent ones of a trader) and marks every row of ALPHA's firm on the negotiated-deal board
  // (where EnterDeals puts them; the demo's own deals of the firm are on the auction boards), in the window's order
  // (not by number).
  TfrBaseBrowse* OpenSentAndMarkAll(const QString& view = QStringLiteral("SentNegdeals"))
  {
    TKelContextAction* a = w->FindAction(view);
    EXPECT_NE(a, nullptr);
    if (!a || !a->ExecuteAction())
      return nullptr;
    TTestPackage::WaitFor([&] { return dynamic_cast<TfrBaseBrowse*>(w->GetActiveBrowser()) != nullptr; });
    session.Settle();
    auto* b = dynamic_cast<TfrBaseBrowse*>(w->GetActiveBrowser());
    if (!b)
      return nullptr;
    QList<TKelRowHandle> rows;
    b->Table()->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(QStringLiteral("FIRMID")) == QLatin1String("MB0001") &&
          r.AsString(QStringLiteral("SECBOARD")) == QLatin1String("CNGD"))
        rows << TKelRowHandle{b->Table(), r.RowId()};
    });
    std::reverse(rows.begin(), rows.end());
    for (const TKelRowHandle& h : rows)
      b->Mark(h);
    return b;
  }
  // BETA's manager with three deals ALPHA sent its firm, all marked in the received deals, and nothing asked yet.
  void MarkThreeReceivedDeals(QList<qlonglong>& numbers, TfrBaseBrowse*& b)
  {
    Start(QStringLiteral("BETA_MGR"));
    numbers = EnterDeals(3);
    b = OpenSentAndMarkAll(QStringLiteral("ReceivedNegdeals"));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->MarkedRows().size(), 3);
    prompts.Clear();
  }
  QList<qlonglong> SentNumbers(const QString& transaction) const
  {
    QList<qlonglong> out;
    for (const TTestSession::TSent& s : session.Sent)
      if (s.Name == transaction) {
        const QVariant v = s.Params.value(QStringLiteral("DEALNO"));
        if (v.typeId() == QMetaType::QVariantList)
          for (const QVariant& n : v.toList())
            out << n.toLongLong();
        else
          out << v.toLongLong();
      }
    return out;
  }
};

// Guards the counterparty default: an empty one is always "to all"; the central counterparty (or any, when forced)
// becomes "to all" only on a board that shows deals to every firm and is not OTC.
TEST_F(MainDeals, EnsureCounterPartyFirm)
{
  Start(QStringLiteral("ALPHA_TR1"));
  struct TCase
  {
    const char* board;
    QVariant cp;
    bool force;
    QString expected;
  };
  const TCase cases[] = {
      {"CNGD", QStringLiteral("WPL000100000"), false, kAll},
      {"CNGD", QStringLiteral("MB0002"), false, QStringLiteral("MB0002")},
      {"CNGD", QStringLiteral("MB0002"), true, kAll},
      {"OTCT", QStringLiteral("WPL000100000"), false, QStringLiteral("WPL000100000")},
      {"OTCT", QStringLiteral(""), false, kAll},
      {"CETS", QStringLiteral("WPL000100000"), true, QStringLiteral("WPL000100000")},
      {"ACBT", QStringLiteral("MB0002"), true, QStringLiteral("MB0002")},
      {"CNGD", QVariant(), false, kAll},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(QLatin1String(c.board), c.cp.toString()).arg(c.force).toStdString());
    TKelParams p;
    p.Put(QStringLiteral("SECBOARD"), QLatin1String(c.board));
    if (c.cp.isValid())
      p.Put(QStringLiteral("CPFIRMID"), c.cp);
    EnsureCounterPartyFirm(p, QStringLiteral("CPFIRMID"), c.force);
    EXPECT_EQ(p.AsString(QStringLiteral("CPFIRMID")), c.expected);
  }
}

// Guards the dialog choice and the base price a copied deal keeps.
TEST_F(MainDeals, DialogClassAndBasePrice)
{
  struct TCase
  {
    char type;
    qint64 methods;
    bool dual;
    const char* cls;
  };
  const TCase cases[] = {{'C', 4, false, "TdlgTransNegdeal"},
                         {'W', 4, false, "TdlgTransNegdealSwap"},
                         {'C', 0x40004, true, "TdlgDualNegdeal"},
                         {'W', 4, true, "TdlgDualNegdealSwap"},
                         {'?', 4, false, ""},
                         {'C', 3, false, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cls);
    EXPECT_EQ(TfmMain::GetNegdealDialogClass(QLatin1Char(c.type), c.methods, c.dual), QLatin1String(c.cls));
  }
  Start(QStringLiteral("ALPHA_TR1"));
  const std::pair<QVariant, bool> prices[] = {
      {91.6, true}, {91.5, false}, {QStringLiteral(""), false}};  // the security's own is 91.5
  for (const auto& [price, kept] : prices) {
    SCOPED_TRACE(price.toString().toStdString());
    TKelParams p;
    p.Put(QStringLiteral("SECBOARD"), QStringLiteral("CNGD"));
    p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
    p.Put(QStringLiteral("BASEPRICE"), price);
    w->PrepareBasePrice(p);
    EXPECT_EQ(p.Exists(QStringLiteral("BASEPRICE")), kept);
  }
}

// Guards the packet of marked rows: above 99 the user is asked, and the 99 lowest deal numbers go in one packet.
TEST_F(MainDeals, HundredMarkedDealsAskAndSendTheLowestInOnePacket)
{
  Start(QStringLiteral("ALPHA_TR1"));
  QList<qlonglong> numbers = EnterDeals(100);
  TfrBaseBrowse* b = OpenSentAndMarkAll();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->MarkedRows().size(), 100);
  prompts.Answer(mrYes);  // take the first 99
  prompts.Answer(mrYes);  // confirm
  session.ClearRecords();
  w->FindAction(QStringLiteral("NegdealWdPkt"))->ExecuteAction(b);
  session.Settle();
  ASSERT_GE(prompts.Prompts().size(), 1);
  EXPECT_EQ(prompts.Prompts()[0].Buttons, (QList<int>{mrYes, mrNo}));
  EXPECT_EQ(prompts.Prompts()[0].DefaultButton, mrNo);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(SentNumbers(QStringLiteral("WD_NEGDEAL_PKT")), numbers.mid(0, 99));
  EXPECT_TRUE(SentNumbers(QStringLiteral("WD_NEGDEAL_BY_NUMBER")).isEmpty());
}

// Guards the rejection of marked received deals: it asks as a rejection (not as a withdrawal) and sends the
// packet as received deals.
TEST_F(MainDeals, MarkedReceivedDealsAreRejectedAsSuch)
{
  QList<qlonglong> numbers;
  TfrBaseBrowse* b = nullptr;
  ASSERT_NO_FATAL_FAILURE(MarkThreeReceivedDeals(numbers, b));
  prompts.Answer(mrYes);
  session.ClearRecords();
  w->FindAction(QStringLiteral("NegdealRejectPkt"))->ExecuteAction(b);
  session.Settle();
  ASSERT_EQ(prompts.Prompts().size(), 1);
  const TPromptRecord& asked = prompts.Prompts()[0];
  EXPECT_TRUE((asked.Text + asked.Caption + asked.Detail).contains(QStringLiteral("reject 3 negdeals")))
      << (asked.Text + "|" + asked.Caption).toStdString();
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(SentNumbers(QStringLiteral("WD_NEGDEAL_PKT")), numbers);
  ASSERT_EQ(session.Sent.size(), 1);
  EXPECT_EQ(session.Sent[0].Params.value(QStringLiteral("SENTRECV")).toString(), QStringLiteral("R"));
  const TKelTable* deals = session.Store().FindTable(QStringLiteral("NEGDEALS"));
  for (qlonglong no : numbers) {
    EXPECT_EQ(deals->FindKey({no}).AsString(QStringLiteral("STATUS")), QStringLiteral("W"));
  }
}

// A demo market whose trading system takes no packet withdrawal of deals.
struct MainDealsNoPacket : MainDeals
{
  MainDealsNoPacket()
      : MainDeals([](tradesim::Market& m) {
          m.transactions.erase(std::remove_if(m.transactions.begin(), m.transactions.end(),
                                              [](const tradesim::TransactionDesc& t) {
                                                return t.name == QLatin1String("WD_NEGDEAL_PKT");
                                              }),
                               m.transactions.end());
        })
  {
  }
};

// Guards the one-by-one withdrawal: a market-wide withdrawer is asked above 32 and sends the 32 lowest numbers;
// anybody else sends every marked deal without a question.
void RunOneByOne(MainDeals& t, bool member)
{
  // The exchange's administrators withdraw every firm's deals (the roles resource's "WdAllTeOrders").
  t.Start(member ? QStringLiteral("ADMIN") : QStringLiteral("ALPHA_TR1"));
  ASSERT_EQ(AccessManager().MemberOf(QStringLiteral("WdAllTeOrders")), member);
  QList<qlonglong> numbers = t.EnterDeals(40);
  TfrBaseBrowse* b = t.OpenSentAndMarkAll(member ? QStringLiteral("Negdeals") : QStringLiteral("SentNegdeals"));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->MarkedRows().size(), 40);
  t.prompts.Clear();
  if (member)
    t.prompts.Answer(mrYes);
  t.prompts.Answer(mrYes);  // confirm
  t.session.ClearRecords();
  t.w->FindAction(QStringLiteral("NegdealWdPkt"))->ExecuteAction(b);
  t.session.Settle();
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(t.SentNumbers(QStringLiteral("WD_NEGDEAL_BY_NUMBER")), member ? numbers.mid(0, 32) : numbers);
  const bool asked = std::any_of(t.prompts.Prompts().begin(), t.prompts.Prompts().end(), [](const TPromptRecord& r) {
    return r.Buttons == QList<int>{mrYes, mrNo} && r.DefaultButton == mrNo;
  });
  EXPECT_EQ(asked, member);
}

TEST_F(MainDealsNoPacket, FortyMarkedDealsOfAMarketWideWithdrawer) { RunOneByOne(*this, true); }

TEST_F(MainDealsNoPacket, FortyMarkedDealsOfATrader) { RunOneByOne(*this, false); }

// Guards the one-by-one rejection of marked received deals: asked as a rejection, each deal sent as a received one,
// and the batch's summary shown once at the end.
TEST_F(MainDealsNoPacket, MarkedReceivedDealsAreRejectedOneByOneWithASummary)
{
  QList<qlonglong> numbers;
  TfrBaseBrowse* b = nullptr;
  ASSERT_NO_FATAL_FAILURE(MarkThreeReceivedDeals(numbers, b));
  prompts.Answer(mrYes);  // confirm
  prompts.Answer(mrOk);   // the summary
  session.ClearRecords();
  w->FindAction(QStringLiteral("NegdealRejectPkt"))->ExecuteAction(b);
  session.Settle();
  ASSERT_EQ(prompts.Prompts().size(), 2);
  const TPromptRecord& asked = prompts.Prompts()[0];
  EXPECT_TRUE((asked.Text + asked.Caption + asked.Detail).contains(QStringLiteral("reject 3 negdeals")))
      << (asked.Text + "|" + asked.Caption).toStdString();
  EXPECT_EQ(prompts.Prompts()[1].Text, QStringLiteral("3 transactions completed."));
  EXPECT_EQ(prompts.Prompts()[1].DlgType, mtInformation);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(SentNumbers(QStringLiteral("WD_NEGDEAL_BY_NUMBER")), numbers);
  for (const TTestSession::TSent& sent : session.Sent) {
    EXPECT_EQ(sent.Params.value(QStringLiteral("SENTRECV")).toString(), QStringLiteral("R"));
  }
  const TKelTable* deals = session.Store().FindTable(QStringLiteral("NEGDEALS"));
  for (qlonglong no : numbers) {
    EXPECT_EQ(deals->FindKey({no}).AsString(QStringLiteral("STATUS")), QStringLiteral("W"));
  }
}

// Guards what stops the marked-rows withdrawal before anything is sent: no active deal among the marked rows (on
// both paths), and a market-wide withdrawer declining the question about too many rows.
TEST(MainDealsStops, NothingIsSent)
{
  struct TCase
  {
    const char* name;
    bool packet;
    bool member;
    bool withdrawnFirst;
  };
  const TCase cases[] = {
      {"packet path, no active row", true, false, true},
      {"one by one, no active row", false, false, true},
      {"one by one, too many declined", false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto adjust = [&](tradesim::Market& m) {
      if (c.packet)
        return;
      m.transactions.erase(
          std::remove_if(m.transactions.begin(), m.transactions.end(),
                         [](const tradesim::TransactionDesc& t) { return t.name == QLatin1String("WD_NEGDEAL_PKT"); }),
          m.transactions.end());
    };
    struct TRun : MainDeals
    {
      explicit TRun(std::function<void(tradesim::Market&)> a) : MainDeals(std::move(a)) {}
      void TestBody() override {}
    } t(adjust);
    t.Start(c.member ? QStringLiteral("ADMIN") : QStringLiteral("ALPHA_TR1"));
    const QList<qlonglong> numbers = t.EnterDeals(c.member ? 33 : 2);
    if (c.withdrawnFirst) {
      for (qlonglong no : numbers) {
        TKelParams wd;
        wd.Put(QStringLiteral("DEALNO"), no);
        ASSERT_TRUE(t.session.ExecuteAndSettle(QStringLiteral("WD_NEGDEAL_BY_NUMBER"), wd)->Success());
      }
    }
    TfrBaseBrowse* b = t.OpenSentAndMarkAll(c.member ? QStringLiteral("Negdeals") : QStringLiteral("SentNegdeals"));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->MarkedRows().size(), numbers.size());
    t.prompts.Clear();
    t.prompts.Answer(c.member ? mrNo : mrClose);
    t.session.ClearRecords();
    t.w->FindAction(QStringLiteral("NegdealWdPkt"))->ExecuteAction(b);
    t.session.Settle();
    ASSERT_EQ(t.prompts.Prompts().size(), 1);
    EXPECT_EQ(t.prompts.Prompts()[0].Buttons, c.member ? (QList<int>{mrYes, mrNo}) : (QList<int>{mrClose}));
    if (!c.member) {
      EXPECT_EQ(t.prompts.Prompts()[0].Text, TranslateConst(QStringLiteral("EmptyWdOrdersPkt")));
    }
    EXPECT_TRUE(t.session.Sent.isEmpty()) << t.session.Sent.size();
    t.TearDown();
  }
}

}  // namespace
