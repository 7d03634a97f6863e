/*
 * Runs the settings classes against XML files in temporary folders and XML trees in memory,
 * checking what survives a save and load and what happens to damaged input. TTestManager supplies
 * the globals and profile on demand, and the profile tests steer it with SetFolder and then
 * SetUserID, which saves a changed profile and brings in the next user's. Product defaults sit in
 * static managers shared by the whole process, so the tests that fill them hold a DefaultsGuard
 * for their full length.
 */
#include "krSettings.h"
#include "krTestFiles.h"
#include "krXmlValues.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QDomElement Parse(QDomDocument& doc, const QString& xml)
{
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns one. A parse failure is recorded and the caller goes on with
  // whatever root the document has.
  EXPECT_TRUE(doc.setContent(xml));
  return doc.documentElement();
}

// A manager with a plain globals/profile pair, as a package would make one.
class TTestManager : public TVexalSettingsManager
{
public:
  TTestManager() : TVexalSettingsManager(nullptr, false) {}

protected:
  TVexalGlobals* GetBaseGlobals() override
  {
    // Built at the first request and then kept, so repeated calls hand out the same object and
    // edits made through one pointer are seen through the next.
    if (!fGlobals) {
      fGlobals = std::make_unique<TVexalGlobals>(std::make_unique<TVexalConnections>());
      fGlobals->InitFileName(QStringLiteral("config.xml"));
      fGlobals->SetManager(this);
    }
    return fGlobals.get();
  }
  TVexalProfile* GetBaseProfile() override
  {
    if (!fProfile) {
      fProfile = std::make_unique<TTEProfile>();
      fProfile->InitFileName(QStringLiteral("profile.xml"));
      fProfile->SetManager(this);
    }
    return fProfile.get();
  }
  // Null until GetBaseGlobals has run: these two let a caller ask whether the object is there
  // without creating it.
  TVexalGlobals* ExistingGlobals() const override { return fGlobals.get(); }
  TVexalProfile* ExistingProfile() const override { return fProfile.get(); }

public:
  // The cast relies on GetBaseProfile creating nothing but a TTEProfile; a different profile class
  // there would make it undefined behaviour.
  TTEProfile* TEProfile() { return static_cast<TTEProfile*>(Profile()); }

private:
  // The manager owns both. Members go in reverse order, the profile before the globals, and both
  // before the base class part is destroyed.
  std::unique_ptr<TVexalGlobals> fGlobals;
  std::unique_ptr<TTEProfile> fProfile;
};

// Sets up risk-engine defaults for one test and empties the static managers when it leaves scope,
// which also happens when an ASSERT returns early. Without it, entries would leak into the tests
// run later in the same process.
class DefaultsGuard
{
public:
  DefaultsGuard()
  {
    // Production and test values differ throughout, so a test can tell from the value alone which
    // of the two sets was picked.
    TDefaultTEConfigManager::SetProd(kProductRE, QStringLiteral("RE_PROD"), QStringLiteral("1/2"));
    TDefaultTEConfigManager::SetTest(kProductRE, QStringLiteral("RE_TEST"), QStringLiteral("3/4"));
    TBridgeHostsManager::SetProd(kProductRE, QStringLiteral("192.0.2.1:15000"));
    TBridgeHostsManager::SetTest(kProductRE, QStringLiteral("192.0.2.2:15000"));
  }
  ~DefaultsGuard()
  {
    TDefaultTEConfigManager::Clear();
    TBridgeHostsManager::Clear();
    // Nothing was put here by the constructor; a test that holds the guard adds its own broadcast
    // entries, and they must go too.
    TPexaBroadcastManager::Clear();
    // Undoes the switch made in the middle of a test; left on, later tests would derive test
    // servers where they expect production ones.
    SetTestVersionTerminal(false);
  }
};

}  // namespace

