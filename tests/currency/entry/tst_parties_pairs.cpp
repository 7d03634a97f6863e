#include "cuNegdealDialog.h"
#include "cuOrderDialog.h"
#include "cuOrderSwapDialog.h"
#include "cuPriceLimitDialog.h"
#include "cuSettings.h"
#include "cuTransElemCpUserAliasFrame.h"
#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemIDSwitcherFrame.h"
#include "cuTransElemMemberFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "entryDialogs.h"
#include "krActions.h"
#include "krDefaultAccount.h"
#include "krFrameworkServices.h"
#include "krMarketRows.h"
#include "krScreenshot.h"
#include "krSettings.h"
#include "krTestPackage.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyBaseFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "mainWindowFixture.h"
#include "qwLookup.h"
#include "tradesim/tsMarket.h"
#include "tradesim/tsTypes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The demo market where Alpha Bank has three special users (ALPHA_ZZZ, a clearing user with the largest id;
// ALPHA_SPEC and ALPHA_SPEC2, trading users), and where a security has settle codes of its own (TOD and TOM of
// USD000UTSTOM on CNGD), and the swap USD000TODTOM of XOMB steps by 0.0005.
void Adjust(tradesim::Market& m)
{
  AddMarketRow(m, "USERS",
               {{"USERID", "ALPHA_ZZZ"},
                {"USERNAME", "Alpha clearing user"},
                {"FIRMID", "MB0001"},
                {"USERTYPE", "33554432"},
                {"STATUS", "A"}});
  AddMarketRow(m, "USERS",
               {{"USERID", "ALPHA_SPEC2"},
                {"USERNAME", "Alpha special user 2"},
                {"FIRMID", "MB0001"},
                {"USERTYPE", "2097152"},
                {"STATUS", "A"}});
  for (tradesim::Table& t : m.tables)
    if (t.desc().name == QLatin1String("SEC_SETTLECODE")) {
      tradesim::TableDesc d = t.desc();
      d.fields[d.indexOf(QStringLiteral("SETTLECODE"))].key = true;
      tradesim::Table keyed(d);
      for (const tradesim::Row& r : t.rows())
        keyed.insert(r);
      t = keyed;
    }
  AddMarketRow(
      m, "SEC_SETTLECODE",
      {{"SECBOARD", "CNGD"}, {"SECCODE", "USD000UTSTOM"}, {"SETTLECODE", "TOD"}, {"SETTLEDATE1", "2024-03-15"}});
  // A swap whose step is coarser than its decimals.
  for (tradesim::Table& t : m.tables)
    if (t.desc().name == QLatin1String("SECURITIES"))
      for (int i = 0; i < t.size(); ++i) {
        tradesim::Row r = *t.row(i);
        if (r[t.desc().indexOf(QStringLiteral("SECBOARD"))].toString() == QLatin1String("XOMB") &&
            r[t.desc().indexOf(QStringLiteral("SECCODE"))].toString() == QLatin1String("USD000TODTOM")) {
          r[t.desc().indexOf(QStringLiteral("MINSTEP"))] = 0.0005;
          t.replace(i, r);
        }
      }
}

struct PartiesAndPairs : TMainWindowTest
{
  PartiesAndPairs() : TMainWindowTest(Adjust) {}
  void Start(const QString& user)
  {
    TMainWindowTest::Start(user);
    if (HasFatalFailure())
      return;
    for (const char* t : {"BOARDS", "SECURITIES", "FIRMS", "USERS", "TRDACC"})
      session.Manager().LoadTableAndRefresh(QLatin1String(t));
    ASSERT_TRUE(session.Settle());
  }
  void TearDown() override
  {
    CloseDialogs();
    TfrmTransElemMember::AllowMemberRepeating = false;
    w->FirmFilter().Active = false;
    w->FirmFilter().Param.SetValue(QVariant());
    TMainWindowTest::TearDown();
  }
  void Idle()
  {
    session.Settle();
    TIdleService::Instance().Tick();
    QApplication::processEvents();
  }
  template <class T> T* Show(const char* cls, const QString& params, int mode = dmNew)
  {
    w->ShowDialog(QLatin1String(cls), StrToKelParams(params), mode);
    Idle();
    return OpenDialog<T>();
  }
  static QStringList Keys(TKelLookupCombo* c)
  {
    QStringList keys;
    if (TKelView* v = c->ListSource())
      for (int i = 0; i < v->Count(); ++i)
        keys << v->Record(i).AsString(c->KeyField());
    return keys;
  }
};

