// The sponsored-access limits editor on the terminal's main window and the demo
// market: what each user may edit, the owner's rows loaded into the working
// copies, the batch a change builds, a batch the market refuses halfway, the
// revert, cancel and close questions, a hidden page's strip built when shown,
// and the editor opened by its key on a users row.

#include "mainWindowFixture.h"

#include "krGridEditFrame.h"
#include "krSMALimitsDialog.h"
#include "krSMALimitsModule.h"
#include "krScreenshot.h"
#include "krTransElemBoardFrame.h"
#include "krTransElemEditFrame.h"
#include "krTransElemIdFrame.h"
#include "krTransElemSec.h"
#include "krTransElemSecFrame.h"
#include "krTranslateConst.h"
#include "qwKelGrid.h"
#include "qwLookup.h"
#include "qwNumberEdit.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

namespace {

using E = TdlgTransSMALimits;

struct SmaLimits : TMainWindowTest
{
  void TearDown() override
  {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      delete d;
    TdlgTransSMALimits::ClearLastChoice();
    TMainWindowTest::TearDown();
  }
  TdlgTransSMALimits* OpenEditor(const char* user = "ALPHA_SACL")
  {
    TKelParams p;
    if (user)
      p.Put(QStringLiteral("USERID"), QLatin1String(user));
    EXPECT_TRUE(w->ShowDialog(QStringLiteral("TdlgTransSMALimits"), p, 0));
    session.Settle();
    return Newest();
  }
  static TdlgTransSMALimits* Newest()
  {
    const QList<TdlgBaseTransaction*> open = TdlgBaseTransaction::OpenDialogs();
    for (int i = int(open.size()) - 1; i >= 0; --i)
      if (auto* d = qobject_cast<TdlgTransSMALimits*>(open[i]); d && d->isVisible())
        return d;
    return nullptr;
  }
  static int Rows(TdlgTransSMALimits* d, E::TLimitElem e)
  {
    TKelTable* t = d->WorkingCopy(e);
    return t ? t->RecordCount() : -1;
  }
  // The working-copy row whose column holds the value.
  static TKelRecord Row(TdlgTransSMALimits* d, E::TLimitElem e, const char* column, const char* value)
  {
    TKelTable* t = d->WorkingCopy(e);
    TKelRecord found;
    if (t)
      t->ForEachRow([&](const TKelRecord& r) {
        if (r.AsString(QLatin1String(column)) == QLatin1String(value))
          found = r;
      });
    return found;
  }
  static void Focus(TdlgTransSMALimits* d, E::TLimitElem e, const TKelRecord& row)
  {
    TKelGrid* g = d->Grid(e);
    g->setCurrentIndex(g->model()->index(g->GridModel()->RowOf(row.RowId()), 0));
  }
  static QLineEdit* Line(TdlgTransSMALimits* d, E::TLimitElem e, const char* column)
  {
    return qobject_cast<QLineEdit*>(d->Editor(e)->Editor(QLatin1String(column)));
  }
  static TKelLookupCombo* Combo(TdlgTransSMALimits* d, E::TLimitElem e, const char* column)
  {
    return qobject_cast<TKelLookupCombo*>(d->Editor(e)->Editor(QLatin1String(column)));
  }
  // The batch as "TRANSACTION key=value ..." lines over the names asked for.
  static QStringList Batch(TdlgTransSMALimits* d, const QStringList& fields)
  {
    QStringList names, out;
    QList<TKelParams> sets;
    d->BuildBatch(names, sets);
    for (int i = 0; i < names.size(); ++i) {
      QStringList parts{names[i]};
      for (const QString& f : fields)
        if (const TKelParam* p = sets[i].Find(f)) {
          QStringList values;
          for (const QVariant& v : p->Values())
            values << v.toString();
          parts << f + QLatin1Char('=') + values.join(QLatin1Char(','));
        }
      out << parts.join(QLatin1Char(' '));
    }
    return out;
  }
  QString SimValue(const char* table, const QVariantMap& match, const char* column)
  {
    const tradesim::Table* t = market.Server().table(QLatin1String(table));
    for (const tradesim::Row& r : t->rows()) {
      bool all = true;
      for (auto it = match.begin(); it != match.end(); ++it)
        all = all && r.value(t->desc().indexOf(it.key())).toString() == it.value().toString();
      if (all)
        return r.value(t->desc().indexOf(QLatin1String(column))).toString();
    }
    return QStringLiteral("<no row>");
  }
  static QVariantMap Sacl(std::initializer_list<std::pair<const char*, const char*>> more = {})
  {
    QVariantMap m{{QStringLiteral("FIRMID"), QStringLiteral("MB0001")},
                  {QStringLiteral("SMALIMITSOWNERTYPE"), QStringLiteral("U")},
                  {QStringLiteral("USERID"), QStringLiteral("ALPHA_SACL")}};
    for (const auto& [k, v] : more)
      m.insert(QLatin1String(k), QLatin1String(v));
    return m;
  }
};

}  // namespace