// Guards: the environment override of the settings folder is ignored, so tests would write into the user's real
// profile.
TEST(SettingsManager, AppDataFolderFollowsEnvironment)
{
  QTemporaryDir dir;
  // The sub folder is never created, so the ".." has to be resolved in the text of the path:
  // <dir>/sub/../kr gives <dir>/kr.
  qputenv(kSettingsDirEnv, dir.path().toUtf8() + "/sub/../kr");
  EXPECT_EQ(TVexalSettingsManager::GetAppDataFolder(upRoaming), dir.path() + QStringLiteral("/kr"));
  // With the variable gone the platform's own folder must be found. Tests after this one get no
  // override and name their folder with SetFolder instead.
  qunsetenv(kSettingsDirEnv);
  EXPECT_FALSE(TVexalSettingsManager::GetAppDataFolder(upRoaming).isEmpty());
}

// Guards: a user id with path characters escapes the settings folder, and a user change keeps the old user's profile.
TEST(SettingsManager, ProfileLivesInTheUsersOwnFolder)
{
  QTemporaryDir dir;
  TTestManager m;
  m.SetFolder(dir.path());
  // No user is set yet, so this profile is saved directly in the settings folder rather than in a
  // user's subfolder.
  m.TEProfile()->SetShortFirmID(true);
  m.Profile()->Save();
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("profile.xml"))));

  m.SetUserID(QStringLiteral("../../evil"));
  EXPECT_FALSE(m.TEProfile()->ShortFirmID());  // the new user's profile, not the old one
  m.TEProfile()->SetSlashInBrokerRef(true);
  m.Profile()->Save();
  // Each "." of the id turns into %2E and each "/" into %2F, so "../../evil" becomes one plain
  // folder name below the settings folder instead of a path leading out of it.
  const QString expected = dir.filePath(QStringLiteral("%2E%2E%2F%2E%2E%2Fevil/profile.xml"));
  EXPECT_EQ(m.Profile()->FileName(), expected);
  EXPECT_TRUE(QFile::exists(expected));
  // Exactly two entries: the profile.xml saved without a user and the one escaped folder. Fewer
  // would mean the second profile landed somewhere else.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);

  // Back to no user: the first profile returns with its own flag set and without the flag given to
  // the other user, so neither leaked into the other.
  m.SetUserID(QString());
  EXPECT_TRUE(m.TEProfile()->ShortFirmID());
  EXPECT_FALSE(m.TEProfile()->SlashInBrokerRef());
}

// Guards: an edit made before switching user is lost instead of reaching that user's file.
TEST(SettingsManager, UserChangeSavesTheChangedProfile)
{
  QTemporaryDir dir;
  TTestManager m;
  m.SetFolder(dir.path());
  m.SetUserID(QStringLiteral("U1"));
  // No Save follows on purpose: the switch to U2 has to write this change, and the switch back to
  // U1 has to find it.
  m.TEProfile()->SetShortFirmID(true);
  m.SetUserID(QStringLiteral("U2"));
  EXPECT_FALSE(m.TEProfile()->ShortFirmID());
  m.SetUserID(QStringLiteral("U1"));
  EXPECT_TRUE(m.TEProfile()->ShortFirmID());
}