// ---- Member frames -------------------------------------------------------------------------------------------

// Guards the member's user cut to a width the firm list had before the dialog was laid out ("B... (BETA_SPEC)"):
// shown, the user's name and id are whole where the firm list is wide enough for them.
TEST_F(PartiesAndPairs, MemberUserIsCutOnlyToTheFirmListsRealWidth)
{
  Start(QStringLiteral("ADMIN"));
  auto* d = Show<TdlgTransOrder>("TdlgTransOrder", QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B"));
  ASSERT_NE(d, nullptr);
  TfrmTransElemMember* m = d->OrderFrames().frmMember;
  ASSERT_NE(m, nullptr);
  m->lcFirm()->SetKeyValue(QStringLiteral("MB0002"));
  Idle();
  ASSERT_EQ(m->UserID(), QStringLiteral("BETA_SPEC"));
  const QString whole = QStringLiteral("Beta clearing user (BETA_SPEC)");
  const QFontMetrics fm(m->txUser()->font());
  ASSERT_GT(m->lcFirm()->width(), fm.horizontalAdvance(whole));
  EXPECT_EQ(m->txUser()->text(), whole);
}

// Guards the member's user: the firm's preferred user (the clearing user, the administrator's preferred type
// of the highest mode, before smaller ids),
// the "User:" link only where the firm has several users, and a user chosen in the list switching the firm
// without being replaced.
TEST_F(PartiesAndPairs, MemberTakesThePreferredUserAndOffersTheOthersThroughTheLink)
{
  Start(QStringLiteral("ADMIN"));
  auto* d = Show<TdlgTransOrder>("TdlgTransOrder", QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B"));
  ASSERT_NE(d, nullptr);
  TfrmTransElemMember* m = d->OrderFrames().frmMember;
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->isVisible());
  const struct
  {
    const char* firm;
    const char* user;
    bool link;
  } cases[] = {{"MB0001", "ALPHA_ZZZ", true}, {"MB0002", "BETA_SPEC", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firm);
    m->lcFirm()->SetKeyValue(QLatin1String(c.firm));
    Idle();
    EXPECT_EQ(m->UserID(), QLatin1String(c.user));
    EXPECT_TRUE(m->txUser()->text().endsWith(QStringLiteral("(%1)").arg(QLatin1String(c.user))))
        << m->txUser()->text().toStdString();
    EXPECT_EQ(m->UserLabel()->font().underline(), c.link);
    EXPECT_FALSE(m->lcUser()->isVisible());
  }
  m->lcFirm()->SetKeyValue(QStringLiteral("MB0001"));
  Idle();
  m->UserClick();
  EXPECT_TRUE(m->lcUser()->isVisible());
  EXPECT_FALSE(m->UserLabel()->font().underline());
  EXPECT_EQ(m->lcUser()->RowCount(), 3);
  m->lcUser()->SetKeyValue(QStringLiteral("ALPHA_SPEC2"));
  Idle();
  EXPECT_EQ(m->FirmID(), "MB0001");
  EXPECT_EQ(m->UserID(), "ALPHA_SPEC2");
  TKelParams p;
  m->GatherParams(p);
  EXPECT_EQ(p.AsString(QStringLiteral("USERFIRMID")), "ALPHA_SPEC2");
}

// Guards the accept of a deal for a firm whose users may not accept it: the dialog does not open and says why;
// with the firm's user it opens.
TEST_F(PartiesAndPairs, AcceptWithoutTheFirmsUserDoesNotOpen)
{
  Start(QStringLiteral("ADMIN"));
  const QString deal = QStringLiteral("SECBOARD=CNGD;SECCODE=USD000UTSTOM;BUYSELL=B;PRICE=91.5;QUANTITY=1;"
                                      "DEALNO=5;FIRMID=MB0002;CPFIRMID=MB0001");
  prompts.Clear();
  EXPECT_FALSE(w->ShowDialog(QStringLiteral("TdlgTransNegdeal"), StrToKelParams(deal), dmAccept));
  Idle();
  EXPECT_EQ(OpenDialog<TdlgTransNegdeal>(), nullptr);
  ASSERT_EQ(prompts.Prompts().size(), 1);
  EXPECT_EQ(prompts.Prompts().first().Text, "Negdeal can not be accepted");
  EXPECT_TRUE(prompts.Prompts().first().Detail.startsWith(QStringLiteral("Perhaps, the corresponding firm")));

  prompts.Clear();
  auto* d = Show<TdlgTransNegdeal>("TdlgTransNegdeal", deal + QStringLiteral(";USERFIRMID=ALPHA_SPEC"), dmAccept);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(prompts.Prompts().size(), 0);
  EXPECT_EQ(d->DealFrames().frmMember->FirmID(), "MB0001");
  EXPECT_FALSE(d->DealFrames().frmMember->lcFirm()->isEnabled());
}

// The dialog accepting a counterparty's deal is named for accepting, a new deal for entering.
TEST_F(PartiesAndPairs, AcceptingDialogIsNamedForAccepting)
{
  Start(QStringLiteral("ADMIN"));
  const QString deal = QStringLiteral("SECBOARD=CNGD;SECCODE=USD000UTSTOM;BUYSELL=B;PRICE=91.5;QUANTITY=1;"
                                      "DEALNO=5;FIRMID=MB0002;CPFIRMID=MB0001;USERFIRMID=ALPHA_SPEC");
  auto* accept = Show<TdlgTransNegdeal>("TdlgTransNegdeal", deal, dmAccept);
  ASSERT_NE(accept, nullptr);
  EXPECT_EQ(accept->windowTitle(), "Accept Negdeal");
  accept->close();
  Idle();
  auto* entry =
      Show<TdlgTransNegdeal>("TdlgTransNegdeal", QStringLiteral("SECBOARD=CNGD;SECCODE=USD000UTSTOM;BUYSELL=B"));
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->windowTitle().startsWith(QStringLiteral("Enter"))) << entry->windowTitle().toStdString();
}

