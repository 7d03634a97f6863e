// The package's unit start-up and clean-up: run when the library is loaded and when it is unloaded (the terminal
// keeps it until exit). The module registers and undoes the rest itself.

#include "krRFSFormat.h"
#include "krTEConfigSession.h"

#include <QStringList>

namespace {

struct TPackageUnits
{
  // The RFS store is configured from the package's own resource.
  TPackageUnits()
  {
    TERegisterConfigResources(QStringLiteral("RFS"), {QStringLiteral(":/krRFS/TECONFIGURATION20")});
    krRFSFormat::Initialization();
  }
  ~TPackageUnits()
  {
    krRFSFormat::Finalization();
    TERegisterConfigResources(QStringLiteral("RFS"), {});
  }
};

TPackageUnits gPackageUnits;

}  // namespace