struct TRightsCase
{
  const char* user;
  bool readOnlyMode;
  bool clientsReadOnly, ordersReadOnly;
  bool firmChoice;  // the firm lookup and "SMA users" are the user's to change
};

struct SmaRights : SmaLimits, ::testing::WithParamInterface<TRightsCase>
{
};

TEST_P(SmaRights, AdministratorFlagHolderAndClient)
{
  const TRightsCase& c = GetParam();
  Start(QLatin1String(c.user));
  TKelContextAction* a = mdlSMALimits->FindAction(QStringLiteral("SMALimits"));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->IsAvailable());
  TdlgTransSMALimits* d = OpenEditor("ALPHA_SACL");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ReadOnlyMode(), c.readOnlyMode);
  EXPECT_EQ(d->ElementReadOnly(E::smaClients), c.clientsReadOnly);
  EXPECT_EQ(d->ElementReadOnly(E::smaOrders), c.ordersReadOnly);
  EXPECT_EQ(d->FirmFrame()->isEnabled(), c.firmChoice);
  EXPECT_EQ(d->OnlySMAUsers()->isVisibleTo(d), !c.readOnlyMode);
  EXPECT_FALSE(d->OkButton()->isVisibleTo(d));
  EXPECT_EQ(d->CurrentFirmID(), QStringLiteral("MB0001"));
  EXPECT_EQ(d->CurrentOwnerID(), QStringLiteral("ALPHA_SACL"));
  // Every element has the demo's rows; a read-only one shows them with its controls off.
  EXPECT_EQ(Rows(d, E::smaOrders), 3);
  EXPECT_EQ(Rows(d, E::smaClients), 1);
  EXPECT_EQ(d->OnOff(E::smaClients)->isEnabled(), !c.clientsReadOnly);
  EXPECT_EQ(d->Editor(E::smaClients)->isEnabled(), !c.clientsReadOnly);
  EXPECT_EQ(d->Editor(E::smaOrders)->isEnabled(), !c.ordersReadOnly);
  EXPECT_EQ(d->RestrictionOn()->isEnabled(), !c.readOnlyMode);
  EXPECT_EQ(d->UserFrame()->isEnabled(), !c.readOnlyMode);
  // The client's user names a group: the group choice is open to see it.
  EXPECT_TRUE(d->GroupsButton()->isEnabled());
  SaveScreenshot(d, QStringLiteral("sma-limits-%1").arg(QString::fromLatin1(c.user).toLower()));
}

INSTANTIATE_TEST_SUITE_P(Users, SmaRights,
                         ::testing::Values(TRightsCase{"ADMIN", false, false, false, true},
                                           TRightsCase{"ALPHA_ADMIN", false, true, false, false},
                                           TRightsCase{"ALPHA_SACL", true, true, true, false}),
                         [](const ::testing::TestParamInfo<TRightsCase>& p) { return std::string(p.param.user); });

