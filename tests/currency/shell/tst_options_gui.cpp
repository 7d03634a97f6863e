#include "cuMainForm.h"
#include "cuSettings.h"
#include "cuSetupDialog.h"
#include "krDialogShow.h"
#include "krScreenshot.h"
#include "krSignalReminderDialog.h"
#include "krTestPackage.h"
#include "mainWindowFixture.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The real main window on the demo market and the terminal's options dialog over it.
struct OptionsGui : TMainWindowTest
{
  void TearDown() override
  {
    OnShowDialogModal = nullptr;
    TMainWindowTest::TearDown();
  }
  static TCXProfile* Profile() { return Settings() ? Settings()->GetProfile() : nullptr; }
  std::unique_ptr<TdlgSetupCX> Dialog(bool online)
  {
    auto d = std::make_unique<TdlgSetupCX>(w);
    d->SetOnLine(online);
    d->Init();
    return d;
  }
};

// Guards the turbo-mode lists: the off time-out never falls below the lock time-out, whichever list moves, and a
// lock of "Never" moves nothing.
TEST_F(OptionsGui, TurboModeListsKeepOffNoShorterThanLock)
{
  Start(QStringLiteral("ALPHA_TR1"));
  auto d = Dialog(true);
  const struct
  {
    const char* change;
    int lock, off;
    bool lockMoves;
    int lockAfter, offAfter;
  } cases[] = {{"lock 10 min over off 5 min", 4, 2, true, 4, 3},
               {"off 2 min under lock 5 min", 3, 1, false, 2, 1},
               {"lock never, off moves", 5, 0, false, 5, 0},
               {"lock never, lock moves", 5, 0, true, 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    d->cbTurboModeLock->setCurrentIndex(c.lock);
    d->cbTurboModeOff->setCurrentIndex(c.off);
    if (c.lockMoves)
      d->cbTurboModeLockChange();
    else
      d->cbTurboModeOffChange();
    EXPECT_EQ(d->cbTurboModeLock->currentIndex(), c.lockAfter);
    EXPECT_EQ(d->cbTurboModeOff->currentIndex(), c.offAfter);
  }
}

// Guards the stored time-outs: 300 s shows as "5 min" and "10 min" saves 600 s; off-line nothing is read or written.
TEST_F(OptionsGui, TimeoutsReadAndSavedOnlyOnLine)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TCXProfile* p = Profile();
  ASSERT_NE(p, nullptr);
  p->SetTurboModeOffTimeout(300);
  p->SetCloseOnSuccess(true);
  {
    auto d = Dialog(true);
    EXPECT_EQ(d->cbTurboModeOff->currentText(), QStringLiteral("5 min"));
    d->cbTurboModeOff->setCurrentIndex(3);
    d->Save();
    EXPECT_EQ(p->TurboModeOffTimeout(), 600);
  }
  auto off = Dialog(false);
  EXPECT_EQ(off->cbTurboModeOff->currentIndex(), 0);
  EXPECT_EQ(off->EventCount(), 0);
  off->CloseOnSuccess->setChecked(false);
  off->cbTurboModeOff->setCurrentIndex(1);
  off->Save();
  EXPECT_EQ(p->TurboModeOffTimeout(), 600);
  EXPECT_TRUE(p->CloseOnSuccess());
}

struct OptionsAccess : OptionsGui, testing::WithParamInterface<std::pair<const char*, bool>>
{
};

// Guards the administrators' options: a trader sees them hidden or off and keeps their stored values; the
// administrator may change them.
TEST_P(OptionsAccess, AdministratorOptionsOnlyForAdministrators)
{
  const auto [user, admin] = GetParam();
  Start(QLatin1String(user));
  TCXProfile* p = Profile();
  ASSERT_NE(p, nullptr);
  p->SetLoadAllPositions(true);
  p->SetShortFirmID(false);
  auto d = Dialog(true);
  EXPECT_EQ(d->ShortFirmID->isEnabled(), admin);
  EXPECT_EQ(d->LoadAllPositions->isEnabled(), admin);
  EXPECT_EQ(d->SeparateNegdeals->isHidden(), !admin);
  // A page whose options are all hidden is no page: it would open blank.
  EXPECT_EQ(d->PageShown(d->TablesPage()), admin);
  d->show();
  SaveScreenshot(d.get(), QStringLiteral("options-%1").arg(QString::fromLatin1(user).toLower()));
  d->LoadAllPositions->setChecked(false);
  d->ShortFirmID->setChecked(true);
  d->Save();
  EXPECT_EQ(p->LoadAllPositions(), !admin);
  EXPECT_EQ(p->ShortFirmID(), admin);
}

