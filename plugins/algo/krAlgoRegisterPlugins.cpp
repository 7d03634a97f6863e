// The plug-in's entry points, called by the terminal's plug-in manager.

#include "krAlgoModule.h"
#include "krBaseMainForm.h"
#include "krConsts.h"
#include "krPlugins.h"
#include "krSettings.h"
#include "krTranslator.h"

extern "C" __attribute__((visibility("default"))) int PluginInterfaceVersion() { return kPluginInterfaceVersion; }

extern "C" __attribute__((visibility("default"))) void RegisterPlugins(TPluginManager* manager)
{
  // The risk interface's terminal offers no algorithmic trading.
  if (SupportedMarketTypes & mtRisk)
    return;
  // The texts are there before the start broadcast localizes the module.
  Translator().LoadPackageLanguages(QStringLiteral(":/krAlgo"), Translator().Language());
  auto* module = new TmdlAlgo(TfmBaseMain::MainForm());
  mdlAlgo = module;
  manager->Register(new TAlgoPlugin(module));
}
