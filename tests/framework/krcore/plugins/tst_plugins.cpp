/*
 * Runs a real test terminal against a temporary folder of plug-in libraries and checks which ones
 * load, which are dropped and what the user is told. The fixture fills the folder and puts its own
 * manager class in PluginManagerClass; the terminal's manager then reads the folder from a global
 * in Prepare. Both must therefore be set before a TTestTerminal is constructed. The tests read the
 * outcome from the manager's plug-in list, the registered modules and the recorded prompts.
 */
#include "krFrameworkServices.h"
#include "krModules.h"
#include "krPlugins.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPrint.h"
#include "krTestTerminal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Carries the folder from the fixture to Prepare, as the manager is named only by its class and
// gets no argument from the test.
QString gFolder;

// Knows the test libraries in this order: the good one first, so that the
// duplicate finds its name taken.
class TTestPluginManager : public TPluginManager
{
  Q_OBJECT
public:
  // Q_INVOKABLE makes the constructor callable through the meta-object, which is all the fixture
  // hands over.
  Q_INVOKABLE explicit TTestPluginManager(QObject* owner = nullptr) : TPluginManager(owner) {}
  void Prepare() override
  {
    SetPluginFolder(gFolder);
    TPluginManager::Prepare();
    for (const char* p : {"krTestPlugin_good", "krTestPlugin_noentry", "krTestPlugin_oldversion", "krTestPlugin_throws",
                          "krTestPlugin_notalib", "krTestPlugin_duplicate", "krTestPlugin_missing"})
      AddKnownPlugin(PluginFileName(QString::fromLatin1(p)));
  }
  void Setup() override
  {
    TPluginManager::Setup();
    PluginSetup(QStringLiteral("GoodPlugin"), QStringLiteral("\"Key\": \"value\""));
    // Names a plug-in that has been dropped by the end of loading, so this text has no receiver
    // and must do no harm.
    PluginSetup(QStringLiteral("ThrowsPlugin"), QStringLiteral("never handed"));
  }
};

class PluginLoading : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(fDir.isValid());
    const QDir built(krtest::PathText("testplugins"));
    for (const char* k : {"good", "noentry", "oldversion", "throws", "duplicate"}) {
      const QString name = QStringLiteral("libkrTestPlugin_%1.so").arg(QString::fromLatin1(k));
      ASSERT_TRUE(QFile::copy(built.filePath(name), fDir.filePath(name))) << qPrintable(name);
    }
    // Has a library's file name but plain text inside, so it is found and fails on loading. The
    // "missing" kind gets no file at all, which leads to psNotInstalled instead of psDropped.
    QFile junk(fDir.filePath(QStringLiteral("libkrTestPlugin_notalib.so")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no shared library\n");
    junk.close();
    gFolder = fDir.path();
    // The class pointer is global, so TearDown puts the earlier one back for tests that run later.
    fSavedClass = PluginManagerClass;
    PluginManagerClass = &TTestPluginManager::staticMetaObject;
  }
  void TearDown() override { PluginManagerClass = fSavedClass; }

  QTemporaryDir fDir;
  const QMetaObject* fSavedClass = nullptr;
};

struct TExpected
{
  // Also the last part of the library's file name, and the trace label.
  const char* Kind;
  TPluginState State;
  const char* Reason;  // a part of the reason
};

