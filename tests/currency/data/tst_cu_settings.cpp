/*
 * Drives the settings classes through memory and real files: option defaults, rounding of stored
 * values, confirmation overrides, reminders, signals, connections and recovery from damaged XML.
 * The tests based on the fixture share one pattern: change the profile or the globals of a manager
 * on a temporary folder, save, call Reopen, and read the values back through a new manager.
 * Several tests also parse the saved XML directly, because a matching error in writer and reader
 * would cancel out in a round trip. The plain tests build a profile, globals, signal settings or
 * an options element without files. Registered defaults and the test-build flag are process-wide,
 * so the tests that set them also put them back.
 */
#include "cuSettings.h"
#include "krTestFiles.h"
#include "krTestPrint.h"

#include "krXmlValues.h"
#include "qwParams.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// An invalid board leaves SECBOARD out of the parameters altogether, which is a different input
// from a board with an empty text. The key tests use this to show what a missing board turns into.
TKelParams Sec(const QVariant& board, const QString& code)
{
  TKelParams p;
  if (board.isValid())
    p.Put(QStringLiteral("SECBOARD"), board);
  p.Put(QStringLiteral("SECCODE"), code);
  return p;
}

// A manager on a temporary folder, with the unit's defaults registered.
class CxSettings : public ::testing::Test
{
protected:
  // The defaults are registered before the first manager exists, because a connection takes its
  // gateway names from them. The assertion on the folder ends the set-up early, so no test body
  // runs against an unusable path.
  void SetUp() override
  {
    cuSettings::Initialization();
    ASSERT_TRUE(fDir.isValid());
    Reopen();
  }
  // Undoes the set-up in reverse: the manager goes while the defaults are still registered. The
  // test-build flag is cleared here too, so a test that stops halfway cannot leave it on for the
  // next one.
  void TearDown() override
  {
    fManager.reset();
    SetTestVersionTerminal(false);
    cuSettings::Finalization();
  }
  // Stands for a restart of the program. The old manager is destroyed before the new one is made,
  // so what the new one answers can come from the files and not from memory. Pointers got from
  // GetProfile or GetGlobals before this call must not be used after it; callers fetch them again.
  void Reopen()
  {
    fManager.reset();
    fManager = std::make_unique<TCXSettingsManager>(nullptr, false);
    fManager->SetFolder(fDir.path());
  }
  QString Path(const char* name) const { return fDir.filePath(QString::fromLatin1(name)); }

  // Declared before the manager and therefore destroyed after it, so the folder still exists for
  // as long as a manager may use it.
  QTemporaryDir fDir;
  std::unique_ptr<TCXSettingsManager> fManager;
};

}  // namespace

// Guards: a fresh profile starting with wrong option defaults.
TEST_F(CxSettings, FreshProfileDefaults)
{
  // The temporary folder holds no profile.xml yet, so these values come from the code's defaults
  // and not from a file.
  TCXProfile* p = fManager->GetProfile();
  EXPECT_FALSE(p->SeparateNegdeals());
  EXPECT_TRUE(p->LoadAllPositions());
  EXPECT_FALSE(p->DualOrderDialogs());
  EXPECT_TRUE(p->CloseOnSuccess());
  EXPECT_FALSE(p->ShowQuantityFirst());
  EXPECT_FALSE(p->DoNotHideRecvNegdeals());
  EXPECT_EQ(p->DefaultLayoutPageLoaded(), 0);
  EXPECT_FALSE(p->TurboModeWarningFired());
  EXPECT_EQ(p->TurboModeOffTimeout(), 300);
  EXPECT_EQ(p->TurboModeLockTimeout(), 60);
  EXPECT_TRUE(p->ConfirmationOverrides().isEmpty());
  EXPECT_FALSE(p->ShortFirmID());
}