// Guards against a terminal whose language can be changed only in config.xml: Options offers the language, on-line
// or not, keeps the choice in the settings, and says it takes effect at the next start.
TEST_F(OptionsGui, LanguageChosenInOptionsIsKeptForTheNextStart)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TVexalGlobals* globals = Settings()->GetGlobals();
  ASSERT_NE(globals, nullptr);
  const QString before = globals->Language();
  for (const bool online : {true, false}) {
    SCOPED_TRACE(online ? "on-line" : "off-line");
    auto d = Dialog(online);
    QComboBox* language = d->LanguageBox();
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->currentText(), before);
    const int russian = language->findText(QStringLiteral("Russian"));
    ASSERT_GE(russian, 0);
    language->setCurrentIndex(online ? russian : language->findText(before));
    if (online) {
      d->show();
      EXPECT_FALSE(SaveScreenshot(d.get(), QStringLiteral("options-language")).isEmpty());
    }
    prompts.Clear();
    d->accept();
    EXPECT_EQ(globals->Language(), online ? QStringLiteral("Russian") : before);
    if (online) {
      ASSERT_EQ(prompts.Prompts().size(), 1);
      EXPECT_TRUE(prompts.Prompts().first().Text.contains(QLatin1String("next start")))
          << prompts.Prompts().first().Text.toStdString();
      // On disk for the next start.
      globals->SetLanguage(before);
      ASSERT_TRUE(globals->Load());
      EXPECT_EQ(globals->Language(), QStringLiteral("Russian"));
      globals->SetLanguage(before);
      globals->MarkModified();
      Settings()->SaveChanged();
    } else {
      EXPECT_EQ(prompts.Prompts().size(), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Users, OptionsAccess, testing::Values(std::pair{"ALPHA_TR1", false}, std::pair{"ADMIN", true}),
                         [](const auto& p) { return std::string(p.param.first); });

// Guards the dialog's ending: Cancel keeps the profile; OK saves and the open received-deals window shows the
// settled deals too.
TEST_F(OptionsGui, CancelKeepsAndOkRefiltersReceivedDeals)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TCXProfile* p = Profile();
  ASSERT_NE(p, nullptr);
  p->SetDoNotHideRecvNegdeals(false);
  QString error;
  auto& server = market.Server();
  const tradesim::SessionId alpha =
      server.login(QStringLiteral("ALPHA_TR1"), TTestPackage::DemoPassword(QStringLiteral("ALPHA_TR1")), &error);
  const tradesim::SessionId beta =
      server.login(QStringLiteral("BETA_TR"), TTestPackage::DemoPassword(QStringLiteral("BETA_TR")), &error);
  ASSERT_NE(alpha, 0);
  ASSERT_NE(beta, 0);
  QVariantMap offer{{"SECBOARD", "CNGD"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "S"},      {"PRICE", 91.62},
                    {"QUANTITY", 1000},   {"ACCOUNT", "MB0002TA1"},    {"CPFIRMID", "MB0001"}};
  const tradesim::Reply deal = server.execute(beta, QStringLiteral("NEGDEAL"), offer);
  ASSERT_TRUE(deal.ok) << deal.text.toStdString();
  QVariantMap accept = offer;
  accept["BUYSELL"] = "B";
  accept["ACCOUNT"] = "MB0001TA1";
  accept["CPFIRMID"] = "MB0002";
  accept["ACCEPTEDORDERNO"] = deal.params.value("DEALNO");
  ASSERT_TRUE(server.execute(alpha, QStringLiteral("NEGDEAL"), accept).ok);
  session.Settle();
  TfrBaseBrowse* received = Open("ReceivedNegdeals");
  ASSERT_NE(received, nullptr);
  auto shows = [&] {
    for (int i = 0; i < received->View()->Count(); ++i)
      if (received->View()->Record(i).Value(QStringLiteral("DEALNO")) == deal.params.value("DEALNO"))
        return true;
    return false;
  };
  EXPECT_FALSE(shows());

  OnShowDialogModal = [](QDialog* dlg) {
    auto* d = qobject_cast<TdlgSetupCX*>(dlg);
    if (d && d->DoNotHideRecvNegdeals->isEnabled())
      d->DoNotHideRecvNegdeals->setChecked(true);
    dlg->reject();
    return int(QDialog::Rejected);
  };
  EXPECT_FALSE(ShowOptionsDialog(w));
  EXPECT_FALSE(p->DoNotHideRecvNegdeals());
  EXPECT_FALSE(shows());

  bool enabled = false;
  OnShowDialogModal = [&enabled](QDialog* dlg) {
    auto* d = qobject_cast<TdlgSetupCX*>(dlg);
    enabled = d && d->DoNotHideRecvNegdeals->isEnabled();
    if (enabled)
      d->DoNotHideRecvNegdeals->setChecked(true);
    dlg->accept();
    return dlg->result();
  };
  // Through the Tools menu's action, as the user opens it.
  TKelContextAction* options = w->FindAction(QStringLiteral("Options"));
  ASSERT_NE(options, nullptr);
  ASSERT_TRUE(options->ExecuteAction());
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(p->DoNotHideRecvNegdeals());
  EXPECT_TRUE(shows());
}