// Guards: signal switches or reminder settings lost or swapped between items on a save and load.
TEST(SignalSettings, RoundTripKeepsEveryItem)
{
  // Registers the same two items in whichever object is built from it, so the loading side already
  // has A and B to match against the saved ones.
  struct TTwo : TSignalSettings
  {
    TTwo()
    {
      AddItem(std::make_unique<TSignalItemSettings>(QStringLiteral("A"), QStringLiteral("a")));
      AddItem(std::make_unique<TSignalItemSettings>(QStringLiteral("B"), QStringLiteral("b")));
    }
  };
  TTwo out;
  // Only A is switched off and only B gets a reminder, so settings swapped between the items would
  // show up in the checks below.
  out.Find(QStringLiteral("A"))->SwitchOff();
  TSignalItemSettings* b = out.Find(QStringLiteral("B"));
  b->SetReminderOn(true);
  b->SetReminderStart(QTime(9, 30, 0));
  b->SetReminderInterval(300);
  // A lone blank is a value of its own and must not come back trimmed to an empty string.
  b->SetSound(QStringLiteral(" "));

  QDomDocument doc;
  QDomElement root = doc.createElement(QStringLiteral("Signals"));
  doc.appendChild(root);
  out.Save(root);

  TTwo in;
  // Reads the tree just filled, with no trip through XML text, so this covers Save and Load but
  // not the parser.
  in.Load(root);
  const TSignalItemSettings* a2 = in.Find(QStringLiteral("A"));
  const TSignalItemSettings* b2 = in.Find(QStringLiteral("B"));
  EXPECT_FALSE(a2->Enabled());
  EXPECT_FALSE(a2->Active());
  EXPECT_FALSE(a2->ReminderOn());
  EXPECT_TRUE(b2->Enabled());
  EXPECT_TRUE(b2->ReminderOn());
  EXPECT_EQ(b2->ReminderStart(), QTime(9, 30, 0));
  EXPECT_EQ(b2->ReminderInterval(), 300);
  EXPECT_EQ(b2->Sound(), QStringLiteral(" "));
  // Asking for a name that was never added gives null; Find does not create the item.
  EXPECT_EQ(in.Find(QStringLiteral("C")), nullptr);
}

// Guards: a connection's fields (engine parts, marks, transport, market file) not surviving a save and load, or a
// password reaching the file.
TEST(Connection, RoundTripWithoutSecrets)
{
  TTEConnection c;
  c.SetName(QStringLiteral("Test market"));
  c.SetTransport(QStringLiteral("embedded"));
  c.SetMarketFile(QStringLiteral("/srv/markets/small.xml"));
  c.SetUser(QStringLiteral("TRADER1"));
  c.TradeEngine().Pexa.SetServer(QStringLiteral("A_GATEWAY"));
  c.TradeEngine().Pexa.SetService(QStringLiteral("1/2"));
  // The marks go on different parts of the two engines, Pexa here and Bridge for the risk engine,
  // so a mark saved under the wrong engine or part breaks the comparisons below.
  c.TradeEngine().Pexa.SetMarked(true);
  c.TradeEngine().Bridge.SetHosts(QStringLiteral("192.0.2.5:15000"));
  c.RiskEngine().Bridge.SetMarked(true);

  QDomDocument doc;
  QDomElement e = doc.createElement(QStringLiteral("network"));
  doc.appendChild(e);
  c.Save(e);
  // Searches the whole serialized document, so the word is caught as an element, an attribute or a
  // text, in either letter case.
  EXPECT_FALSE(doc.toString().contains(QStringLiteral("assword"), Qt::CaseInsensitive));

  TTEConnection d;
  d.Load(e);
  EXPECT_EQ(d.Name(), c.Name());
  EXPECT_EQ(d.Transport(), c.Transport());
  EXPECT_EQ(d.MarketFile(), c.MarketFile());
  EXPECT_EQ(d.User(), QStringLiteral("TRADER1"));
  EXPECT_EQ(d.TradeEngine(), c.TradeEngine());
  EXPECT_EQ(d.RiskEngine(), c.RiskEngine());
  const QVariantMap p = d.ConnectParams();
  // The parameters use other names than the fields: the transport travels as "Connection" and the
  // market file as "Market".
  EXPECT_EQ(p.value(QStringLiteral("Connection")).toString(), QStringLiteral("embedded"));
  EXPECT_EQ(p.value(QStringLiteral("Market")).toString(), QStringLiteral("/srv/markets/small.xml"));
  // Tests for the key itself, since value() on a missing key would give an empty text that looks
  // like a blank password.
  EXPECT_FALSE(p.contains(QStringLiteral("Password")));
}