// Guards: stored time-outs snapped to the wrong choice; above the largest finite one the idle lock must not become
// "Never".
TEST(TurboModeTimeouts, StoredValuesSnapToChoices)
{
  // A positive value goes up to the nearest choice that is not smaller: 200 becomes 300 and 31
  // becomes 60. Above the largest choice it comes down to that one, so 1801 gives 1800 for the off
  // time-out and 601 gives 600 for the lock. Zero and negative values become 0, which means
  // "Never".
  const struct
  {
    const char* name;
    TCXProfile::TTurboModeTimeoutType type;
    int stored;
    int loaded;
  } cases[] = {
      {"off 200 rounds up", TCXProfile::tmOffTimeout, 200, 300},
      {"off exact 1800", TCXProfile::tmOffTimeout, 1800, 1800},
      {"off 1801 clamps", TCXProfile::tmOffTimeout, 1801, 1800},
      {"off huge clamps", TCXProfile::tmOffTimeout, 1000000, 1800},
      {"off 1", TCXProfile::tmOffTimeout, 1, 60},
      {"off 0 never", TCXProfile::tmOffTimeout, 0, 0},
      {"off -5 never", TCXProfile::tmOffTimeout, -5, 0},
      {"lock 601 clamps", TCXProfile::tmLockTimeout, 601, 600},
      {"lock 31 rounds up", TCXProfile::tmLockTimeout, 31, 60},
      {"lock 30", TCXProfile::tmLockTimeout, 30, 30},
      {"lock 0 never", TCXProfile::tmLockTimeout, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The options element is built in memory, so loading is tested without a manager or a file.
    QDomDocument doc;
    QDomElement options = doc.createElement(QStringLiteral("options"));
    doc.appendChild(options);
    // Writes the raw number under the option's element name. Going round the setter leaves
    // LoadOptions to deal with a value that is not among the choices, as with a file edited by
    // hand.
    SaveInteger(options,
                c.type == TCXProfile::tmOffTimeout ? QStringLiteral("TurboModeOffTimeout")
                                                   : QStringLiteral("TurboModeLockTimeout"),
                c.stored);
    // A new profile for each row keeps one row's value from showing up in the next.
    TCXProfile p;
    p.LoadOptions(options);
    EXPECT_EQ(c.type == TCXProfile::tmOffTimeout ? p.TurboModeOffTimeout() : p.TurboModeLockTimeout(), c.loaded);
  }
}

// Guards: the dialog's index mapping off by one at the ends of the tables.
TEST(TurboModeTimeouts, IndexMapping)
{
  // Both tables have five finite choices at indexes 0 to 4, and "Never", stored as 0, follows at
  // index 5.
  EXPECT_EQ(TCXProfile::TurboModeTimeoutToIndex(0, TCXProfile::tmOffTimeout), 5);
  EXPECT_EQ(TCXProfile::TurboModeTimeoutToIndex(0, TCXProfile::tmLockTimeout), 5);
  EXPECT_EQ(TCXProfile::TurboModeTimeoutToIndex(60, TCXProfile::tmOffTimeout), 0);
  // The same 600 sits at index 3 for the off time-out and at 4 for the lock, so the type has to be
  // passed along with the value.
  EXPECT_EQ(TCXProfile::TurboModeTimeoutToIndex(600, TCXProfile::tmOffTimeout), 3);
  EXPECT_EQ(TCXProfile::TurboModeTimeoutToIndex(600, TCXProfile::tmLockTimeout), 4);
  // An index outside the table, on either side, answers 0 and does not read past the ends. The -1
  // matters because Qt's combo boxes report it when nothing is selected.
  EXPECT_EQ(TCXProfile::TurboModeTimeoutFromIndex(6, TCXProfile::tmOffTimeout), 0);
  EXPECT_EQ(TCXProfile::TurboModeTimeoutFromIndex(-1, TCXProfile::tmOffTimeout), 0);
  EXPECT_EQ(TCXProfile::TurboModeTimeoutFromIndex(4, TCXProfile::tmOffTimeout), 1800);
  EXPECT_EQ(TCXProfile::TurboModeTimeoutFromIndex(0, TCXProfile::tmLockTimeout), 30);
}

// Guards: override keys built wrongly (board not cut or padded to four characters).
TEST(ConfirmationOverrides, KeyOfASecurity)
{
  // The key is the board in exactly four characters followed directly by the security code. There
  // is no separator, so the fixed width is what tells the two parts apart.
  EXPECT_EQ(TCXProfile::ParamsToSeccode(Sec(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"))),
            QStringLiteral("XOMBUSD000UTSTOM"));
  // A short board is filled up with underscores: "CN" and "X" give "CN__X". A missing board
  // becomes four underscores.
  EXPECT_EQ(TCXProfile::ParamsToSeccode(Sec(QStringLiteral("CN"), QStringLiteral("X"))), QStringLiteral("CN__X"));
  EXPECT_EQ(TCXProfile::ParamsToSeccode(Sec(QVariant(), QStringLiteral("X"))), QStringLiteral("____X"));
  // The board is cut to "CETS" before the code "X" is added. The result happens to spell the uncut
  // board again, but its last letter is the security code.
  EXPECT_EQ(TCXProfile::ParamsToSeccode(Sec(QStringLiteral("CETSX"), QStringLiteral("X"))), QStringLiteral("CETSX"));
}

// Guards: an override not written, not removed on coDefault, or an unknown stored value taken as a rule.
TEST(ConfirmationOverrides, WriteReadAndRemove)
{
  TCXProfile p;
  const TKelParams a = Sec(QStringLiteral("CETS"), QStringLiteral("USD"));
  // The rule is stored as text, "key=number", and coAlways has the number 1. Readers of existing
  // profiles depend on that number.
  p.OverrideConfirmation(a, TCXProfile::coAlways);
  EXPECT_EQ(p.ConfirmationOverrides(), QStringList{QStringLiteral("CETSUSD=1")});
  EXPECT_EQ(p.IsConfirmationOverridden(a), TCXProfile::coAlways);
  // Boards sharing their first four characters share the override.
  EXPECT_EQ(p.IsConfirmationOverridden(Sec(QStringLiteral("CETSX"), QStringLiteral("USD"))), TCXProfile::coAlways);
  // Setting a rule for a key that already has one replaces it; the lookup must answer the newer
  // rule.
  p.OverrideConfirmation(a, TCXProfile::coNever);
  EXPECT_EQ(p.IsConfirmationOverridden(a), TCXProfile::coNever);
  // coDefault is the absence of a rule. Setting it takes the entry out of the list, so the list
  // must be empty afterwards and not hold an entry with a default number.
  p.OverrideConfirmation(a, TCXProfile::coDefault);
  EXPECT_TRUE(p.ConfirmationOverrides().isEmpty());
  EXPECT_EQ(p.IsConfirmationOverridden(a), TCXProfile::coDefault);

  // Two numbers that belong to no rule and one text that is no number. OverrideConfirmation takes
  // the enum, so such values are brought in through LoadOptions, the way a stored profile would
  // bring them.
  for (const char* stored : {"7", "-1", "abc"}) {
    SCOPED_TRACE(stored);
    QDomDocument doc;
    QDomElement options = doc.createElement(QStringLiteral("options"));
    doc.appendChild(options);
    SaveStrings(options, {QStringLiteral("CETSUSD=") + QString::fromLatin1(stored)}, QStringLiteral("ConfirmOverrides"),
                QStringLiteral("Sec"));
    TCXProfile q;
    q.LoadOptions(options);
    EXPECT_EQ(q.IsConfirmationOverridden(a), TCXProfile::coDefault);
  }
}

// Guards: the reminder list growing past ten, dropping the newest, or dropping an entry when an id is repeated.
TEST(ReminderOff, KeepsTheTenMostRecent)
{
  TTEGlobals g;
  // Eleven ids go into a list that holds ten. The oldest, 1, drops out and 2 to 11 remain, oldest
  // first.
  for (int id = 1; id <= 11; ++id)
    g.TurnOffReminder(id);
  QStringList expected;
  for (int id = 2; id <= 11; ++id)
    expected << QString::number(id);
  EXPECT_EQ(g.ReminderOff(), expected);
  EXPECT_FALSE(g.IsReminderOff(1));
  EXPECT_TRUE(g.IsReminderOff(11));

  // Id 5 is already in the full list, so it moves to the end and the length stays ten. Dropping
  // the oldest entry before looking for the repeat would lose id 2 and leave nine.
  g.TurnOffReminder(5);
  expected.removeAll(QStringLiteral("5"));
  expected << QStringLiteral("5");
  EXPECT_EQ(g.ReminderOff(), expected);
}

// Guards: the five signal items in the wrong order, with the wrong class, or the trade signals starting switched on.
TEST(CXSignalSettings, FiveItemsTradeSignalsOff)
{
  TCXSignalSettings s;
  // A fatal check, because the loop below reads items 0 to 4 by index.
  ASSERT_EQ(s.Count(), 5);
  const char* names[] = {"SignalNegdeals", "SignalMMStats", "SignalMMStatsExt", "SignalSystemTrades",
                         "SignalNegdealTrades"};
  // Runs parallel to the names above: the first three signals start on, the two trade signals
  // start off.
  const bool enabled[] = {true, true, true, false, false};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(s.Item(i)->Name(), QString::fromLatin1(names[i]));
    EXPECT_EQ(s.Item(i)->Enabled(), enabled[i]);
  }
  // The named accessor must hand out the very item in the list, not a copy; otherwise a change
  // made through one would be missing from the other.
  EXPECT_EQ(s.SignalSystemTrades(), s.Item(3));
  EXPECT_EQ(s.SignalNegdeals()->Description(), QStringLiteral("Received negdeals"));
  EXPECT_EQ(s.SignalNegdealTrades()->Description(), QStringLiteral("Conclusion of negotiated / OTC trades"));
  // The signal is switched on first because off is its default. Without this step the check after
  // Reset would pass even if Reset did nothing.
  s.SignalSystemTrades()->SetEnabled(true);
  s.Reset();
  EXPECT_FALSE(s.SignalSystemTrades()->Enabled());
}

// Guards: options, overrides or signal switches lost or reordered on a save and load of profile.xml.
TEST_F(CxSettings, ProfileRoundTrip)
{
  // The simple options set here get values that differ from their defaults, so a value that is not
  // stored shows up as a default after the reload. The time-outs 1800 and 30 are among the
  // permitted choices, so loading does not round them.
  TCXProfile* p = fManager->GetProfile();
  p->SetSeparateNegdeals(true);
  p->SetLoadAllPositions(false);
  p->SetDualOrderDialogs(true);
  p->SetCloseOnSuccess(false);
  p->SetShowQuantityFirst(true);
  p->SetDoNotHideRecvNegdeals(true);
  p->SetDefaultLayoutPageLoaded(2);
  p->SetTurboModeWarningFired(true);
  p->SetTurboModeOffTimeout(1800);
  p->SetTurboModeLockTimeout(30);
  p->SetShortFirmID(true);
  p->SetFirmsByName(true);
  p->SetFirmFilterOn(true);
  p->SetFirmFilter({QStringLiteral("MB0001"), QStringLiteral("MB0003")});
  p->OverrideConfirmation(Sec(QStringLiteral("CETS"), QStringLiteral("A")), TCXProfile::coNever);
  // One signal that starts off is switched on, and one that starts on is switched off. A loader
  // that simply restored the defaults would fail on both.
  p->GetSignalSettings()->SignalNegdealTrades()->SetEnabled(true);
  p->GetSignalSettings()->SignalNegdeals()->SwitchOff();
  ASSERT_TRUE(p->Save());

  // Written in the fixed order, the terminal's options before the framework's.
  QDomDocument doc;
  // Reads the file itself and not the manager, because the order of the elements cannot be seen
  // through the getters.
  ASSERT_TRUE(doc.setContent(ReadFileBytes(Path("profile.xml"))));
  QStringList order;
  for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("options")).firstChildElement();
       !e.isNull(); e = e.nextSiblingElement())
    order << e.tagName();
  // SlashInBrokerRef and NoSuccessMessage appear although this test does not set them: options at
  // their defaults are written too. A new option therefore needs its place in this list.
  EXPECT_EQ(order, (QStringList{"SeparateNegdeals", "LoadAllPositions", "DualOrderDialogs", "CloseOnSuccess",
                                "ShowQuantityFirst", "DoNotHideRecvNegdeals", "DefaultLayoutPageLoaded",
                                "TurboModeWarningFired", "TurboModeOffTimeout", "TurboModeLockTimeout",
                                "ConfirmOverrides", "ShortFirmID", "SlashInBrokerRef", "NoSuccessMessage",
                                "FirmsByName", "DialogsOnTop", "FirmFilterOn", "FirmFilter", "ValueSets"}));

  // From here p points into a destroyed manager; q is the profile loaded from the file.
  Reopen();
  TCXProfile* q = fManager->GetProfile();
  EXPECT_TRUE(q->SeparateNegdeals());
  EXPECT_FALSE(q->LoadAllPositions());
  EXPECT_TRUE(q->DualOrderDialogs());
  EXPECT_FALSE(q->CloseOnSuccess());
  EXPECT_TRUE(q->ShowQuantityFirst());
  EXPECT_TRUE(q->DoNotHideRecvNegdeals());
  EXPECT_EQ(q->DefaultLayoutPageLoaded(), 2);
  EXPECT_TRUE(q->TurboModeWarningFired());
  EXPECT_EQ(q->TurboModeOffTimeout(), 1800);
  EXPECT_EQ(q->TurboModeLockTimeout(), 30);
  EXPECT_TRUE(q->ShortFirmID());
  EXPECT_TRUE(q->FirmsByName());
  EXPECT_TRUE(q->FirmFilterOn());
  EXPECT_EQ(q->FirmFilter(), QStringList({"MB0001", "MB0003"}));
  // Not touched before the save, so it has to come back as its default.
  EXPECT_FALSE(q->SlashInBrokerRef());
  EXPECT_EQ(q->IsConfirmationOverridden(Sec(QStringLiteral("CETS"), QStringLiteral("A"))), TCXProfile::coNever);
  EXPECT_TRUE(q->GetSignalSettings()->SignalNegdealTrades()->Enabled());
  EXPECT_FALSE(q->GetSignalSettings()->SignalSystemTrades()->Enabled());
  // SwitchOff has to outlast the reload in both answers, Enabled and Active.
  EXPECT_FALSE(q->GetSignalSettings()->SignalNegdeals()->Enabled());
  EXPECT_FALSE(q->GetSignalSettings()->SignalNegdeals()->Active());
}