TEST_F(SmaLimits, TheOwnersRowsFillTheWorkingCopiesAndSwitches)
{
  Start(QStringLiteral("ADMIN"));
  TdlgTransSMALimits* d = OpenEditor("ALPHA_SACL");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->LoadingCount(), 0);
  struct TCase
  {
    E::TLimitElem elem;
    int rows;
    bool on;
  } cases[] = {{E::smaOrders, 3, true},    {E::smaHoldings, 1, true},   {E::smaPositions, 2, true},
               {E::smaClients, 1, true},   {E::smaBoards, 2, true},     {E::smaSecs, 1, true},
               {E::smaSecBoards, 2, true}, {E::smaTrdaccBoard, 1, true}};
  for (const TCase& c : cases) {
    EXPECT_EQ(Rows(d, c.elem), c.rows) << c.elem;
    EXPECT_EQ(d->OnOff(c.elem)->isChecked(), c.on) << c.elem;
  }
  EXPECT_TRUE(d->WhiteList(E::smaBoards)->isChecked());
  EXPECT_TRUE(d->BlackList(E::smaSecs)->isChecked());
  EXPECT_TRUE(d->RestrictionOn()->isChecked());
  EXPECT_EQ(d->TransRateLimit()->text(), QStringLiteral("100"));
  EXPECT_TRUE(d->OnOff(E::smaOrders)->text().endsWith(QStringLiteral("(3/500)")));
  // Columns the transaction does not take are read-only: no editor.
  EXPECT_EQ(d->Editor(E::smaHoldings)->Editor(QStringLiteral("CURRENTPOS")), nullptr);
  EXPECT_NE(d->Editor(E::smaHoldings)->Editor(QStringLiteral("MAXBUY")), nullptr);
  // The order limit for every security reads " (all)".
  TKelGrid* g = d->Grid(E::smaOrders);
  const int col = g->GridModel()->ColumnOfField(QStringLiteral("SECCODE.TEXT"));
  ASSERT_GE(col, 0);
  const int line = g->GridModel()->RowOf(Row(d, E::smaOrders, "SECCODE", "").RowId());
  EXPECT_EQ(g->model()->index(line, col).data().toString(), TranslateConst(QStringLiteral("SMALimitAllSecurities")));
  // The group: only elements whose tables hold groups are listed, and its own rows are loaded.
  d->SetLimitOwner(E::loGroup);
  d->SetCurrentGroupID(QStringLiteral("SACLGRP"));
  session.Settle();
  EXPECT_EQ(Rows(d, E::smaOrders), 1);
  EXPECT_FALSE(d->OnOff(E::smaOrders)->isChecked());  // its one row is suspended
  EXPECT_EQ(Rows(d, E::smaBoards), 1);
  EXPECT_TRUE(d->BlackList(E::smaBoards)->isChecked());
  // A group without rows: empty copies, still loaded.
  d->SetCurrentGroupID(QStringLiteral("SACLGRP2"));
  session.Settle();
  EXPECT_EQ(Rows(d, E::smaOrders), 0);
  EXPECT_EQ(d->LoadingCount(), 0);
}

// A hidden page's strip gets its editors when the page is chosen, holding the row its grid shows.
TEST_F(SmaLimits, AHiddenPagesStripIsBuiltWhenShownWithItsRow)
{
  Start(QStringLiteral("ADMIN"));
  TdlgTransSMALimits* d = OpenEditor("ALPHA_SACL");
  ASSERT_TRUE(d);
  auto* strip = d->Pages()->findChild<TfrmGridEdit*>(QStringLiteral("HoldLimitsEditor"));
  ASSERT_TRUE(strip);
  EXPECT_TRUE(strip->EditorColumns().isEmpty());
  QListWidget* list = d->LimitsList();
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(Qt::UserRole).toInt() == E::smaHoldings)
      list->setCurrentRow(i);
  ASSERT_EQ(d->CurrentPage(), E::smaHoldings);
  auto* maxBuy = qobject_cast<QLineEdit*>(strip->Editor(QStringLiteral("MAXBUY")));
  ASSERT_TRUE(maxBuy);
  const TKelRecord shown =
      d->Grid(E::smaHoldings)->GridModel()->RecordAt(d->Grid(E::smaHoldings)->currentIndex().row());
  ASSERT_TRUE(shown.IsValid());
  EXPECT_EQ(maxBuy->text().remove(QLatin1Char(' ')), shown.AsString(QStringLiteral("MAXBUY")).remove(QLatin1Char(' ')));
}

