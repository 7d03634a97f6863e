#include "krSettingsStorage.h"
#include "krTestFiles.h"
#include "krXmlValues.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class SettingsStorageTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(fDir.isValid());
    fManager.SetFolder(fDir.path());
  }
  // The load-error hook is global: a test that failed while it was set leaves it unset for the next one.
  void TearDown() override { TSettingsStorage::OnLoadError = nullptr; }
  QString Path(const char* name) const { return QDir(fDir.path()).filePath(QString::fromLatin1(name)); }
  QStringList Files() const { return QDir(fDir.path()).entryList(QDir::Files, QDir::Name); }

  QTemporaryDir fDir;
  TSettingsManager fManager;
};

// Guards a missing file treated as an error, and a save and load that lose values.
TEST_F(SettingsStorageTest, MissingFileThenRoundTrip)
{
  TSettingsStorage s;
  s.InitFileName(QStringLiteral("config.xml"));
  s.SetManager(&fManager);
  EXPECT_FALSE(s.HasBadFile());
  EXPECT_FALSE(s.LoadError().IsError());
  QDomElement options = EnsureChild(s.DocumentElement(), QStringLiteral("options"));
  SaveBoolean(options, QStringLiteral("SyncTETime"), true);
  SaveString(options, QStringLiteral("OfflineDir"), QStringLiteral("Д:/офлайн"));
  EXPECT_TRUE(s.Save());
  EXPECT_EQ(Files(), QStringList{"config.xml"});  // no temporary left behind

  TSettingsStorage again;
  again.InitFileName(QStringLiteral("config.xml"));
  again.SetManager(&fManager);
  const QDomElement o = FindChild(again.DocumentElement(), QStringLiteral("options"));
  EXPECT_TRUE(LoadBoolean(o, QStringLiteral("SyncTETime"), false));
  EXPECT_EQ(LoadString(o, QStringLiteral("OfflineDir"), QString()), QStringLiteral("Д:/офлайн"));
}

struct TBadFile
{
  const char* Name;
  QByteArray Bytes;
  int Line;  // where the parser stops
};

// Elements nested n levels deep on one line.
QByteArray Nested(int n)
{
  return "<settings>" + QByteArray("<a>").repeated(n) + QByteArray("</a>").repeated(n) + "</settings>\n";
}

// Guards a damaged file: it must be reported with name and line, left byte
// for byte until a setting changes, and kept as a backup when replaced.
TEST_F(SettingsStorageTest, BadFileReportedKeptAndBackedUp)
{
  const TBadFile cases[] = {
      {"truncated", QByteArray("<?xml version=\"1.0\"?>\n<settings>\n  <options>\n    <SyncTETime>True</Sy"), 4},
      {"malformed", QByteArray("<settings>\n<options>\n</settings>\n"), 3},
      {"empty", QByteArray(), 1},
      // Found by fuzzing: writing such a file overflowed the stack, and reading it took minutes.
      {"nested too deep", Nested(100000), 1},
      {"unknown encoding", QByteArray("<?xml version=\"1.0\" encoding=\"no-such\"?>\n<settings/>\n"), 1},
  };
  for (const TBadFile& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = Path("profile.xml");
    for (const QString& f : Files())
      QFile::remove(QDir(fDir.path()).filePath(f));
    WriteFileBytes(name, c.Bytes);

    TSettingsLoadError reported;
    TSettingsStorage::OnLoadError = [&](const TSettingsLoadError& e) { reported = e; };
    TSettingsStorage s;
    s.InitFileName(QStringLiteral("profile.xml"));
    s.SetManager(&fManager);
    TSettingsStorage::OnLoadError = nullptr;

    ASSERT_TRUE(s.HasBadFile());
    EXPECT_EQ(s.LoadError().FileName, name);
    EXPECT_EQ(s.LoadError().Line, c.Line);
    EXPECT_FALSE(s.LoadError().Reason.isEmpty());
    EXPECT_TRUE(s.LoadError().Text().contains(QStringLiteral("profile.xml:%1:").arg(c.Line)));
    EXPECT_EQ(reported.FileName, name);
    // Defaults are usable.
    EXPECT_FALSE(s.DocumentElement().isNull());

    // Nothing changed: the save keeps the bad file as it is.
    EXPECT_FALSE(s.Save());
    EXPECT_EQ(ReadFileBytes(name), c.Bytes);
    EXPECT_EQ(Files(), QStringList{"profile.xml"});

    // A setting changed: the bad file is copied aside, then replaced.
    SaveBoolean(s.DocumentElement(), QStringLiteral("CloseOnSuccess"), false);
    s.MarkModified();
    EXPECT_TRUE(s.Save());
    ASSERT_FALSE(s.BackupFileName().isEmpty());
    EXPECT_EQ(ReadFileBytes(s.BackupFileName()), c.Bytes);
    EXPECT_FALSE(s.HasBadFile());
    TSettingsStorage reread;
    reread.InitFileName(name);
    EXPECT_TRUE(reread.Load());
    EXPECT_FALSE(LoadBoolean(reread.DocumentElement(), QStringLiteral("CloseOnSuccess"), true));
    EXPECT_EQ(Files().size(), 2);
  }
}