// Guards: an option written under another option's element (a table row naming the wrong member), which a round
// trip alone does not show, or one option's change reaching another.
TEST_F(CxSettings, EachOptionIsWrittenUnderItsOwnName)
{
  // One option under test: Name is its XML element, Change moves it away from its default, and
  // Changed tells from a reloaded profile whether the new value arrived.
  struct TCase
  {
    const char* Name;
    std::function<void(TCXProfile&)> Change;
    std::function<bool(const TCXProfile&)> Changed;
  };
  // Each change must differ from the default, or the comparison of the texts below finds no
  // difference. That is why LoadAllPositions and CloseOnSuccess are set to false and the others to
  // true. The time-outs use 600 and 120, which load unchanged.
  const TCase cases[] = {
      {"SeparateNegdeals", [](TCXProfile& p) { p.SetSeparateNegdeals(true); },
       [](const TCXProfile& p) { return p.SeparateNegdeals(); }},
      {"LoadAllPositions", [](TCXProfile& p) { p.SetLoadAllPositions(false); },
       [](const TCXProfile& p) { return !p.LoadAllPositions(); }},
      {"DualOrderDialogs", [](TCXProfile& p) { p.SetDualOrderDialogs(true); },
       [](const TCXProfile& p) { return p.DualOrderDialogs(); }},
      {"CloseOnSuccess", [](TCXProfile& p) { p.SetCloseOnSuccess(false); },
       [](const TCXProfile& p) { return !p.CloseOnSuccess(); }},
      {"ShowQuantityFirst", [](TCXProfile& p) { p.SetShowQuantityFirst(true); },
       [](const TCXProfile& p) { return p.ShowQuantityFirst(); }},
      {"DoNotHideRecvNegdeals", [](TCXProfile& p) { p.SetDoNotHideRecvNegdeals(true); },
       [](const TCXProfile& p) { return p.DoNotHideRecvNegdeals(); }},
      {"DefaultLayoutPageLoaded", [](TCXProfile& p) { p.SetDefaultLayoutPageLoaded(3); },
       [](const TCXProfile& p) { return p.DefaultLayoutPageLoaded() == 3; }},
      {"TurboModeWarningFired", [](TCXProfile& p) { p.SetTurboModeWarningFired(true); },
       [](const TCXProfile& p) { return p.TurboModeWarningFired(); }},
      {"TurboModeOffTimeout", [](TCXProfile& p) { p.SetTurboModeOffTimeout(600); },
       [](const TCXProfile& p) { return p.TurboModeOffTimeout() == 600; }},
      {"TurboModeLockTimeout", [](TCXProfile& p) { p.SetTurboModeLockTimeout(120); },
       [](const TCXProfile& p) { return p.TurboModeLockTimeout() == 120; }},
      {"ShortFirmID", [](TCXProfile& p) { p.SetShortFirmID(true); },
       [](const TCXProfile& p) { return p.ShortFirmID(); }},
      {"SlashInBrokerRef", [](TCXProfile& p) { p.SetSlashInBrokerRef(true); },
       [](const TCXProfile& p) { return p.SlashInBrokerRef(); }},
      {"NoSuccessMessage", [](TCXProfile& p) { p.SetNoSuccessMessage(true); },
       [](const TCXProfile& p) { return p.NoSuccessMessage(); }},
      {"FirmsByName", [](TCXProfile& p) { p.SetFirmsByName(true); },
       [](const TCXProfile& p) { return p.FirmsByName(); }},
      {"FirmFilterOn", [](TCXProfile& p) { p.SetFirmFilterOn(true); },
       [](const TCXProfile& p) { return p.FirmFilterOn(); }},
  };
  // The text of each element of the saved options.
  const auto saved = [&](const std::function<void(TCXProfile&)>& change) {
    // The file of the previous case is removed before the new manager reads the folder, so each
    // case starts from the defaults and carries one change. In the opposite order the old values
    // could be loaded first.
    QFile::remove(Path("profile.xml"));
    Reopen();
    // An empty function means "change nothing" and gives the baseline. Calling an empty
    // std::function would throw, hence the test.
    if (change)
      change(*fManager->GetProfile());
    EXPECT_TRUE(fManager->GetProfile()->Save());
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(ReadFileBytes(Path("profile.xml"))));
    // The map sorts by element name, so comparing two results ignores the order in the file;
    // ProfileRoundTrip covers the order.
    QMap<QString, QString> texts;
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("options")).firstChildElement();
         !e.isNull(); e = e.nextSiblingElement())
      texts.insert(e.tagName(), e.text());
    return texts;
  };
  // The texts of an unchanged profile, against which each case is compared.
  const QMap<QString, QString> defaults = saved({});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QMap<QString, QString> texts = saved(c.Change);
    // Has to hold before the loop. Looking up a missing key in a const QMap gives an empty text,
    // so a lost element could pass for the expected difference.
    ASSERT_EQ(texts.keys(), defaults.keys());
    // The element named by the case must differ from the baseline and the rest must equal it. This
    // catches both a value written under a neighbour's name and a setter that changes a second
    // option.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
      if (it.key() == QLatin1String(c.Name))
        EXPECT_NE(texts[it.key()], it.value());
      else
        EXPECT_EQ(texts[it.key()], it.value()) << it.key().toStdString();
    // The file saved by the last call is still in place, so this loads the changed value and
    // confirms that the reader uses the same element as the writer.
    Reopen();
    EXPECT_TRUE(c.Changed(*fManager->GetProfile()));
  }
}