// Guards a copy of an earlier entry: its member comes back only where the firm filter names that firm or
// liquidation netting repeats entries; an entry that is no copy keeps its member.
TEST_F(PartiesAndPairs, CopyNamesItsMemberOnlyWhereAsked)
{
  Start(QStringLiteral("ADMIN"));
  const struct
  {
    const char* name;
    bool copy;
    const char* filter;  // firm filter's firm, nullptr: off
    bool repeating;
    const char* member;  // expected firm, "" none
  } cases[] = {
      {"not a copy", false, nullptr, false, "MB0001"},
      {"copy", true, nullptr, false, ""},
      {"copy, filter on the firm", true, "MB0001", false, "MB0001"},
      {"copy, filter on another firm", true, "MB0002", false, ""},
      {"copy in liquidation netting", true, nullptr, true, "MB0001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w->FirmFilter().Active = c.filter != nullptr;
    w->FirmFilter().Param.SetValue(c.filter ? QVariant(QLatin1String(c.filter)) : QVariant());
    TfrmTransElemMember::AllowMemberRepeating = c.repeating;
    QString params = QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;USERFIRMID=ALPHA_SPEC");
    if (c.copy)
      params += QStringLiteral(";%1=1").arg(QLatin1String(kRepeatEntryParam));
    auto* d = Show<TdlgTransOrder>("TdlgTransOrder", params);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->OrderFrames().frmMember->FirmID(), QLatin1String(c.member));
    EXPECT_EQ(d->OrderFrames().frmMember->UserID().isEmpty(), !*c.member);
    CloseDialogs();
  }
}