// The switch of a page not shown yet counts the rows of its copy, as its grid would once shown, also when
// another owner's rows come in; chosen, the page shows them all with the first row current.
TEST_F(SmaLimits, PagesNotShownYetCountTheirRows)
{
  Start(QStringLiteral("ADMIN"));
  TdlgTransSMALimits* d = OpenEditor("ALPHA_SACL");
  ASSERT_TRUE(d);
  const auto counted = [&](E::TLimitElem e) {
    return d->OnOff(e)->text().endsWith(QStringLiteral("(%1/500)").arg(Rows(d, e)));
  };
  for (int e = E::smaHoldings; e < E::smaCount; ++e) {
    EXPECT_GT(Rows(d, E::TLimitElem(e)), 0) << e;
    EXPECT_TRUE(counted(E::TLimitElem(e))) << e << " " << d->OnOff(E::TLimitElem(e))->text().toStdString();
  }
  d->SetLimitOwner(E::loGroup);
  d->SetCurrentGroupID(QStringLiteral("SACLGRP"));
  session.Settle();
  ASSERT_EQ(Rows(d, E::smaBoards), 1);
  for (int e = E::smaHoldings; e < E::smaCount; ++e) {
    if (!d->WorkingCopy(E::TLimitElem(e)))
      continue;
    EXPECT_TRUE(counted(E::TLimitElem(e))) << e << " " << d->OnOff(E::TLimitElem(e))->text().toStdString();
  }
  d->SelectPage(E::smaBoards);
  TKelGrid* g = d->Grid(E::smaBoards);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->isVisible());
  EXPECT_EQ(g->model()->rowCount(), 1);
  EXPECT_EQ(g->currentIndex().row(), 0);
}

TEST_F(SmaLimits, ChangeListsAndListSetsFollowTheEdits)
{
  Start(QStringLiteral("ADMIN"));
  TdlgTransSMALimits* d = OpenEditor("ALPHA_SACL");
  ASSERT_TRUE(d);
  // Nothing changed: the general switches alone, so a save always sends something.
  EXPECT_EQ(Batch(d, {QStringLiteral("RESTRICTIONON"), QStringLiteral("TRATELIMIT")}),
            QStringList({QStringLiteral("SET_U_LIMIT_PARAMS RESTRICTIONON=Y TRATELIMIT=100")}));
  // An order limit edited through the strip, another deleted, one edited back to what it was.
  Focus(d, E::smaOrders, Row(d, E::smaOrders, "SECCODE", "USD000UTSTOM"));
  Line(d, E::smaOrders, "MAXQUANTITY")->setText(QStringLiteral("150"));
  d->Editor(E::smaOrders)->AddButton()->click();
  Focus(d, E::smaOrders, Row(d, E::smaOrders, "SECCODE", "EUR_RUB__TOM"));
  d->Editor(E::smaOrders)->DeleteButton()->click();
  Focus(d, E::smaOrders, Row(d, E::smaOrders, "SECCODE", ""));
  Line(d, E::smaOrders, "MAXQUANTITY")->setText(QStringLiteral("501"));
  d->Editor(E::smaOrders)->AddButton()->click();
  Line(d, E::smaOrders, "MAXQUANTITY")->setText(QStringLiteral("500"));
  d->Editor(E::smaOrders)->AddButton()->click();
  EXPECT_TRUE(d->Changes().contains(E::smaOrders));
  EXPECT_TRUE(d->ApplyButton()->isEnabled());
  EXPECT_FALSE(d->FirmFrame()->isEnabled());  // the owner is locked while changes are pending
  // The edited row is drawn bold.
  EXPECT_TRUE(TKelRowFlags::Flag(Row(d, E::smaOrders, "SECCODE", "USD000UTSTOM")) & E::kEditedMark);
  // The boards list turned black: one set, every board of the copy.
  d->BlackList(E::smaBoards)->click();
  // A column the transaction does not take changes nothing.
  TKelTable* holdings = d->WorkingCopy(E::smaHoldings);
  TKelRecord h = holdings->Edit(holdings->RowIds().first());
  h.SetValue(QStringLiteral("CURRENTPOS"), qlonglong(5));
  h.Post();
  d->Changed(E::smaHoldings);
  EXPECT_EQ(Batch(d, {QStringLiteral("SECCODE"), QStringLiteral("USERLIMITSTATUS"), QStringLiteral("MAXQUANTITY"),
                      QStringLiteral("SETMODE"), QStringLiteral("SECBOARD")}),
            QStringList({QStringLiteral("SET_U_ORDER_LIMIT SECCODE=EUR_RUB__TOM USERLIMITSTATUS=D MAXQUANTITY=50"),
                         QStringLiteral("SET_U_ORDER_LIMIT SECCODE=USD000UTSTOM USERLIMITSTATUS=A MAXQUANTITY=150"),
                         QStringLiteral("SET_U_BOARD_ACCESS SETMODE=B SECBOARD=CETS,CNGD")}));
  // Sent: the market holds what was sent; the copies are rebuilt from it.
  d->ApplyButton()->click();
  session.Settle();
  EXPECT_TRUE(d->Changes().isEmpty());
  EXPECT_EQ(SimValue("U_ORDER_LIMITS", Sacl({{"SECCODE", "USD000UTSTOM"}}), "MAXQUANTITY"), QStringLiteral("150"));
  EXPECT_EQ(SimValue("U_ORDER_LIMITS", Sacl({{"SECCODE", "EUR_RUB__TOM"}}), "MAXQUANTITY"), QStringLiteral("<no row>"));
  EXPECT_EQ(SimValue("USERS", {{QStringLiteral("USERID"), QStringLiteral("ALPHA_SACL")}}, "BOARDACCESSTYPE"),
            QStringLiteral("B"));
  EXPECT_EQ(Rows(d, E::smaOrders), 2);
  EXPECT_FALSE(TKelRowFlags::Flag(Row(d, E::smaOrders, "SECCODE", "USD000UTSTOM")) & E::kEditedMark);
  EXPECT_TRUE(d->isVisible());  // Apply keeps the dialog open
}

