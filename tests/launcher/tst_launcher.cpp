#include "krTestPaths.h"
#include "vexalLauncher.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct RunResult
{
  int status;
  QString stderrText;
  QString stdoutText;
};

RunResult RunLauncher(const QStringList& args)
{
  QProcess p;
  p.start(krtest::PathText("vexal"), args);
  EXPECT_TRUE(p.waitForFinished(30000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardError()), QString::fromUtf8(p.readAllStandardOutput())};
}

}  // namespace

// Guards the defaults the launcher hands the package when the line names nothing.
TEST(LauncherArguments, DefaultsAndOverrides)
{
  vexal::LaunchOptions o;
  QString error;
  ASSERT_TRUE(vexal::ParseArguments({"vexal"}, o, &error));
  EXPECT_EQ(o.interfaceId, "IFC_TradeXX");
  EXPECT_EQ(o.title, "Vexal Trade Currency");

  ASSERT_TRUE(vexal::ParseArguments(
      {"vexal", "--interface", "IFC_TradeXXR", "--title", "Trov", "--help-file", "h.chm", "/wplca"}, o, &error));
  EXPECT_EQ(o.interfaceId, "IFC_TradeXXR");
  EXPECT_EQ(o.title, "Trov");
  EXPECT_EQ(o.roles, "");
  EXPECT_EQ(o.helpFile, "h.chm");
}

// Guards against a bad command line being silently ignored.
TEST(LauncherArguments, BadLineIsRefused)
{
  vexal::LaunchOptions o;
  QString error;
  EXPECT_FALSE(vexal::ParseArguments({"vexal", "--title"}, o, &error));
  EXPECT_TRUE(error.contains("--title"));
  EXPECT_FALSE(vexal::ParseArguments({"vexal", "--bogus"}, o, &error));
  EXPECT_TRUE(error.contains("--bogus"));
}

// Guards that a missing package or entry point ends the launcher with a clear text and a failure status.
TEST(LauncherProcess, MissingPackageOrEntryPoint)
{
  QTemporaryDir dir;
  const RunResult missing = RunLauncher({"--library", dir.filePath("nothing.so")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.stderrText.contains("no such file")) << missing.stderrText.toStdString();

  // A real shared library without the entry points.
  const RunResult noEntry = RunLauncher({"--library", krtest::PathText("QtCore")});
  EXPECT_EQ(noEntry.status, 2);
  EXPECT_TRUE(noEntry.stderrText.contains("VexalInitialize")) << noEntry.stderrText.toStdString();
}

// Guards that the launcher's own options reach the package although the
// application object claims -title/--title and friends for itself, that a
// bare option is refused, and that Qt's own options still work.
TEST(LauncherProcess, OwnOptionsReachThePackage)
{
  struct Case
  {
    QStringList args;
    int status;
    QString out;  // a line the package prints, or the text of the refusal
  };
  const QString probe = krtest::PathText("vexalProbe");
  const Case cases[] = {
      {{"--title", "Trov Currency", "--library", probe}, 0, "title=Trov Currency\n"},
      {{"--library", probe, "-title", "Trov"}, 0, "title=Trov\n"},
      {{"--library", probe, "--title"}, 1, "--title"},
      {{"--library", probe, "--bogus"}, 1, "--bogus"},
      {{"-platform", "offscreen", "--library", probe, "--title", "X"}, 0, "title=X\n"},
      {{"--library", probe, "--interface", "IFC_Analytic"}, 0, "interface=IFC_Analytic\n"},
      // No role restriction is built on it: refused rather than taken and ignored.
      {{"--library", probe, "--roles", "Trader"}, 1, "option --roles is not supported"},
      {{"--library", probe, "-roles", "Trader"}, 1, "option -roles is not supported"},
      {{"--library", probe}, 0, "title=Vexal Trade Currency\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const RunResult r = RunLauncher(c.args);
    EXPECT_EQ(r.status, c.status) << r.stderrText.toStdString();
    const QString& text = c.status == 0 ? r.stdoutText : r.stderrText;
    EXPECT_TRUE(text.contains(c.out)) << text.toStdString();
  }
}

// Guards a usage line offering an option that changes nothing: --roles is refused and not offered.
TEST(LauncherProcess, UsageOffersOnlyOptionsThatAct)
{
  const RunResult r = RunLauncher({QStringLiteral("--bogus")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.stderrText.contains(QLatin1String("usage:"))) << r.stderrText.toStdString();
  EXPECT_FALSE(r.stderrText.contains(QLatin1String("--roles"))) << r.stderrText.toStdString();
}