// Guards the firm list of the member frame: columns and order from the profile's FirmsByName, rebuilt when the
// options change while the dialog is open, keeping the chosen member.
TEST_F(PartiesAndPairs, MemberFirmsFollowTheProfilesOptions)
{
  Start(QStringLiteral("ADMIN"));
  TCXProfile* profile = Settings()->GetProfile();
  ASSERT_NE(profile, nullptr);
  profile->SetFirmsByName(false);
  auto* d = Show<TdlgTransOrder>("TdlgTransOrder", QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B"));
  ASSERT_NE(d, nullptr);
  TfrmTransElemMember* m = d->OrderFrames().frmMember;
  m->lcFirm()->SetKeyValue(QStringLiteral("MB0002"));
  Idle();
  const struct
  {
    bool byName;
    const char* fields;
  } cases[] = {{false, "FIRMID;FIRMNAME"}, {true, "FIRMNAME;FIRMID"}, {false, "FIRMID;FIRMNAME"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byName ? "by name" : "by id");
    profile->SetFirmsByName(c.byName);
    w->OptionsChanged(w);
    Idle();
    EXPECT_EQ(m->lcFirm()->ListFields(), QLatin1String(c.fields));
    QStringList shown;
    TKelView* v = m->lcFirm()->ListSource();
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < v->Count(); ++i)
      shown << v->Record(i).AsString(c.byName ? QStringLiteral("FIRMNAME") : QStringLiteral("FIRMID"));
    QStringList sorted = shown;
    sorted.sort();
    EXPECT_EQ(shown, sorted);
    EXPECT_GE(shown.size(), 2);
    EXPECT_EQ(m->FirmID(), "MB0002");
    EXPECT_EQ(m->UserID(), "BETA_SPEC");
  }
  profile->SetFirmsByName(false);
}

// Guards the member <-> counterparty link: offered in a new deal only, enabled once both firms are chosen, and
// exchanging them.
TEST_F(PartiesAndPairs, SwitcherExchangesMemberAndCounterparty)
{
  Start(QStringLiteral("ADMIN"));
  auto* d = Show<TdlgTransNegdeal>("TdlgTransNegdeal", QStringLiteral("SECBOARD=CNGD;SECCODE=USD000UTSTOM;BUYSELL=B"));
  ASSERT_NE(d, nullptr);
  TfrmTransElemIDSwitcher* s = d->IDSwitcherFrame();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->isVisible());
  d->CpFirmFrame()->SetFirmID(QString());
  Idle();
  EXPECT_FALSE(s->SwitchID()->isEnabled());
  d->DealFrames().frmMember->lcFirm()->SetKeyValue(QStringLiteral("MB0001"));
  d->CpFirmFrame()->SetFirmID(QStringLiteral("MB0002"));
  Idle();
  ASSERT_TRUE(s->SwitchID()->isEnabled());
  s->Switch();
  Idle();
  EXPECT_EQ(d->DealFrames().frmMember->FirmID(), "MB0002");
  EXPECT_EQ(d->CpFirmFrame()->FirmID(), "MB0001");
  CloseDialogs();

  auto* edit = Show<TdlgTransNegdeal>(
      "TdlgTransNegdeal", QStringLiteral("SECBOARD=CNGD;SECCODE=USD000UTSTOM;BUYSELL=B;USERFIRMID=ALPHA_SPEC"), dmEdit);
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->IDSwitcherFrame()->isVisible());
  EXPECT_FALSE(edit->DealFrames().frmMember->lcFirm()->isEnabled());
}

// Guards the counterparty a user cannot choose: a trader finds the central counterparty on the over-the-counter
// boards, the central bank on its auction boards ("*ЦБ" where the auction has no central counterparty); on the
// ordinary deal board his own choice. The central bank's own dealer and an administrator choose freely there.
struct CounterpartyForcing : PartiesAndPairs, ::testing::WithParamInterface<const char*>
{
};