// Guards: a save and load of a default profile changing any value.
TEST_F(CxSettings, DefaultProfileRoundTrip)
{
  // Even without a change the save succeeds when no file exists yet, and it writes the defaults.
  ASSERT_TRUE(fManager->GetProfile()->Save());
  Reopen();
  TCXProfile* q = fManager->GetProfile();
  // Options that are true by default are the telling ones here: a loader that takes a missing or
  // unreadable element for false would turn them off.
  EXPECT_TRUE(q->LoadAllPositions());
  EXPECT_TRUE(q->CloseOnSuccess());
  EXPECT_FALSE(q->SeparateNegdeals());
  EXPECT_EQ(q->TurboModeOffTimeout(), 300);
  EXPECT_EQ(q->TurboModeLockTimeout(), 60);
  EXPECT_TRUE(q->GetSignalSettings()->SignalNegdeals()->Enabled());
  EXPECT_FALSE(q->GetSignalSettings()->SignalSystemTrades()->Enabled());
}

// Guards: global options or connections lost on a save and load of config.xml, other elements dropped, or a password
// written.
TEST_F(CxSettings, GlobalsRoundTrip)
{
  // The Custom element is one the settings do not use. It must still be in the file after a save.
  WriteFileBytes(Path("config.xml"), "<config><Custom keep=\"1\"/></config>");
  Reopen();
  TTEGlobals* g = fManager->GetGlobals();
  // The file has no network element, so the list starts with the default connection at index 0 and
  // the one added below gets index 1.
  ASSERT_EQ(g->Connections()->Count(), 1);
  g->SetSyncTETime(true);
  // A single space is easily lost, since XML readers may drop text made of white space alone. It
  // must come back exactly.
  g->SetOfflineDir(QStringLiteral(" "));
  g->TurnOffReminder(42);
  TCXConnection* c = g->Connections()->Add();
  c->SetName(QStringLiteral("Second"));
  c->SetMarketFile(QStringLiteral("/tmp/m.xml"));
  // The order matters: the new connection is made active first, so the user id set next goes into
  // it and the connection at index 0 keeps an empty user.
  g->Connections()->SetActive(1);
  fManager->SetUserID(QStringLiteral("TRADER7"));
  ASSERT_TRUE(g->Save());
  // The raw bytes are searched, in lower case, so the word is found in whatever element or
  // attribute it might stand and however it is capitalised.
  const QByteArray bytes = ReadFileBytes(Path("config.xml"));
  EXPECT_TRUE(bytes.contains("<Custom keep=\"1\"/>"));
  EXPECT_FALSE(bytes.toLower().contains("password"));

  Reopen();
  TTEGlobals* h = fManager->GetGlobals();
  EXPECT_TRUE(h->SyncTETime());
  EXPECT_EQ(h->OfflineDir(), QStringLiteral(" "));
  EXPECT_TRUE(h->IsReminderOff(42));
  ASSERT_EQ(h->Connections()->Count(), 2);
  EXPECT_EQ(h->Connections()->ActiveIndex(), 1);
  EXPECT_EQ(h->Connections()->GetCurrent()->Name(), QStringLiteral("Second"));
  EXPECT_EQ(h->Connections()->GetCurrent()->MarketFile(), QStringLiteral("/tmp/m.xml"));
  EXPECT_EQ(h->Connections()->GetCurrent()->User(), QStringLiteral("TRADER7"));
  EXPECT_TRUE(h->Connections()->GetItem(0)->User().isEmpty());
}

