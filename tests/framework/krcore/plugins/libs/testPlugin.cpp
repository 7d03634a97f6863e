// One source for the test plug-ins; KR_TEST_PLUGIN_KIND picks what it does
// wrong (nothing, for "good").

#include "krBaseMainForm.h"
#include "krModules.h"
#include "krPlugins.h"

#include <stdexcept>

#define KIND_GOOD 1
#define KIND_NOENTRY 2
#define KIND_OLDVERSION 3
#define KIND_THROWS 4
#define KIND_DUPLICATE 5

namespace {

// Counts the start broadcasts it gets in its "Starts" property.
class TmdlTestPlugin : public TmdlBasePlugin
{
public:
  // The object name is what FindModule is asked for in the tests, so each kind passes a different
  // one.
  TmdlTestPlugin(QObject* owner, const QString& name) : TmdlBasePlugin(owner) { setObjectName(name); }
  void HandleBroadcast(TBroadcast& b) override
  {
    TmdlBasePlugin::HandleBroadcast(b);
    // An unset property reads as 0, so the first start broadcast leaves 1 and a repeated one would
    // show as 2.
    if (b.Kind() == bkStart)
      setProperty("Starts", property("Starts").toInt() + 1);
  }
};

// Creates the module under the main form, then registers a plug-in built on it. The noentry build
// has no call to it, hence the attribute.
[[maybe_unused]] void Make(TPluginManager* manager, const char* module, const char* plugin)
{
  auto* m = new TmdlTestPlugin(TfmBaseMain::MainForm(), QString::fromLatin1(module));
  manager->Register(new TPlugin(m, QString::fromLatin1(plugin)));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int PluginInterfaceVersion()
{
  return KR_TEST_PLUGIN_KIND == KIND_OLDVERSION ? kPluginInterfaceVersion - 1 : kPluginInterfaceVersion;
}

#if KR_TEST_PLUGIN_KIND != KIND_NOENTRY
extern "C" __attribute__((visibility("default"))) void RegisterPlugins(TPluginManager* manager)
{
#if KR_TEST_PLUGIN_KIND == KIND_GOOD
  Make(manager, "mdlTestGood", "GoodPlugin");
#elif KR_TEST_PLUGIN_KIND == KIND_OLDVERSION
  Make(manager, "mdlTestOld", "OldPlugin");
#elif KR_TEST_PLUGIN_KIND == KIND_THROWS
  // Module and registration are both made before the throw, so the manager has something to undo.
  Make(manager, "mdlTestThrows", "ThrowsPlugin");
  throw std::runtime_error("no gateway for the test");
#elif KR_TEST_PLUGIN_KIND == KIND_DUPLICATE
  // Only the plug-in name clashes with the good library; the module name differs, so the test can
  // look for this module by itself.
  Make(manager, "mdlTestDuplicate", "GoodPlugin");
#endif
}
#endif