TEST_F(SmaLimits, ListsAskBeforeTheyAreEmptiedAndRowSwitchesSendEveryRow)
{
  Start(QStringLiteral("ADMIN"));
  TdlgTransSMALimits* d = OpenEditor("ALPHA_SACL");
  ASSERT_TRUE(d);
  // Turning off a list with rows asks; No keeps it.
  prompts.Answer(mrNo);
  d->OnOff(E::smaBoards)->click();
  EXPECT_TRUE(d->OnOff(E::smaBoards)->isChecked());
  EXPECT_FALSE(d->Changes().contains(E::smaBoards));
  prompts.Answer(mrYes);
  d->OnOff(E::smaBoards)->click();
  EXPECT_EQ(Rows(d, E::smaBoards), 0);
  EXPECT_TRUE(d->WhiteList(E::smaBoards)->isChecked());
  // A row element switched off: every row suspended.
  d->OnOff(E::smaPositions)->click();
  EXPECT_EQ(Batch(d, {QStringLiteral("CURRCODE"), QStringLiteral("USERLIMITSTATUS"), QStringLiteral("SETMODE")}),
            QStringList({QStringLiteral("SET_U_POSN_LIMIT CURRCODE=USD USERLIMITSTATUS=S"),
                         QStringLiteral("SET_U_BOARD_ACCESS SETMODE=D")}));
}

