// What config.xml and profile.xml mean, not only their XML: a file that loads
// keeps its meaning through a save (connections with their parts, language,
// plug-in folder; the profile's trading options and value sets), and a
// second save writes the same bytes. Nothing but a load error may stop it.

#include "krSettings.h"

#include <QDir>
#include <QFile>
#include <QMessageLogContext>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray ReadAll(const QString& name)
{
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate removes the rest of a longer earlier input. The file closes on return, so the load that
// follows reads complete content.
bool WriteAll(const QString& name, const uint8_t* data, size_t size)
{
  QFile f(name);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  f.write(reinterpret_cast<const char*>(data), qint64(size));
  return true;
}

// Aborting is what makes the fuzzer record the input as a crash. The %s output stops at the first
// zero byte, so the print can be shorter than the data.
[[noreturn]] void Fail(const char* what, const QByteArray& a = {}, const QByteArray& b = {})
{
  std::fprintf(stderr, "settings meaning: %s\n--- first\n%s\n--- second\n%s\n", what, a.constData(), b.constData());
  std::abort();
}

// Flattens the settings into one string, so that two loads compare with a single ==. Language
// "English", folder "plugins" and active index 0 begin it as "English|plugins|active 0"; each
// connection then adds a line, with its trade engine before its risk engine. A setting left out
// here can change in a save unnoticed.
QString Meaning(const TVexalGlobals& g)
{
  QString m = g.Language() + u'|' + g.PluginFolder();
  const TVexalConnections* list = g.GetBaseConnections();
  m += QStringLiteral("|active %1").arg(list->ActiveIndex());
  for (int i = 0; i < list->Count(); ++i) {
    const TTEConnection* c = list->GetItem(i);
    m +=
        u'\n' + c->Name() + u'|' + c->Transport() + u'|' + c->MarketFile() + u'|' + c->User() + u'|' + c->Certificate();
    for (const TEngineConfig* e : {&c->TradeEngine(), &c->RiskEngine()})
      m += QStringLiteral("|%1:%2:%3|%4:%5")
               .arg(e->Pexa.Server(), e->Pexa.Service())
               .arg(e->Pexa.Marked())
               .arg(e->Bridge.Hosts())
               .arg(e->Bridge.Marked());
  }
  return m;
}

// The defaulted == compares member by member, so an option added to the struct is checked without
// further code.
struct TProfileMeaning
{
  bool ShortFirmID, SlashInBrokerRef, NoSuccessMessage;
  TValueSetChoices ValueSets;
  bool operator==(const TProfileMeaning&) const = default;
};

TProfileMeaning Meaning(const TTEProfile& p)
{
  return {p.ShortFirmID(), p.SlashInBrokerRef(), p.NoSuccessMessage(), p.ValueSets()};
}

// Null means that Load refused the file, which RoundTrip accepts for raw input. An exception is
// not caught here and passes to the caller.
std::unique_ptr<TVexalGlobals> LoadGlobals(const QString& name)
{
  auto g = std::make_unique<TVexalGlobals>(std::make_unique<TVexalConnections>());
  g->InitFileName(name);
  if (!g->Load())
    return nullptr;
  return g;
}

std::unique_ptr<TTEProfile> LoadProfile(const QString& name)
{
  auto p = std::make_unique<TTEProfile>();
  p->InitFileName(name);
  if (!p->Load())
    return nullptr;
  return p;
}

// Loads, saves, loads, saves, loads: the meaning after the first save is the
// meaning for good, and the second save changes no byte.
template <class Load, class Mean> void RoundTrip(const QString& name, Load load, Mean mean)
{
  auto first = load(name);
  // Arbitrary bytes may be refused; after a Save the same refusal is a failure, because the
  // program wrote that file itself.
  if (!first)
    return;
  // Taken before the first Save, so the comparison below is with what the input meant, not with
  // what was written.
  const auto once = mean(*first);
  first->Save();
  const QByteArray saved = ReadAll(name);
  auto second = load(name);
  if (!second)
    Fail("a saved file does not load", saved);
  if (!(mean(*second) == once))
    Fail("the saved file means other settings", saved);
  second->Save();
  const QByteArray again = ReadAll(name);
  if (again != saved)
    Fail("a second save changed the bytes", saved, again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Static, so one folder serves the whole run and its files are overwritten by each input.
  // /dev/shm is held in memory on Linux, which spares the disk.
  static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                               ? QStringLiteral("/dev/shm/kr-fuzz-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/kr-fuzz-XXXXXX"));
  static const auto quiet = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  (void)quiet;
  const QString config = QDir(dir.path()).filePath(QStringLiteral("config.xml"));
  const QString profile = QDir(dir.path()).filePath(QStringLiteral("profile.xml"));
  // The same bytes are tried as both kinds of file. A failed write says nothing about the settings
  // code, so the input is skipped.
  if (!WriteAll(config, data, size) || !WriteAll(profile, data, size))
    return 0;
  try {
    RoundTrip(config, LoadGlobals, [](const TVexalGlobals& g) { return Meaning(g); });
    RoundTrip(profile, LoadProfile, [](const TTEProfile& p) { return Meaning(p); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "a settings file threw past its load: %s\n", e.what());
    std::abort();
  }
  return 0;
}