// Guards: a garbled connection element half-loaded into a working connection instead of refused.
TEST(Connection, BadElementsAreRefused)
{
  const struct
  {
    const char* name;
    const char* xml;
  } cases[] = {
      {"no name", "<network><Transport>embedded</Transport></network>"},
      {"blank name", "<network><Name> </Name></network>"},
      {"bad transport", "<network><Name>X</Name><Transport>../x</Transport></network>"},
      {"empty transport", "<network><Name>X</Name><Transport/></network>"},
      {"bad mark", "<network><Name>X</Name><TradeEngine><Pexa marked=\"maybe\"/></TradeEngine></network>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDomDocument doc;
    const QDomElement e = Parse(doc, QString::fromLatin1(c.xml));
    TTEConnection conn;
    // Load must check the whole element before it stores anything. The last three cases carry the
    // valid name "X" ahead of the bad part, so a Load that assigned while reading would leave "X"
    // here instead of "before".
    conn.SetName(QStringLiteral("before"));
    EXPECT_THROW(conn.Load(e), ESettingsError);
    EXPECT_EQ(conn.Name(), QStringLiteral("before"));
  }
}

// Guards: the base derivation overwriting a risk part the user set, or leaving an unset one empty.
TEST(Connection, BaseDerivationFillsOnlyUnmarkedRiskParts)
{
  // Has to exist before the derivation below, which takes its values from the static defaults the
  // guard fills.
  DefaultsGuard g;
  TTEConnection c;
  c.DeriveRiskConfigFromDovr();
  EXPECT_EQ(c.RiskEngine().Pexa.Server(), QStringLiteral("RE_PROD"));
  EXPECT_EQ(c.RiskEngine().Pexa.Service(), QStringLiteral("1/2"));
  EXPECT_EQ(c.RiskEngine().Bridge.Hosts(), QStringLiteral("192.0.2.1:15000"));

  // From here on the test set applies: the server becomes RE_TEST where the first connection got
  // RE_PROD.
  SetTestVersionTerminal(true);
  TTEConnection t;
  t.RiskEngine().Bridge.SetHosts(QStringLiteral("mine:1"));
  // The mark belongs to one part, not to the engine: the bridge hosts stay "mine:1" while the
  // unmarked Pexa part is still filled.
  t.RiskEngine().Bridge.SetMarked(true);
  t.DeriveRiskConfigFromDovr();
  EXPECT_EQ(t.RiskEngine().Pexa.Server(), QStringLiteral("RE_TEST"));
  EXPECT_EQ(t.RiskEngine().Bridge.Hosts(), QStringLiteral("mine:1"));
}

// Guards: a bad "connection" element aborting the whole list, the active mark lost, or an empty list without the
// default connection.
TEST(Connections, BaseFormLoadAndSave)
{
  QDomDocument doc;
  // The second element has no name and is dropped, so A and B end up at 0 and 1 although B is the
  // third element in the text.
  const QDomElement root = Parse(doc, QStringLiteral("<config><Connections>"
                                                     "<connection><Name>A</Name></connection>"
                                                     "<connection><Transport>x</Transport></connection>"
                                                     "<connection active=\"True\"><Name>B</Name></connection>"
                                                     "</Connections></config>"));
  TVexalConnections list;
  list.Load(root);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetCurrent()->Name(), QStringLiteral("B"));
  EXPECT_EQ(list.Find(QStringLiteral("A")), list.GetItem(0));
  // Names are matched with their letter case: "a" does not find "A".
  EXPECT_EQ(list.Find(QStringLiteral("a")), nullptr);

  QDomDocument out;
  QDomElement outRoot = out.createElement(QStringLiteral("config"));
  out.appendChild(outRoot);
  list.Save(outRoot);
  TVexalConnections again;
  again.Load(outRoot);
  ASSERT_EQ(again.Count(), 2);
  // The active mark has to be written as well as read; index 1 is B.
  EXPECT_EQ(again.ActiveIndex(), 1);

  QDomDocument empty;
  TVexalConnections none;
  // Without a Connections element the list still gets one entry, so GetCurrent has something to
  // return: embedded transport, no market file.
  none.Load(Parse(empty, QStringLiteral("<config/>")));
  ASSERT_EQ(none.Count(), 1);
  EXPECT_EQ(none.GetCurrent()->Transport(), QStringLiteral("embedded"));
  EXPECT_TRUE(none.GetCurrent()->MarketFile().isEmpty());
}

