// The plug-in's entry points, called by the terminal's plug-in manager.

#include "krBaseMainForm.h"
#include "krPlugins.h"
#include "krRFSModule.h"
#include "krSettings.h"
#include "krTranslator.h"

namespace {
// The risk interface's terminal offers no request for stream.
constexpr quint16 kRiskInterface = 0x0200;
}  // namespace

extern "C" __attribute__((visibility("default"))) int PluginInterfaceVersion() { return kPluginInterfaceVersion; }

extern "C" __attribute__((visibility("default"))) void RegisterPlugins(TPluginManager* manager)
{
  if (SupportedMarketTypes & kRiskInterface)
    return;
  // The texts are there before the start broadcast localizes the module.
  Translator().LoadPackageLanguages(QStringLiteral(":/krRFS"), Translator().Language());
  auto* module = new TmdlRFS(TfmBaseMain::MainForm());
  mdlRFS = module;
  manager->Register(new TRFSPlugin(module));
}