struct TDeclaredFile
{
  const char* Name;
  QByteArray Bytes;
  const char* Value;  // the text of options/A as the file means it (UTF-8)
};

QByteArray Utf16LeWithBom(const QString& text)
{
  QByteArray out("\xFF\xFE", 2);
  for (QChar c : text) {
    out.append(char(c.unicode() & 0xFF));
    out.append(char(c.unicode() >> 8));
  }
  return out;
}

// Guards settings garbled a little more by every save: whatever encoding a file declares (one Qt cannot write,
// such as UTF-7, or another one), it is written as UTF-8 under a UTF-8 declaration, loads back to the same
// settings, and a second save gives the same bytes; a lone surrogate is replaced when the file is loaded.
TEST_F(SettingsStorageTest, SaveWritesUtf8AndRoundTrips)
{
  const TDeclaredFile cases[] = {
      {"UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<config><options><A>plain</A></options></config>\n",
       "plain"},
      // A lone surrogate (U+D83D, half of a pair) decoded from a damaged file becomes U+FFFD at load, so the
      // first save writes what was loaded.
      {"UTF-7, lone surrogate",
       "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<config><options><A>a+2D0-b</A></options></config>\n",
       "a\xEF\xBF\xBD"
       "b"},
      {"UTF-16, lone surrogate",
       Utf16LeWithBom(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<config><options><A>a") +
                      QChar(0xDC00) + QStringLiteral("b</A></options></config>\n")),
       "a\xEF\xBF\xBD"
       "b"},
      {"Latin-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<config><options><A>caf\xE9</A></options></config>\n",
       "caf\xC3\xA9"},
      // Found by fuzzing: Qt's reader takes control characters in the target of a processing instruction,
      // which no file can hold; the instruction goes.
      {"control characters",
       QByteArray("<?lym\x01\x00\x00\x00"
                  "e?>\n<config><options><A>plain</A></options></config>",
                  61),
       "plain"},
      {"no declaration", "<config><options><A>caf\xC3\xA9</A></options></config>", "caf\xC3\xA9"},
      {"UTF-16",
       Utf16LeWithBom(QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                        "<config><options><A>\xD0\x94\xC3\xA9</A></options></config>\n")),
       "\xD0\x94\xC3\xA9"},
  };
  for (const TDeclaredFile& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = Path("config.xml");
    WriteFileBytes(name, c.Bytes);
    TSettingsStorage s;
    s.InitFileName(name);
    ASSERT_TRUE(s.Load());
    const QString value = QString::fromUtf8(c.Value);
    EXPECT_EQ(LoadString(FindChild(s.DocumentElement(), QStringLiteral("options")), QStringLiteral("A"), QString()),
              value);
    ASSERT_TRUE(s.Save());
    const QByteArray first = ReadFileBytes(name);
    EXPECT_TRUE(first.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << first.left(60).toStdString();
    EXPECT_TRUE(first.contains(c.Value)) << first.toStdString();

    TSettingsStorage again;
    again.InitFileName(name);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.GetDocument().toString(), s.GetDocument().toString());
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(ReadFileBytes(name), first);
  }
}