TEST_P(CounterpartyForcing, FollowsTheBoardForTradersOnly)
{
  const QString user = QLatin1String(GetParam());
  Start(user);
  const bool trader = user == QLatin1String("ALPHA_TR1");
  const bool admin = user == QLatin1String("ADMIN");
  const struct
  {
    const char* board;
    const char* code;
    const char* forced;  // for a trader of a member; nullptr: free
    bool bankToo;        // the central bank's dealer is forced as well
  } cases[] = {
      {"OTCT", "USDRUB_OTC", "WPL000100000", true}, {"OTCF", "EURUSD_SPT", "WPL000100000", true},
      {"ACBT", "CNYRUB_TOM", "*ЦБ", false},         {"AUCB", "USD000UTSTOM", "QF0000200000", false},
      {"CNGD", "USD000UTSTOM", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board);
    auto* d = Show<TdlgTransNegdeal>(
        "TdlgTransNegdeal",
        QStringLiteral("SECBOARD=%1;SECCODE=%2;BUYSELL=B").arg(QLatin1String(c.board), QLatin1String(c.code)));
    ASSERT_NE(d, nullptr);
    TfrmTransElemCuFirm* cp = d->CpFirmFrame();
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(d->DealFrames().frmMember->isVisible(), admin);
    const bool forced = c.forced && !admin && (trader || c.bankToo);
    if (forced) {
      EXPECT_EQ(cp->FirmID(), QString::fromUtf8(c.forced));
      EXPECT_FALSE(cp->lcCpFirm()->isEnabled());
    } else {
      EXPECT_TRUE(cp->lcCpFirm()->isEnabled());
      EXPECT_GT(cp->lcCpFirm()->RowCount(), 1);
    }
    CloseDialogs();
  }
}

INSTANTIATE_TEST_SUITE_P(Users, CounterpartyForcing, ::testing::Values("ALPHA_TR1", "CB_TRADER", "ADMIN"));

// ---- The security frame in pair mode ------------------------------------------------------------------------

struct PairMode : PartiesAndPairs
{
  TdlgTransOrder* d = nullptr;
  QPointer<TfrmTransElemSecC> sec;
  // The mode is kept per dialog in the profile: the next test starts from the list again.
  void TearDown() override
  {
    if (sec)
      sec->SetSecuritySelectionMode(ssmSecurityList);
    PartiesAndPairs::TearDown();
  }
  void Open(const QString& params = QString())
  {
    d = Show<TdlgTransOrder>("TdlgTransOrder", params);
    ASSERT_NE(d, nullptr);
    sec = d->OrderFrames().frmSec;
    ASSERT_NE(sec, nullptr);
    ASSERT_TRUE(sec->ToggleMode()->isVisibleTo(sec));
    sec->SetSecuritySelectionMode(ssmCurrencyPair);
    Idle();
  }
};