TEST_F(SmaLimits, ARefusedBatchKeepsWhatWasNotSaved)
{
  Start(QStringLiteral("ADMIN"));
  TdlgTransSMALimits* d = OpenEditor("ALPHA_SACL");
  ASSERT_TRUE(d);
  // 1: the general switches; 2: a good order limit; 3: one of a security the market does not know; then holdings.
  d->RestrictionOn()->click();
  Focus(d, E::smaOrders, Row(d, E::smaOrders, "SECCODE", "EUR_RUB__TOM"));
  Line(d, E::smaOrders, "MAXQUANTITY")->setText(QStringLiteral("60"));
  d->Editor(E::smaOrders)->AddButton()->click();
  {
    // Written as the strip writes a row, with a code no list offers.
    TKelTable* t = d->WorkingCopy(E::smaOrders);
    TKelRecord r = t->Append();
    for (const auto& [k, v] : Sacl({{"SECCODE", "NOSUCHSEC"}, {"USERLIMITSTATUS", "A"}}).toStdMap())
      r.SetValue(k, v);
    r.SetValue(QStringLiteral("MAXQUANTITY"), qlonglong(1));
    r.Post();
    TKelRowFlags::SetFlag(t->Record(r.RowId()), E::kEditedMark);
  }
  Focus(d, E::smaHoldings, Row(d, E::smaHoldings, "SECCODE", "USD000UTSTOM"));
  Line(d, E::smaHoldings, "MAXBUY")->setText(QStringLiteral("2000"));
  d->Editor(E::smaHoldings)->AddButton()->click();
  ASSERT_EQ(Batch(d, {QStringLiteral("SECCODE")}),
            QStringList({QStringLiteral("SET_U_LIMIT_PARAMS"), QStringLiteral("SET_U_ORDER_LIMIT SECCODE=EUR_RUB__TOM"),
                         QStringLiteral("SET_U_ORDER_LIMIT SECCODE=NOSUCHSEC"),
                         QStringLiteral("SET_U_HOLD_LIMIT SECCODE=USD000UTSTOM")}));
  prompts.Answer(mrOk);  // the refusal's message
  d->ApplyButton()->click();
  session.Settle();
  // Saved before the refusal: the general switch and the first order limit.
  EXPECT_EQ(SimValue("USERS", {{QStringLiteral("USERID"), QStringLiteral("ALPHA_SACL")}}, "RESTRICTIONON"),
            QStringLiteral("N"));
  EXPECT_EQ(SimValue("U_ORDER_LIMITS", Sacl({{"SECCODE", "EUR_RUB__TOM"}}), "MAXQUANTITY"), QStringLiteral("60"));
  // Not sent: the holdings.
  EXPECT_EQ(SimValue("U_HOLD_LIMITS", Sacl({{"SECCODE", "USD000UTSTOM"}}), "MAXBUY"), QStringLiteral("1000"));
  EXPECT_EQ(d->Changes(), QSet<E::TLimitElem>({E::smaOrders, E::smaHoldings}));
  // The failing page shows, its row focused; the edits stay.
  EXPECT_EQ(d->CurrentPage(), E::smaOrders);
  TKelGrid* g = d->Grid(E::smaOrders);
  EXPECT_EQ(g->GridModel()->RecordAt(g->currentIndex().row()).AsString(QStringLiteral("SECCODE")),
            QStringLiteral("NOSUCHSEC"));
  EXPECT_TRUE(d->LastResultText().contains(QStringLiteral("NOSUCHSEC")));
  // What is left: the refused row and the holdings.
  EXPECT_EQ(Batch(d, {QStringLiteral("SECCODE")}),
            QStringList({QStringLiteral("SET_U_ORDER_LIMIT SECCODE=NOSUCHSEC"),
                         QStringLiteral("SET_U_HOLD_LIMIT SECCODE=USD000UTSTOM")}));
}

TEST_F(SmaLimits, RevertCancelAndCloseAnswers)
{
  Start(QStringLiteral("ADMIN"));
  TdlgTransSMALimits* d = OpenEditor("ALPHA_SACL");
  ASSERT_TRUE(d);
  d->RestrictionOn()->click();
  ASSERT_TRUE(d->HasChanges());
  // Revert: No keeps, Yes reloads.
  prompts.Answer(mrNo);
  d->RevertButton()->click();
  EXPECT_TRUE(d->HasChanges());
  prompts.Answer(mrYes);
  d->RevertButton()->click();
  session.Settle();
  EXPECT_FALSE(d->HasChanges());
  EXPECT_TRUE(d->RestrictionOn()->isChecked());
  EXPECT_EQ(prompts.Prompts().last().Text, QStringLiteral("Revert restriction changes for user \"ALPHA_SACL\"?"));
  // A typed edit not yet added counts as a change; Cancel asks, and its Cancel stays.
  Focus(d, E::smaOrders, Row(d, E::smaOrders, "SECCODE", "USD000UTSTOM"));
  Line(d, E::smaOrders, "MAXQUANTITY")->setText(QStringLiteral("7"));
  EXPECT_TRUE(d->HasChanges());
  prompts.Answer(mrCancel);
  d->reject();
  EXPECT_TRUE(d->isVisible());
  // Closed while offline: still asked (discard or stay).
  session.Manager().Disconnect();
  session.Settle();
  prompts.Answer(mrCancel);
  d->close();
  EXPECT_TRUE(d->isVisible());
  // Asked though the session is gone (its rows with it, so the owner's name may be too).
  EXPECT_TRUE(prompts.Prompts().last().Text.startsWith(QStringLiteral("Save restriction changes for user")));
  prompts.Answer(mrNo);
  QPointer<TdlgTransSMALimits> gone(d);
  d->close();
  EXPECT_TRUE(!gone || !gone->isVisible());
  EXPECT_EQ(SimValue("U_ORDER_LIMITS", Sacl({{"SECCODE", "USD000UTSTOM"}}), "MAXQUANTITY"), QStringLiteral("100"));
}