// Guards: a damaged config.xml overwritten at start-up, or replaced without a copy once a setting changed.
TEST(Globals, DamagedFileKeptUntilChangedThenBackedUp)
{
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("config.xml"));
  // Cut off inside a tag, so no XML parser can accept it.
  const QByteArray bad = "<config><options><Sync";
  {
    // The inner scope closes the file, which flushes the bytes before the manager reads them.
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bad);
  }
  TTestManager m;
  m.SetFolder(dir.path());
  TVexalGlobals* g = m.Globals();
  EXPECT_TRUE(g->HasBadFile());
  EXPECT_EQ(g->LoadError().FileName, name);
  EXPECT_FALSE(g->LoadError().Reason.isEmpty());
  // A failed load still leaves usable globals with the one default connection.
  EXPECT_EQ(g->GetBaseConnections()->Count(), 1);
  // Nothing was changed since the load, so Save declines and the damaged bytes stay as they were
  // for the user to recover.
  EXPECT_FALSE(g->Save());
  EXPECT_EQ(ReadFileBytes(name), bad);

  // Adding a connection counts as a change; the next Save may then replace the file, but only
  // after copying the damaged bytes to the backup.
  g->GetBaseConnections()->Add()->SetName(QStringLiteral("new"));
  EXPECT_TRUE(g->Save());
  EXPECT_FALSE(g->BackupFileName().isEmpty());
  EXPECT_EQ(ReadFileBytes(g->BackupFileName()), bad);
  EXPECT_NE(ReadFileBytes(name), bad);
}

