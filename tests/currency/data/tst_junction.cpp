#include "cuSettings.h"
#include "cuUserFirmJunction.h"
#include "krDialogService.h"
#include "krTranslateConst.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Junction : ::testing::Test
{
  TKelStore store{QStringLiteral("junction")};
  TKelTable* users = nullptr;
  TKelTable* firms = nullptr;
  TScriptedDialogService prompts;
  TUserFirmJunction j;

  void SetUp() override
  {
    cuUserFirmJunction::Initialization();
    SetDialogService(&prompts);
    users = store.CreateTable(QStringLiteral("USERS"),
                              {{"USERID"}, {"USERNAME"}, {"FIRMID"}, {"USERTYPE", dtInteger}, {"STATUS"}},
                              {QStringLiteral("USERID")});
    firms = store.CreateTable(QStringLiteral("FIRMS"), {{"FIRMID"}, {"FIRMNAME"}, {"TYPE", dtInteger}, {"EXCHANGE"}},
                              {QStringLiteral("FIRMID")});
    firm("F1", "First", 2, "MX");
    firm("F2", "Second", 2, "MX");
    firm("F3", "Lonely", 4, "MX");
    firm("F4", "Abroad", 2, "OT");
    user("U20", "F1", 0, "A");
    user("U10", "F1", 0, "A");
    user("Z1", "F2", 0x2000000, "I");
    user("Y1", "F2", 0, "A");
    user("P1", "F4", 0x200000, "A");
    user("P2", "F4", 0x2000000, "A");
    user("P0", "F4", 0, "A");
  }
  void TearDown() override { SetDialogService(nullptr); }
  void user(const char* id, const char* firm, int type, const char* status)
  {
    TKelRecord r = users->Append();
    r.SetValue(0, id);
    r.SetValue(1, QStringLiteral("Name of %1").arg(id));
    r.SetValue(2, firm);
    r.SetValue(3, type);
    r.SetValue(4, status);
    r.Post();
  }
  void firm(const char* id, const char* name, int type, const char* exch)
  {
    TKelRecord r = firms->Append();
    r.SetValue(0, id);
    r.SetValue(1, name);
    r.SetValue(2, type);
    r.SetValue(3, exch);
    r.Post();
  }
  QStringList Ids(TKelView* v, int col = 0)
  {
    QStringList out;
    for (int i = 0; i < v->Count(); ++i)
      out << v->Record(i).AsString(col);
    return out;
  }
};

// Guards the preferred user: active before inactive, the preferred type
// masks next, the smaller user id last.
TEST_F(Junction, PreferredUserOfAFirm)
{
  j.SetStore(&store);
  EXPECT_EQ(j.UserOfFirm(QStringLiteral("F1"), false), QStringLiteral("U10"));
  EXPECT_EQ(j.UserOfFirm(QStringLiteral("F2"), false), QStringLiteral("Y1"));
  EXPECT_EQ(j.UserOfFirm(QStringLiteral("F4"), false), QStringLiteral("P0"));
  j.PrefUserType().Add(0x200000, 1);
  j.PrefUserType().Add(0x2000000, 2);
  EXPECT_EQ(j.UserOfFirm(QStringLiteral("F4"), false), QStringLiteral("P2"));
  EXPECT_EQ(j.UserOfFirm(QStringLiteral("F4"), true), QStringLiteral("Name of P2"));
  EXPECT_EQ(j.UserOfFirm(QStringLiteral("F3"), false), QString());
  EXPECT_EQ(j.UserOfFirm(QString(), false), QString());
}

// Guards the valid user: the user itself when active and eligible, else the
// firm's preferred user, empty without one.
TEST_F(Junction, ValidUser)
{
  j.SetStore(&store);
  EXPECT_EQ(j.GetValidUser(QStringLiteral("U20")), QStringLiteral("U20"));
  EXPECT_EQ(j.GetValidUser(QStringLiteral("Z1")), QStringLiteral("Y1"));
  EXPECT_EQ(j.GetValidUser(QStringLiteral("NOBODY")), QString());
  EXPECT_EQ(j.FirmOfUser(QStringLiteral("Z1"), true), QStringLiteral("Second"));
  j.SetUserMask(0x2200000);
  // Only P1, P2 and the inactive Z1 pass the mask now; an inactive user is
  // still its firm's user when no active one passes.
  EXPECT_EQ(j.GetValidUser(QStringLiteral("P0")), QStringLiteral("P1"));
  EXPECT_EQ(j.GetValidUser(QStringLiteral("Y1")), QStringLiteral("Z1"));
  EXPECT_EQ(j.GetValidUser(QStringLiteral("U10")), QString());
  TUserFirmJunction empty;
  EXPECT_EQ(empty.GetValidUser(QStringLiteral("U10")), QString());
}

// Guards the firm views: the user mask demands users, the firm mask a type
// bit, the exchange an exact match; each change refreshes the views handed out.
TEST_F(Junction, FirmViewsFollowMasksAndExchange)
{
  j.SetStore(&store);
  TKelView* v = j.SelectFirms();
  EXPECT_EQ(Ids(v), QStringList({"F1", "F2", "F3", "F4"}));
  j.SetUserMask(0x2000000);
  EXPECT_EQ(Ids(v), QStringList({"F2", "F4"}));
  j.SetUserMask(0);
  j.SetFirmMask(4);
  EXPECT_EQ(Ids(v), QStringList({"F3"}));
  j.SetFirmMask(0);
  j.SetExchange(QStringLiteral("OT"));
  EXPECT_EQ(Ids(v), QStringList({"F4"}));
  j.SetExchange(QString());
  // A new user of the lonely firm shows it again under a user mask.
  j.SetUserMask(0x200000);
  EXPECT_EQ(Ids(v), QStringList({"F4"}));
  user("Q1", "F3", 0x200000, "A");
  EXPECT_EQ(Ids(v), QStringList({"F3", "F4"}));
  j.RemoveFirms(v);
  EXPECT_EQ(v, nullptr);
}