// A plug-in that fails in any of these ways is dropped with its reason and
// what it made undone, the good one runs, and the terminal goes on.
TEST_F(PluginLoading, EachFailureDropsOnlyItsPluginAndIsWarnedOnce)
{
  TTestTerminal t;
  TPluginManager* m = t.Window().PluginManager();
  ASSERT_NE(m, nullptr);
  // The table below is matched by index, so its order must follow the AddKnownPlugin calls in
  // Prepare.
  ASSERT_EQ(m->Plugins().size(), 7);
  const TExpected expected[] = {
      {"good", psLoaded, ""},
      {"noentry", psDropped, "exports no RegisterPlugins"},
      {"oldversion", psDropped, "interface version 0, the terminal needs 1"},
      {"throws", psDropped, "RegisterPlugins failed: no gateway for the test"},
      {"notalib", psDropped, "not a library"},
      {"duplicate", psDropped, "the plug-in name GoodPlugin is taken"},
      {"missing", psNotInstalled, ""},
  };
  // Taken before the window shows, to be compared with the prompt's text later.
  const QString warning = m->Warning();
  for (int i = 0; i < 7; ++i) {
    const TPluginInfo& p = m->Plugins().at(i);
    SCOPED_TRACE(expected[i].Kind);
    EXPECT_EQ(QFileInfo(p.File).fileName(),
              QStringLiteral("libkrTestPlugin_%1.so").arg(QString::fromLatin1(expected[i].Kind)));
    EXPECT_EQ(p.State, expected[i].State);
    EXPECT_TRUE(p.Reason.contains(QString::fromLatin1(expected[i].Reason))) << p.Reason.toStdString();
    // Holds in both directions: a dropped file must be named, while a loaded or missing one must
    // not be.
    EXPECT_EQ(warning.contains(p.File), p.State == psDropped) << warning.toStdString();
    if (p.State == psDropped) {
      EXPECT_TRUE(warning.contains(p.Reason));
    }
  }
  EXPECT_EQ(m->Plugins().at(0).Name, QStringLiteral("GoodPlugin"));
  EXPECT_EQ(m->Plugins().at(0).Version, kPluginInterfaceVersion);

  // Registrations and modules of the dropped ones are undone.
  EXPECT_EQ(BroadcastManager().FindModule(QStringLiteral("mdlTestThrows")), nullptr);
  EXPECT_EQ(BroadcastManager().FindModule(QStringLiteral("mdlTestDuplicate")), nullptr);
  EXPECT_EQ(BroadcastManager().FindModule(QStringLiteral("mdlTestOld")), nullptr);
  EXPECT_EQ(m->FindPlugin(QStringLiteral("ThrowsPlugin")), nullptr);
  ASSERT_EQ(m->Registered().size(), 1);

  // The good one got the start broadcast and its text.
  TmdlBaseActions* good = BroadcastManager().FindModule(QStringLiteral("mdlTestGood"));
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->property("Starts").toInt(), 1);
  TPlugin* plugin = m->FindPlugin(QStringLiteral("GoodPlugin"));
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->parent(), good);
  EXPECT_EQ(plugin->SetupText(), QStringLiteral("\"Key\": \"value\""));

  // One warning once the window shows, not again on the next show.
  EXPECT_TRUE(t.Prompts().Prompts().isEmpty());
  t.Window().show();
  // The warning may come after show() returns, so events are given up to 20 seconds to bring it.
  TTestPackage::WaitFor([&] { return !t.Prompts().Prompts().isEmpty(); }, 20000);
  t.Window().hide();
  t.Window().show();
  QCoreApplication::processEvents();
  ASSERT_EQ(t.Prompts().Prompts().size(), 1);
  EXPECT_EQ(t.Prompts().Prompts().at(0).DlgType, mtWarning);
  EXPECT_EQ(t.Prompts().Prompts().at(0).Text, warning);
  t.Window().hide();

  EXPECT_TRUE(t.Connect(QStringLiteral("T1A")));
}

// Without plug-in files nothing is dropped and nothing is told.
TEST_F(PluginLoading, NoFilesNoWarning)
{
  // This subfolder is never created, so the libraries copied by SetUp stay out of reach.
  gFolder = fDir.filePath(QStringLiteral("empty"));
  TTestTerminal t;
  TPluginManager* m = t.Window().PluginManager();
  ASSERT_NE(m, nullptr);
  for (const TPluginInfo& p : m->Plugins())
    EXPECT_EQ(p.State, psNotInstalled) << p.File.toStdString();
  EXPECT_TRUE(m->Warning().isEmpty());
  t.Window().show();
  // Lets events queued by show() run first; otherwise a late warning could go unseen.
  QCoreApplication::processEvents();
  EXPECT_TRUE(t.Prompts().Prompts().isEmpty());
  t.Window().hide();
}

}  // namespace

#include "tst_plugins.moc"