// Guards the value sets' choices kept per user: a board without its own
// default takes the one for every board, each user keeps their own, and the
// securities and broker references come back as saved.
TEST(ValueSetChoices, KeptPerUserWithTheEveryBoardFallback)
{
  QTemporaryDir dir;
  TTestManager m;
  m.SetFolder(dir.path());
  m.SetUserID(QStringLiteral("U1"));
  TValueSetChoices c;
  // An empty board stands for every board: this is the value a board without its own default falls
  // back to.
  c.SetDefault(vsTrdAccs, QString(), QStringLiteral("ACC_ALL"));
  c.SetDefault(vsTrdAccs, QStringLiteral("XOMB"), QStringLiteral("ACC_X"));
  c.SetDefault(vsClientCodes, QStringLiteral("OTCT"), QStringLiteral("CL1"));
  c.SetDefault(vsClientCodes, QStringLiteral("CETS"), QStringLiteral("  "));  // blank: none
  c.Include(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"));
  // Included twice on purpose: the pair is kept once. With the CETS pair included and excluded
  // again, one security remains of four calls.
  c.Include(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"));
  c.Include(QStringLiteral("CETS"), QStringLiteral("EUR_RUB__TOM"));
  c.Exclude(QStringLiteral("CETS"), QStringLiteral("EUR_RUB__TOM"));
  c.SetUse(true);
  // The reference holds characters that XML reserves, so it comes back whole only if the file
  // escapes them.
  c.SetBrokerRefs({{QStringLiteral("XOMB"), QStringLiteral("ACC_X"), QString(), QStringLiteral("REF<&\"1")}});
  m.TEProfile()->SetValueSets(c);
  m.SetUserID(QStringLiteral("U2"));
  // U2 has no file yet and must start from empty choices, not from those U1 had a moment ago.
  EXPECT_EQ(m.TEProfile()->ValueSets(), TValueSetChoices());
  m.SetUserID(QStringLiteral("U1"));
  // Taken after the switch back, so it refers to the profile reloaded for U1.
  const TValueSetChoices& back = m.TEProfile()->ValueSets();
  EXPECT_EQ(back, c);
  // Traced: CETS has no account of its own and falls back to ACC_ALL, while its blank client code
  // has no every-board value behind it and gives an empty text. The saved broker reference is a
  // list entry, not a default, so vsBrokerRefs gives none.
  struct Case
  {
    int Set;
    const char* Board;
    const char* Expect;
  } cases[] = {
      {vsTrdAccs, "XOMB", "ACC_X"},   {vsTrdAccs, "CETS", "ACC_ALL"}, {vsTrdAccs, "", "ACC_ALL"},
      {vsClientCodes, "OTCT", "CL1"}, {vsClientCodes, "CETS", ""},    {vsBrokerRefs, "XOMB", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.Set) + " " + k.Board);
    EXPECT_EQ(back.Default(k.Set, QLatin1String(k.Board)), QLatin1String(k.Expect));
  }
  ASSERT_EQ(back.Securities().size(), 1);
  EXPECT_TRUE(back.Contains(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM")));
  EXPECT_TRUE(back.Use());
  ASSERT_EQ(back.BrokerRefs().size(), 1);
  EXPECT_EQ(back.BrokerRefs()[0].Reference, QStringLiteral("REF<&\"1"));
}

// Guards: a plug-in's connection defaults that lose the terminal's routing and bridge lists, or take the main
// product's own servers instead of the plug-in's.
TEST(SettingsConnections, ProductDefaultsCopyTheSharedListsFromTE)
{
  DefaultsGuard guard;
  // The terminal's lists come first, so that registering the plug-in below has something to copy.
  TPexaBroadcastManager::SetProd(kProductTE, QStringLiteral("10.0.0.255"));
  TPexaBroadcastManager::SetTest(kProductTE, QStringLiteral("10.1.0.255"));
  TBridgeHostsManager::SetProd(kProductTE, QStringLiteral("192.0.2.10:15000"));
  TBridgeHostsManager::SetTest(kProductTE, QStringLiteral("192.0.2.11:15000"));
  TDefaultTEConfigManager::SetProd(kProductTE, QStringLiteral("CUR_GATEWAY"), QStringLiteral("8111/8112"));
  TDefaultTEConfigManager::SetBridgeServerProd(kProductTE, QStringLiteral("CUR"));
  TDefaultTEConfigManager::SetBridgeServerTest(kProductTE, QStringLiteral("CUR_T"));
  // Five values: server and service for production, the same pair for test, then the production
  // bridge server. There is none for the test bridge, which is why it is expected to come from TE
  // as CUR_T.
  RegisterProductDefaults(QStringLiteral("RFS"),
                          {QStringLiteral("RFS_GATEWAY"), QStringLiteral("8207/8208"), QStringLiteral("RFS_TEST"),
                           QStringLiteral("10108/10109"), QStringLiteral("RFS")});
  const TDefaultTEConfig rfs = TDefaultTEConfigManager::Get(QStringLiteral("RFS"));
  EXPECT_EQ(rfs.PexaDefaultServerProd, QStringLiteral("RFS_GATEWAY"));
  EXPECT_EQ(rfs.PexaDefaultServiceProd, QStringLiteral("8207/8208"));
  EXPECT_EQ(rfs.PexaDefaultServerTest, QStringLiteral("RFS_TEST"));
  EXPECT_EQ(rfs.PexaDefaultServiceTest, QStringLiteral("10108/10109"));
  EXPECT_EQ(rfs.BridgeDefaultServerProd, QStringLiteral("RFS"));
  EXPECT_EQ(rfs.BridgeDefaultServerTest, QStringLiteral("CUR_T"));
  EXPECT_EQ(TPexaBroadcastManager::Prod(QStringLiteral("RFS")), QStringLiteral("10.0.0.255"));
  EXPECT_EQ(TPexaBroadcastManager::Test(QStringLiteral("RFS")), QStringLiteral("10.1.0.255"));
  EXPECT_EQ(TBridgeHostsManager::Prod(QStringLiteral("RFS")), QStringLiteral("192.0.2.10:15000"));
  EXPECT_EQ(TBridgeHostsManager::Test(QStringLiteral("RFS")), QStringLiteral("192.0.2.11:15000"));
  // Registering the plug-in must leave the terminal's own entry as it was.
  EXPECT_EQ(TDefaultTEConfigManager::Get(kProductTE).PexaDefaultServerProd, QStringLiteral("CUR_GATEWAY"));
}