// Guards choosing the pair before the board: with no board every board's pairs are offered, the chosen pair
// leaves only the boards where it trades, and leaving the pair lookup picks the board where that is one.
TEST_F(PairMode, PairBeforeTheBoardRestrictsTheBoards)
{
  Start(QStringLiteral("ALPHA_TR1"));
  Open();
  const struct
  {
    const char* pair;
    QStringList boards;
    const char* assigned;  // "" none
  } cases[] = {
      {"CNY/RUB", {"CETS"}, "CETS"},
      {"USD/RUB", {"CETS", "FIXS", "WAPS", "XOMB"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pair);
    sec->lcBoard()->ClearSelection();
    sec->lcPair()->ClearSelection();
    Idle();
    EXPECT_EQ(sec->SelectionMode(), sbmSecurityFirst);
    EXPECT_TRUE(sec->lcPair()->isEnabled());
    ASSERT_TRUE(Keys(sec->lcPair()).contains(QLatin1String(c.pair))) << Keys(sec->lcPair()).join(',').toStdString();
    sec->lcPair()->SetKeyValue(QLatin1String(c.pair));
    Idle();
    EXPECT_EQ(Keys(sec->lcBoard()), c.boards);
    emit sec->lcPair()->activated(sec->lcPair()->currentIndex());
    Idle();
    EXPECT_EQ(sec->Board(), QLatin1String(c.assigned));
    if (*c.assigned) {
      // A board chosen: its own securities again, the pair kept.
      EXPECT_EQ(sec->SelectionMode(), sbmBoardFirst);
      EXPECT_EQ(VarToStr(sec->lcPair()->KeyValue()), QLatin1String(c.pair));
    }
  }
  EXPECT_FALSE(SaveScreenshot(d, QStringLiteral("order-dialog-pair-mode")).isEmpty());
}

// Guards the pair lookup's enabled state: it needs the frame's lookups enabled and a choice to make.
TEST_F(PairMode, PairLookupNeedsTheFrameEnabled)
{
  Start(QStringLiteral("ALPHA_TR1"));
  Open(QStringLiteral("SECBOARD=CETS;SECCODE=USD000UTSTOM;BUYSELL=B"));
  ASSERT_GT(sec->lcPair()->RowCount(), 1);
  sec->UpdateEnabledState();
  EXPECT_TRUE(sec->lcPair()->isEnabled());
  sec->setEnabled(false);
  sec->UpdateEnabledState();
  EXPECT_FALSE(sec->lcPair()->isEnabled());
  sec->setEnabled(true);
  sec->SetValueMode(vmDisabled);
  sec->UpdateEnabledState();
  EXPECT_FALSE(sec->lcPair()->isEnabled());
  sec->SetValueMode(vmNormal);
}

// Guards the mode kept per dialog: closed in pair mode the dialog reopens in pair mode, closed in list mode it
// reopens with the security list.
TEST_F(PairMode, ModeSurvivesCloseAndReopen)
{
  Start(QStringLiteral("ALPHA_TR1"));
  Open();
  for (const TSecuritySelectionMode mode : {ssmCurrencyPair, ssmSecurityList, ssmCurrencyPair}) {
    SCOPED_TRACE(int(mode));
    sec->SetSecuritySelectionMode(mode);
    QPointer<TdlgTransOrder> closing(d);
    d->close();
    d = nullptr;
    Idle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete closing.data();  // a modal dialog is not deleted by its closing
    Idle();
    d = Show<TdlgTransOrder>("TdlgTransOrder", QString());
    ASSERT_NE(d, nullptr);
    sec = d->OrderFrames().frmSec;
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(sec->SelectionModeC(), mode);
    EXPECT_EQ(sec->lcPair()->isVisibleTo(sec), mode == ssmCurrencyPair);
  }
}

// Guards typing a pair: "/" completes the first currency as shown, a letter at the slash goes on with the
// second currency, and what matches nothing changes nothing.
TEST_F(PairMode, TypingCompletesTheFirstCurrency)
{
  Start(QStringLiteral("ALPHA_TR1"));
  Open(QStringLiteral("SECBOARD=CETS;SECCODE=USD000UTSTOM;BUYSELL=B"));
  const struct
  {
    const char* typed;
    const char* shown;
  } cases[] = {{"E/", "EUR/RUB"}, {"E/U", "EUR/USD"}, {"USDR", "USD/RUB"}, {"C/", "CNY/RUB"}, {"EQ", "EUR/RUB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);  // a new search
    sec->lcPair()->SetKeyValue(QStringLiteral("USD/RUB"));
    for (const char* k = c.typed; *k; ++k)
      QTest::keyClick(sec->lcPair(), *k);
    EXPECT_EQ(sec->lcPair()->currentText(), QLatin1String(c.shown));
  }
}

// Guards the price-limits button: it opens the limits of the chosen security.
TEST_F(PairMode, PriceFrameOpensThePriceLimits)
{
  Start(QStringLiteral("ALPHA_TR1"));
  auto* o = Show<TdlgTransOrder>("TdlgTransOrder", QStringLiteral("SECBOARD=CETS;SECCODE=USD000UTSTOM;BUYSELL=B"));
  ASSERT_NE(o, nullptr);
  TfrmTransElemPriceC* price = o->OrderFrames().frmPrice;
  ASSERT_TRUE(price->PriceLimits()->isVisible());
  ASSERT_TRUE(price->PriceLimits()->isEnabled());
  QString board, code;
  QTimer::singleShot(0, [&] {
    TTestPackage::WaitFor([] { return qobject_cast<TdlgPriceLimit*>(QApplication::activeModalWidget()) != nullptr; });
    if (auto* l = qobject_cast<TdlgPriceLimit*>(QApplication::activeModalWidget())) {
      board = l->findChild<QLineEdit*>(QStringLiteral("edSecBoard"))->text();
      code = l->findChild<QLineEdit*>(QStringLiteral("edSecCode"))->text();
      l->done(1);
    }
  });
  price->PriceLimits()->click();
  EXPECT_TRUE(board.endsWith(QStringLiteral("(CETS)"))) << board.toStdString();
  EXPECT_EQ(code, "USD000UTSTOM");
}

// ---- Prices and settle codes ----------------------------------------------------------------------------------

// Guards the price step: only swap orders refuse a price between steps (ordinary orders leave it to the trading
// system).
TEST_F(PartiesAndPairs, OnlySwapOrdersRefuseAPriceBetweenSteps)
{
  Start(QStringLiteral("ALPHA_TR1"));
  const struct
  {
    const char* dialog;
    const char* params;
    const char* price;
    bool refused;
  } cases[] = {
      {"TdlgTransOrder", "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B", "91.2510", false},
      {"TdlgTransOrder", "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B", "91.2500", false},
      {"TdlgTransOrderSwap", "SECBOARD=XOMB;SECCODE=USD000TODTOM;BUYSELL=B", "0.0002", true},
      {"TdlgTransOrderSwap", "SECBOARD=XOMB;SECCODE=USD000TODTOM;BUYSELL=B", "-0.0005", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dialog) + " " + c.price);
    w->ShowDialog(QLatin1String(c.dialog), StrToKelParams(QLatin1String(c.params)), dmNew);
    Idle();
    TdlgOrderEntry* d = OpenDialog<TdlgTransOrder>();
    if (!d)
      d = OpenDialog<TdlgTransOrderSwap>();
    ASSERT_NE(d, nullptr);
    TfrmTransElemPriceC* price = d->OrderFrames().frmPrice;
    price->Editor()->setText(QLatin1String(c.price));
    Idle();
    EXPECT_EQ(!price->Refusal().isEmpty(), c.refused) << price->Refusal().toStdString();
    CloseDialogs();
  }
}

// Guards the price-limits dialog's settle codes: the security's own, as the market lists them per security
// (loaded on opening), the asked one chosen.
TEST_F(PartiesAndPairs, PriceLimitsListTheSecuritysSettleCodes)
{
  Start(QStringLiteral("ALPHA_TR1"));
  const struct
  {
    const char* board;
    const char* code;
    const char* asked;
    QStringList listed;
  } cases[] = {
      {"CNGD", "USD000UTSTOM", "TOM", {"TOD", "TOM"}},
      {"CETS", "USD000UTSTOM", "TOM", {"TOM"}},
      {"CETS", "USD000TODTOM", "TODTOM", {"TODTOM"}},
      {"XOMB", "USD000000TOD", "TOD", {"TOD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.board) + " " + c.code);
    std::unique_ptr<TdlgPriceLimit> d(
        TdlgPriceLimit::Prepare(QLatin1String(c.board), QLatin1String(c.code), QLatin1String(c.asked)));
    EXPECT_TRUE(TTestPackage::WaitFor([&] { return d->lcSettleCode->RowCount() == c.listed.size(); }, 10000));
    EXPECT_EQ(Keys(d->lcSettleCode), c.listed);
    EXPECT_EQ(VarToStr(d->lcSettleCode->KeyValue()), QLatin1String(c.asked));
  }
}

}  // namespace
