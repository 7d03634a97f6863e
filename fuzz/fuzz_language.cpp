// Language resources: whatever the bytes, every key of every section reads,
// expands and lands on components without a crash or a hang (a variable
// naming itself included).

#include "krErrors.h"
#include "krTranslator.h"

#include <QAction>
#include <QGuiApplication>
#include <QObject>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static int argc = 1;
  static char name[] = "fuzz_language";
  static char* argv[] = {name, nullptr};
  static const bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
  (void)offscreen;
  static QGuiApplication app(argc, argv);
  const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
  TTranslator& t = TTranslator::Instance();
  t.Clear();
  try {
    t.AddResource(QStringLiteral("English"), content, QStringLiteral("FUZZ"));
    t.AddResource(QStringLiteral("Russian"), content, QStringLiteral("FUZZ"));
    t.SetLanguage(QStringLiteral("Russian"));
    // The sections a terminal reads by name, and the components they name.
    QObject owner;
    owner.setObjectName(QStringLiteral("Owner"));
    auto* action = new QAction(&owner);
    action->setObjectName(QStringLiteral("Action"));
    for (const QString& section : {QStringLiteral("Consts"), QStringLiteral("Columns"), QStringLiteral("Variables"),
                                   QStringLiteral("Owner"), QStringLiteral("config.xml")}) {
      for (const QString& key : t.Keys(section)) {
        (void)t.Text(section, key);
        (void)t.Expand(key);
      }
      t.TranslateComponents(&owner, section);
    }
    (void)t.ColumnCaption(QStringLiteral("Owner"), QStringLiteral("Action"), QString());
  } catch (const EKrError&) {
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the translator threw: %s\n", e.what());
    std::abort();
  }
  return 0;
}
