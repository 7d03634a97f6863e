// The package's unit start-up and clean-up: run when the library is loaded and when it is unloaded (the terminal
// keeps it until exit). The module registers and undoes the rest itself.

#include "krAlgoConsts.h"
#include "krAlgoFormat.h"
#include "krQorClient.h"
#include "krTEConfigSession.h"

#include <QStringList>

namespace {

struct TPackageUnits
{
  // The ALGO store is configured from the package's own resource; the texts and renderers are the package's.
  TPackageUnits()
  {
    TERegisterConfigResources(QStringLiteral("ALGO"), {QStringLiteral(":/krAlgo/TECONFIGURATION30")});
    krAlgoConsts::Initialization();
    krAlgoFormat::Initialization();
  }
  ~TPackageUnits()
  {
    krAlgoFormat::Finalization();
    TERegisterConfigResources(QStringLiteral("ALGO"), {});
  }
};

TPackageUnits gPackageUnits;

}  // namespace