// Guards: a "network" element that fails to load vanishing at the next save, moving, or being reported again.
TEST_F(CxSettings, CorruptNetworkElementKeptInPlace)
{
  // The middle element cannot be loaded as a connection. It carries an attribute and a child of
  // its own, which make it possible to tell later whether it was preserved or rebuilt.
  WriteFileBytes(Path("config.xml"), "<config>"
                                     "<network><Name>A</Name></network>"
                                     "<network broken=\"yes\"><Transport>no good</Transport><Junk>1</Junk></network>"
                                     "<network active=\"true\"><Name>C</Name></network>"
                                     "</config>");
  Reopen();
  TTEGlobals* g = fManager->GetGlobals();
  TCXConnections* list = g->Connections();
  // The list holds the two loaded connections, so C has list index 1 although it is the third
  // element of the file. The failure report counts elements from 1, hence "element 2".
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetCurrent()->Name(), QStringLiteral("C"));
  ASSERT_EQ(list->LoadFailures().size(), 1);
  EXPECT_TRUE(list->LoadFailures()[0].contains(QStringLiteral("element 2")));

  // The save has to put three elements back from a list of two, with the unreadable one between
  // its old neighbours.
  ASSERT_TRUE(g->Save());
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(ReadFileBytes(Path("config.xml"))));
  QStringList seen;
  for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("network")); !e.isNull();
       e = e.nextSiblingElement(QStringLiteral("network")))
    seen << (e.hasAttribute(QStringLiteral("broken")) ? QStringLiteral("kept")
                                                      : e.firstChildElement(QStringLiteral("Name")).text());
  EXPECT_EQ(seen, (QStringList{"A", "kept", "C"}));
  const QDomElement kept = doc.documentElement().firstChildElement(QStringLiteral("network")).nextSiblingElement();
  EXPECT_EQ(kept.firstChildElement(QStringLiteral("Transport")).text(), QStringLiteral("no good"));
  EXPECT_EQ(kept.firstChildElement(QStringLiteral("Junk")).text(), QStringLiteral("1"));
  // The active connection C has list index 1, and the kept element stands at position 1 in the
  // file, counted from 0. A writer that confused the two counts would put the active mark here.
  EXPECT_FALSE(kept.hasAttribute(QStringLiteral("active")));

  // A second load reports the same single failure: the kept element is neither duplicated by the
  // save nor turned into a connection.
  Reopen();
  EXPECT_EQ(fManager->GetGlobals()->Connections()->Count(), 2);
  EXPECT_EQ(fManager->GetGlobals()->Connections()->LoadFailures().size(), 1);
}