// Guards the repeat input: with Repeat on, an empty, zero or bad interval keeps the dialog open with the error shown
// and the text kept; a whole number of minutes saves that many minutes in seconds.
TEST_F(OptionsGui, ReminderIntervalMustBeWholeMinutes)
{
  Start(QStringLiteral("ALPHA_TR1"));
  const struct
  {
    const char* text;
    bool accepted;
    int seconds;
  } cases[] = {{"", false, 0}, {"0", false, 0}, {"x7", false, 0}, {"5", true, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TSignalItemSettings item(QStringLiteral("Probe"), QStringLiteral("Probe event"));
    item.SetOptions(1);
    TdlgSignalReminder dlg;
    dlg.Frame()->Init(item);
    dlg.Frame()->ReminderEnabledBox()->click();
    dlg.Frame()->ReminderInterval()->setText(QLatin1String(c.text));
    dlg.show();
    dlg.accept();
    EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(dlg.isVisible(), !c.accepted);
    EXPECT_EQ(dlg.Error()->isVisible(), !c.accepted);
    EXPECT_EQ(dlg.Frame()->ReminderInterval()->text(), QLatin1String(c.text));
    if (c.accepted) {
      dlg.Frame()->Save(item);
      EXPECT_TRUE(item.ReminderOn());
      EXPECT_EQ(item.ReminderInterval(), c.seconds);
    } else if (QLatin1String(c.text) == QLatin1String("x7")) {
      SaveScreenshot(&dlg, QStringLiteral("options-reminder-refused"));
    }
  }
}

// Guards the events list: the profile's signals are edited as copies; a double click on an event that allows
// repeats opens the repeat dialog, and nothing reaches the profile before OK.
TEST_F(OptionsGui, EventsAreCopiesUntilSaved)
{
  Start(QStringLiteral("ALPHA_TR1"));
  auto d = Dialog(true);
  ASSERT_GT(d->EventCount(), 0);
  ASSERT_EQ(d->vtEvents->topLevelItemCount(), d->EventCount());
  TCXSignalSettings* sig = Profile()->GetSignalSettings();
  TSignalItemSettings* original = nullptr;
  int row = -1;
  for (int i = 0; i < d->EventCount() && row < 0; ++i)
    for (int k = 0; k < sig->Count(); ++k)
      if (sig->Item(k)->Name() == d->Event(i).Name()) {
        original = sig->Item(k);
        row = i;
      }
  ASSERT_NE(original, nullptr);
  const bool was = original->Enabled();
  QTreeWidgetItem* node = d->vtEvents->topLevelItem(row);
  node->setCheckState(0, was ? Qt::Unchecked : Qt::Checked);
  EXPECT_EQ(d->Event(row).Enabled(), !was);
  EXPECT_EQ(original->Enabled(), was);
  d->Event(row).SetOptions(1);
  int opened = 0;
  OnShowDialogModal = [&opened](QDialog* dlg) {
    auto* r = qobject_cast<TdlgSignalReminder*>(dlg);
    if (!r)
      return int(QDialog::Rejected);
    ++opened;
    r->Frame()->ReminderEnabledBox()->setChecked(true);
    r->Frame()->ReminderInterval()->setText(QStringLiteral("10"));
    r->accept();
    return r->result();
  };
  d->vtEvents->setCurrentItem(node);
  d->vtEventsDblClick();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(d->Event(row).ReminderInterval(), 600);
  EXPECT_NE(d->vtEvents->topLevelItem(row)->text(1), d->NoRepeatText());
  EXPECT_NE(original->ReminderInterval(), 600);
  d->Save();
  EXPECT_EQ(original->Enabled(), !was);
  EXPECT_EQ(original->ReminderInterval(), 600);
}

}  // namespace

// Guards the events list cutting its texts ("Order exe..."): shown at the dialog's own size, every event's name and
// its repeat text fit their columns.
TEST_F(OptionsGui, EventNamesShowWhole)
{
  Start(QStringLiteral("ALPHA_TR1"));
  auto d = Dialog(true);
  ASSERT_GT(d->EventCount(), 0);
  d->show();
  d->Pages()->setCurrentWidget(d->SignalsPage());
  QApplication::processEvents();
  const QAbstractItemView* view = d->vtEvents;
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    EXPECT_GE(d->vtEvents->columnWidth(c), view->sizeHintForColumn(c));
  }
  SaveScreenshot(d.get(), QStringLiteral("options-signals"));
}