TEST_F(SmaLimits, CtrlShiftLOnAUsersRowAddsARowThatComesBack)
{
  Start(QStringLiteral("ADMIN"));
  TfrBaseBrowse* users = Open("Users");
  ASSERT_TRUE(users);
  bool focused = false;
  for (int i = 0; i < users->View()->Count() && !focused; ++i)
    if (users->View()->Record(i).AsString(QStringLiteral("USERID")) == QLatin1String("ALPHA_SACL"))
      focused = users->SetFocusedHandle(users->Table()->Handle(users->View()->Record(i).RowId()));
  ASSERT_TRUE(focused);
  TKelContextAction* a = mdlSMALimits->FindAction(QStringLiteral("SMALimits"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+L")));
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QTest::keyClick(w, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  session.Settle();
  TdlgTransSMALimits* d = Newest();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->CurrentOwnerID(), QStringLiteral("ALPHA_SACL"));
  // A trading account's board restriction through the strip.
  d->SelectPage(E::smaTrdaccBoard);
  Combo(d, E::smaTrdaccBoard, "TRDACCID")->SetKeyValue(QStringLiteral("MB0001TA2"));
  Combo(d, E::smaTrdaccBoard, "SECBOARD")->SetKeyValue(QStringLiteral("CNGD"));
  ASSERT_TRUE(d->Editor(E::smaTrdaccBoard)->AddButton()->isEnabled());
  d->Editor(E::smaTrdaccBoard)->AddButton()->click();
  EXPECT_EQ(Rows(d, E::smaTrdaccBoard), 2);
  SaveScreenshot(d, QStringLiteral("sma-limits-added"));
  d->ApplyButton()->click();
  session.Settle();
  EXPECT_TRUE(d->Changes().isEmpty());
  d->close();
  session.Settle();
  ASSERT_FALSE(Newest());
  // Opened again: the row is the market's now.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QTest::keyClick(w, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  session.Settle();
  d = Newest();
  ASSERT_TRUE(d);
  EXPECT_EQ(Rows(d, E::smaTrdaccBoard), 2);
  EXPECT_TRUE(Row(d, E::smaTrdaccBoard, "TRDACCID", "MB0001TA2").IsValid());
  SaveScreenshot(d, QStringLiteral("sma-limits-reopened"));
}

TEST_F(SmaLimits, TheClientSeesItsOwnLimitsReadOnly)
{
  Start(QStringLiteral("ALPHA_SACL"));
  TdlgTransSMALimits* d = OpenEditor(nullptr);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->CurrentOwnerID(), QStringLiteral("ALPHA_SACL"));
  for (int e = E::smaOrders; e < E::smaCount; ++e) {
    EXPECT_FALSE(d->OnOff(E::TLimitElem(e))->isEnabled()) << e;
    EXPECT_FALSE(d->Editor(E::TLimitElem(e))->isEnabled()) << e;
  }
  EXPECT_FALSE(d->BlackList(E::smaBoards)->isEnabled());
  EXPECT_EQ(Rows(d, E::smaSecBoards), 2);
  SaveScreenshot(d, QStringLiteral("sma-limits-readonly"));
}