// Guards the firm lists against ignoring the user's profile: its firm filter, while on, keeps only the firms it
// names, and the default order sorts by name when the profile asks for it (the short-id choice orders alike).
TEST_F(Junction, FirmViewsFollowTheProfile)
{
  QTemporaryDir dir;
  TCXSettingsManager settings(nullptr, false);
  settings.SetFolder(dir.path());
  const auto before = OnGetSettings;
  OnGetSettings = [&settings]() -> TVexalSettingsManager* { return &settings; };
  struct TRestore
  {
    std::function<TVexalSettingsManager*()> Hook;
    ~TRestore() { OnGetSettings = Hook; }
  } restore{before};
  TCXProfile* p = settings.GetProfile();
  ASSERT_NE(p, nullptr);
  j.SetStore(&store);
  const struct
  {
    bool byName, shortIds, filterOn;
    QStringList filter, shown;
  } cases[] = {
      {false, false, false, {}, {"F1", "F2", "F3", "F4"}},
      {true, false, false, {}, {"F4", "F1", "F3", "F2"}},  // Abroad, First, Lonely, Second
      {true, true, false, {}, {"F4", "F1", "F3", "F2"}},
      {false, false, true, {"F2", "F4", "NONE"}, {"F2", "F4"}},
      {false, false, false, {"F2"}, {"F1", "F2", "F3", "F4"}},  // a filter switched off keeps nothing out
      {true, false, true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown.join(',').toStdString());
    p->SetFirmsByName(c.byName);
    p->SetShortFirmID(c.shortIds);
    p->SetFirmFilterOn(c.filterOn);
    p->SetFirmFilter(c.filter);
    TKelView* v = j.SelectFirms();
    EXPECT_EQ(Ids(v), c.shown);
    j.RemoveFirms(v);
  }
}

// Guards the user views: active users of the firm, re-filtered for another firm.
TEST_F(Junction, UserViews)
{
  j.SetStore(&store);
  TKelView* v = j.SelectUsers(QStringLiteral("F2"), QStringLiteral("USERID"));
  EXPECT_EQ(Ids(v), QStringList({"Y1"}));
  j.UpdateUsers(v, QStringLiteral("F1"));
  EXPECT_EQ(Ids(v), QStringList({"U10", "U20"}));
  j.RemoveUsers(v);
  EXPECT_EQ(v, nullptr);
}

// Guards the check before a transaction for another user: the missing-user
// message then the silent abort; the mismatch question, where only Yes goes
// on and the do-not-ask box stops further questions.
TEST_F(Junction, CheckUserAsksAndAborts)
{
  j.SetStore(&store);
  EXPECT_NO_THROW(j.CheckUser(QStringLiteral("U10")));
  EXPECT_EQ(prompts.Prompts().size(), 0);

  prompts.Answer(mrClose);
  EXPECT_THROW(j.CheckUser(QStringLiteral("LOST")), EAbort);
  j.SetUserMask(0x200000);
  prompts.Answer(mrClose);
  EXPECT_THROW(j.CheckUser(QStringLiteral("U10")), EAbort);
  ASSERT_EQ(prompts.Prompts().size(), 2);
  EXPECT_EQ(prompts.Prompts()[1].Text,
            QStringLiteral("Selected order was introduced by a firm F1 with no special user.\r\nAction cancelled."));
  EXPECT_EQ(prompts.Prompts()[1].Buttons, QList<int>({mrClose}));
  j.SetUserMask(0);

  prompts.Answer(mrAbort);
  EXPECT_THROW(j.CheckUser(QStringLiteral("Z1")), EAbort);
  EXPECT_EQ(prompts.Prompts().last().Text,
            QStringLiteral("Selected order was introduced by a user Z1 different from special firm user Y1.\r\n"
                           "Continue operation?"));
  EXPECT_EQ(prompts.Prompts().last().DefaultButton, mrAbort);
  prompts.Answer(mrYes, true);
  EXPECT_NO_THROW(j.CheckUser(QStringLiteral("Z1")));
  EXPECT_TRUE(j.DontAskUserMismatch);
  const int asked = prompts.Prompts().size();
  EXPECT_NO_THROW(j.CheckUser(QStringLiteral("Z1")));
  EXPECT_EQ(prompts.Prompts().size(), asked);
}

// Guards the store's life: answers empty without a store, views handed out
// earlier accept nothing once the store is dropped, a missing table raises.
TEST_F(Junction, StoreResetAndMissingTables)
{
  j.SetStore(&store);
  TKelView* v = j.SelectFirms();
  j.SetStore(nullptr);
  EXPECT_EQ(j.UserOfFirm(QStringLiteral("F1"), false), QString());
  EXPECT_EQ(v->Count(), 0);
  delete v;
  TKelStore bare(QStringLiteral("bare"));
  bare.CreateTable(QStringLiteral("USERS"), {{"USERID"}}, {QStringLiteral("USERID")});
  EXPECT_THROW(j.SetStore(&bare), EKelError);
}

}  // namespace