// Guards: a config.xml without connections leaving the terminal with none, or the default not being the embedded demo
// market.
TEST_F(CxSettings, NoNetworkGivesTheDefaultConnection)
{
  // No config.xml is in the folder, which must lead to the same single connection as a file
  // without network elements.
  TCXConnections* list = fManager->GetGlobals()->Connections();
  ASSERT_EQ(list->Count(), 1);
  TCXConnection* c = list->GetCurrent();
  EXPECT_EQ(c->Transport(), QStringLiteral("embedded"));
  EXPECT_TRUE(c->MarketFile().isEmpty());
  // Even an embedded connection has its gateway fields filled from the registered defaults, with
  // separate values for trading and risk.
  EXPECT_EQ(c->TradeEngine().Pexa.Server(), QStringLiteral("CUR_GATEWAY"));
  EXPECT_EQ(c->TradeEngine().Pexa.Service(), QStringLiteral("8111/8112"));
  EXPECT_EQ(c->RiskEngine().Pexa.Server(), QStringLiteral("CUR_RISKGATEWAY"));
  EXPECT_EQ(c->RiskEngine().Pexa.Service(), QStringLiteral("8171/8172"));
  EXPECT_TRUE(list->LoadFailures().isEmpty());
}

// Guards: the risk gateway derived wrongly from the trading one, or a risk part the user set being overwritten.
TEST_F(CxSettings, DeriveRiskConfigFromDovr)
{
  // The risk server is the trading server with RISK put before the first GATEWAY and the first
  // ENGINE: A_GATEWAY_ENGINE_GATEWAY gives A_RISKGATEWAY_RISKENGINE_GATEWAY. With neither word in
  // that capitalisation the registered default is used. The risk service is not computed from the
  // trading one: 1/2 still gives 8171/8172. In a test build, 21411/21412 leads to 21413/21414.
  const struct
  {
    const char* name;
    const char* server;
    bool reMarked;
    bool testBuild;
    const char* service;
    const char* reServer;
    const char* reService;
  } cases[] = {
      {"gateway", "CUR_GATEWAY", false, false, "8111/8112", "CUR_RISKGATEWAY", "8171/8172"},
      {"engine", "X_ENGINE", false, false, "1/2", "X_RISKENGINE", "8171/8172"},
      {"both, first only", "A_GATEWAY_ENGINE_GATEWAY", false, false, "1/2", "A_RISKGATEWAY_RISKENGINE_GATEWAY",
       "8171/8172"},
      {"neither: framework's value", "PLAIN", false, false, "1/2", "CUR_RISKGATEWAY", "8171/8172"},
      {"case-sensitive", "cur_gateway", false, false, "1/2", "CUR_RISKGATEWAY", "8171/8172"},
      {"marked risk untouched", "CUR_GATEWAY", true, false, "8111/8112", "MINE", "9/9"},
      {"test build service", "T_GATEWAY", false, true, "21411/21412", "T_RISKGATEWAY", "21413/21414"},
      {"test service in production build", "T_GATEWAY", false, false, "21411/21412", "T_RISKGATEWAY", "8171/8172"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the connection is made and derived. The last two rows differ in this flag alone
    // and expect different risk services.
    SetTestVersionTerminal(c.testBuild);
    TCXConnection conn;
    conn.TradeEngine().Pexa.SetServer(QString::fromLatin1(c.server));
    conn.TradeEngine().Pexa.SetService(QString::fromLatin1(c.service));
    conn.TradeEngine().Pexa.SetMarked(true);
    // A marked risk part counts as set by the user, so the derivation must leave both its server
    // and its service as they are.
    if (c.reMarked) {
      conn.RiskEngine().Pexa.SetServer(QStringLiteral("MINE"));
      conn.RiskEngine().Pexa.SetService(QStringLiteral("9/9"));
      conn.RiskEngine().Pexa.SetMarked(true);
    }
    conn.DeriveRiskConfigFromDovr();
    const QString expectedService = c.testBuild && QByteArray(c.reService) == "8171/8172"
                                        ? QStringLiteral("28111/28112")
                                        : QString::fromLatin1(c.reService);
    EXPECT_EQ(conn.RiskEngine().Pexa.Server(), QString::fromLatin1(c.reServer));
    EXPECT_EQ(conn.RiskEngine().Pexa.Service(), expectedService);
  }
  // The bridge cases below run as a production build, whatever the last row used.
  SetTestVersionTerminal(false);

  // Bridge hosts are carried over to the risk side unchanged, without any renaming, provided the
  // trading part is marked.
  TCXConnection b;
  b.TradeEngine().Bridge.SetHosts(QStringLiteral("192.0.2.9:15000"));
  b.TradeEngine().Bridge.SetMarked(true);
  b.DeriveRiskConfigFromDovr();
  EXPECT_EQ(b.RiskEngine().Bridge.Hosts(), QStringLiteral("192.0.2.9:15000"));
  // The same hosts without the mark do not count as the user's choice, so the risk side keeps its
  // own default.
  TCXConnection u;
  u.TradeEngine().Bridge.SetHosts(QStringLiteral("192.0.2.9:15000"));
  u.DeriveRiskConfigFromDovr();
  EXPECT_EQ(u.RiskEngine().Bridge.Hosts(), QStringLiteral("192.0.2.20:15000"));
}

// Guards: an empty user id written into the current connection, or a damaged file counted as changed by it.
TEST_F(CxSettings, SetUserIDWithEmptyIdLeavesTheConnection)
{
  // The connection starts with a different user, so the next check shows that SetUserID overwrites
  // it and does not merely fill an empty field.
  TTEGlobals* g = fManager->GetGlobals();
  g->Connections()->GetCurrent()->SetUser(QStringLiteral("OLD"));
  fManager->SetUserID(QStringLiteral("NEW"));
  EXPECT_EQ(g->Connections()->GetCurrent()->User(), QStringLiteral("NEW"));
  EXPECT_EQ(fManager->UserID(), QStringLiteral("NEW"));
  // An empty id clears the manager's own value, while the connection keeps the last real user.
  fManager->SetUserID(QString());
  EXPECT_EQ(g->Connections()->GetCurrent()->User(), QStringLiteral("NEW"));
  EXPECT_TRUE(fManager->UserID().isEmpty());
}

// Guards: a malformed or truncated settings file overwritten before the user changed anything, or replaced without a
// backup.
TEST_F(CxSettings, MalformedFilesLeftUntilAChange)
{
  // This text breaks off before its closing tags, after a complete SyncTETime element. The profile
  // below is damaged differently, with an end tag that does not match.
  const QByteArray badConfig = "<config><options><SyncTETime>True</SyncTETime>";
  const QByteArray badProfile = "<profile><options></profile>";
  WriteFileBytes(Path("config.xml"), badConfig);
  WriteFileBytes(Path("profile.xml"), badProfile);
  Reopen();
  TTEGlobals* g = fManager->GetGlobals();
  TCXProfile* p = fManager->GetProfile();
  // The casts give both pointers the common base type, which a braced list in a range loop needs;
  // globals and profile then go through the same checks.
  for (TSettingsStorage* s : {static_cast<TSettingsStorage*>(g), static_cast<TSettingsStorage*>(p)}) {
    SCOPED_TRACE(s->BaseFileName().toStdString());
    EXPECT_TRUE(s->HasBadFile());
    EXPECT_EQ(s->LoadError().FileName, s->FileName());
    EXPECT_FALSE(s->LoadError().Reason.isEmpty());
  }
  // The readable True before the break must not be used. A damaged file counts as a whole as not
  // loaded, and the defaults apply, including the one default connection.
  EXPECT_FALSE(g->SyncTETime());
  EXPECT_EQ(g->Connections()->Count(), 1);
  EXPECT_TRUE(p->LoadAllPositions());

  // Nothing has changed since the load, so both damaged files must stay as they are, byte for
  // byte, and can still be repaired by hand.
  fManager->SaveAll();
  EXPECT_EQ(ReadFileBytes(Path("config.xml")), badConfig);
  EXPECT_EQ(ReadFileBytes(Path("profile.xml")), badProfile);
  // A value set to what it already was is no change.
  p->SetLoadAllPositions(true);
  // With a damaged file and no real change, Save answers false and writes nothing. A profile
  // without any file is different: there an unchanged save succeeds.
  EXPECT_FALSE(p->Save());

  // One real change in each storage permits the overwrite. The damaged bytes must then be found in
  // the backup files.
  g->SetSyncTETime(true);
  p->SetDualOrderDialogs(true);
  fManager->SaveAll();
  EXPECT_EQ(ReadFileBytes(g->BackupFileName()), badConfig);
  EXPECT_EQ(ReadFileBytes(p->BackupFileName()), badProfile);
  // Loading once more shows that the replacements are well-formed and contain the change.
  Reopen();
  EXPECT_TRUE(fManager->GetGlobals()->SyncTETime());
  EXPECT_TRUE(fManager->GetProfile()->DualOrderDialogs());
}

// Guards: the default connection values registered under the wrong key, or the "RE" copies not taken from "TE".
TEST_F(CxSettings, DefaultConnectionValues)
{
  // The values are looked up by product key, so a registration under the wrong key shows up as the
  // other product's names.
  const TDefaultTEConfig te = TDefaultTEConfigManager::Get(kProductTE);
  const TDefaultTEConfig re = TDefaultTEConfigManager::Get(kProductRE);
  EXPECT_EQ(te.PexaDefaultServerProd, QStringLiteral("CUR_GATEWAY"));
  EXPECT_EQ(te.PexaDefaultServiceProd, QStringLiteral("8111/8112"));
  EXPECT_EQ(te.PexaDefaultServerTest, QStringLiteral("INETCUR_GATEWAY"));
  EXPECT_EQ(te.PexaDefaultServiceTest, QStringLiteral("18111/18112"));
  EXPECT_EQ(te.BridgeDefaultServerProd, QStringLiteral("CUR"));
  EXPECT_TRUE(te.BridgeDefaultServerTest.isEmpty());
  EXPECT_EQ(re.PexaDefaultServerProd, QStringLiteral("CUR_RISKGATEWAY"));
  EXPECT_EQ(re.PexaDefaultServiceProd, QStringLiteral("8171/8172"));
  EXPECT_EQ(re.PexaDefaultServerTest, QStringLiteral("INETCUR_RISKGATEWAY"));
  EXPECT_EQ(re.PexaDefaultServiceTest, QStringLiteral("28111/28112"));
  EXPECT_EQ(re.BridgeDefaultServerProd, QStringLiteral("CUR_RISK"));
  EXPECT_TRUE(re.BridgeDefaultServerTest.isEmpty());
  // The broadcast lists are comma-separated texts. Only their lengths are checked, and their
  // equality for the two products, so the entries may change without touching this test.
  EXPECT_EQ(TPexaBroadcastManager::Prod(kProductTE).split(QLatin1Char(',')).size(), 4);
  EXPECT_EQ(TPexaBroadcastManager::Test(kProductTE).split(QLatin1Char(',')).size(), 2);
  EXPECT_EQ(TPexaBroadcastManager::Prod(kProductRE), TPexaBroadcastManager::Prod(kProductTE));
  EXPECT_EQ(TPexaBroadcastManager::Test(kProductRE), TPexaBroadcastManager::Test(kProductTE));
  EXPECT_TRUE(TBridgeHostsManager::Prod(kProductTE).endsWith(QStringLiteral(":15000")));
  EXPECT_EQ(TBridgeHostsManager::Prod(kProductRE), TBridgeHostsManager::Prod(kProductTE));
  EXPECT_TRUE(TBridgeHostsManager::Test(kProductTE).isEmpty());
  EXPECT_TRUE(TBridgeHostsManager::Test(kProductRE).isEmpty());
}

// Guards: Settings() making a second manager, ignoring the settings folder, or the framework hook not answering it.
TEST(SettingsRoutine, OneManagerOnTheAppDataFolder)
{
  QTemporaryDir dir;
  // Set before the first call of Settings(), since the manager made there takes its folder from
  // this variable.
  qputenv(kSettingsDirEnv, dir.path().toUtf8());
  FreeSettings();  // a manager an earlier test made reads another folder
  // Called twice, as Finalization is below: a repeated call must do no damage.
  cuSettings::Initialization();
  cuSettings::Initialization();
  TCXSettingsManager* m = Settings();
  // The first call makes the manager and later calls return the same one; the framework's
  // GetSettings has to reach that object too.
  EXPECT_EQ(Settings(), m);
  EXPECT_EQ(GetSettings(), m);
  EXPECT_EQ(m->Folder(), dir.path());
  // The application object is the Qt parent and would delete the manager at its own end, unless
  // FreeSettings has done so before.
  EXPECT_EQ(m->parent(), QCoreApplication::instance());
  m->GetProfile()->SetCloseOnSuccess(false);
  FreeSettings();  // saves what changed
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("profile.xml"))));
  // m is no longer valid here. Settings() makes a new manager, which reads the profile just saved.
  // Comparing it with m would prove nothing, because the address may be used again.
  EXPECT_NE(Settings(), nullptr);
  EXPECT_FALSE(Settings()->GetProfile()->CloseOnSuccess());
  // Frees the second manager while its folder and the registered defaults still exist.
  FreeSettings();
  cuSettings::Finalization();
  cuSettings::Finalization();
  // The folder is deleted when this test returns, so the variable must not lead a later manager to
  // it.
  qunsetenv(kSettingsDirEnv);
}