// Guards processing instructions through save and load: one whose target only Qt's reader takes ("x~", which no
// written file can carry) goes at load, and a text after an instruction keeps its line breaks (carriage returns
// included) instead of gaining one at each save; every file that loads saves to one that loads to the same
// settings and saves to the same bytes again.
TEST_F(SettingsStorageTest, ProcessingInstructionsSurviveSaveAndLoad)
{
  const struct
  {
    const char* Name;
    QByteArray Bytes;
  } cases[] = {
      {"a target no file can carry", "<config><?x~?><options><A>plain</A></options></config>"},
      {"the same before the root", "<?x~?><config><options><A>plain</A></options></config>"},
      {"a text after an instruction", "<config><?p data?>text\r\r\rmore\r<options><A>plain</A></options></config>"},
      {"carriage returns only after it", "<config><options><?p?>\r\r\r\r<A>plain</A></options></config>"},
      {"an instruction of its own", "<config><?keep this?><options><A>plain</A></options></config>"},
      {"carriage returns in its data", "<config><?p a\r\rb\r?><options><A>plain</A></options></config>"},
      {"a text after an instruction before the root", "<?p?>\r\r<config><options><A>plain</A></options></config>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = Path("config.xml");
    WriteFileBytes(name, c.Bytes);
    TSettingsStorage s;
    s.InitFileName(name);
    ASSERT_TRUE(s.Load());
    ASSERT_TRUE(s.Save());
    const QByteArray first = ReadFileBytes(name);
    TSettingsStorage again;
    again.InitFileName(name);
    ASSERT_TRUE(again.Load()) << first.toStdString();
    EXPECT_EQ(again.GetDocument().toString(), s.GetDocument().toString());
    EXPECT_EQ(LoadString(FindChild(again.DocumentElement(), QStringLiteral("options")), QStringLiteral("A"), QString()),
              QStringLiteral("plain"));
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(ReadFileBytes(name), first);
  }
}

// Guards an empty or mangled load-error text: a '%' in the file name or the reason is kept as written.
TEST(SettingsLoadError, TextKeepsPercentSigns)
{
  const TSettingsLoadError parse{QStringLiteral("/tmp/a%2b%1.xml"), 3, 7, QStringLiteral("bad %1 here")};
  EXPECT_EQ(parse.Text(), QStringLiteral("/tmp/a%2b%1.xml:3:7: bad %1 here"));
  const TSettingsLoadError open{QStringLiteral("/tmp/x%1.xml"), 0, 0, QStringLiteral("denied %2")};
  EXPECT_EQ(open.Text(), QStringLiteral("/tmp/x%1.xml: denied %2"));
}

// Guards a failed write that replaces the good file or is reported as success.
TEST_F(SettingsStorageTest, FailedSaveRaisesAndKeepsTheOldFile)
{
  const QString name = Path("config.xml");
  TSettingsStorage s;
  s.InitFileName(QStringLiteral("config.xml"));
  s.SetManager(&fManager);
  SaveInteger(s.DocumentElement(), QStringLiteral("A"), 1);
  ASSERT_TRUE(s.Save());
  const QByteArray good = ReadFileBytes(name);

  // A folder that cannot be made (a file stands in its way) raises.
  WriteFileBytes(Path("blocked"), "x");
  TSettingsStorage nowhere;
  nowhere.InitFileName(QDir(Path("blocked")).filePath(QStringLiteral("config.xml")));
  EXPECT_THROW(nowhere.Save(), ESettingsError);

  // A read-only folder: the temporary file cannot be made, the rename never happens.
  QFile::setPermissions(fDir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  SaveInteger(s.DocumentElement(), QStringLiteral("A"), 2);
  bool raised = false;
  try {
    s.Save();
  } catch (const ESettingsError& e) {
    raised = true;
    EXPECT_TRUE(e.Message().contains(name));
  }
  QFile::setPermissions(fDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (::geteuid() != 0) {  // root ignores folder permissions
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadFileBytes(name), good);
  }
}

}  // namespace
