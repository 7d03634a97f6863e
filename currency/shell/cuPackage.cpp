// The package's unit start-up and clean-up, in link order. This is the only
// place that runs them: one static object whose constructor runs every
// unit's Initialization() when the library is loaded and whose destructor
// runs the Finalization()s in reverse when it is unloaded. The units' own
// globals (texts, lists) are made by then: this file is linked last.

#include "cuCalculatorDialogs.h"
#include "cuConsts.h"
#include "cuEntry.h"
#include "cuLibrary.h"
#include "cuLoader.h"
#include "cuMainForm.h"
#include "cuNegdealComplexDialog.h"
#include "cuNegdealDialog.h"
#include "cuOTCT.h"
#include "cuReports.h"
#include "cuSettings.h"
#include "cuTransferActions.h"
#include "cuUserFirmJunction.h"
#include "krFrameworkServices.h"
#include "krLiquidationNettingDialog.h"
#include "krSMALimitsModule.h"
#include "krSettingsConnections.h"
#include "krTEConfigSession.h"
#include "krUTLOrderHandler.h"

namespace {

struct TPackageUnits
{
  TPackageUnits()
  {
    // The main store's configuration, and the demo market installed beside the
    // program or in the source tree it was built in.
    TERegisterConfigResources(QStringLiteral("TE"), {QStringLiteral(":/krCurrency/TECONFIGURATION05"),
                                                     QStringLiteral(":/krCurrency/TECONFIGURATION10")});
    SetDemoMarketPlaces({QStringLiteral("../share/vexal/demo.xml"), QStringLiteral("../../tradesim/markets/demo.xml"),
                         QStringLiteral("../tradesim/markets/demo.xml")});
    krLiquidationNettingDialog::Initialization();
    cuSettings::Initialization();
    cuConsts::Initialization();
    cuOTCT::Initialization();
    cuUserFirmJunction::Initialization();
    cuReports::Initialization();
    cuEntry::Initialization();
    cuNegdealDialog::Initialization();
    cuNegdealComplexDialog::Initialization();
    cuMainForm::Initialization();
    cuMainFormTransfers::Initialization();
    cuLoader::Initialization();
    krUTLOrderHandler::Initialization();
    cuLibrary::Initialization();
    cuCalculatorDialogs::Initialization();
    krSMALimitsModule::Initialization();
  }
  ~TPackageUnits()
  {
    krSMALimitsModule::Finalization();
    cuCalculatorDialogs::Finalization();
    cuLibrary::Finalization();
    krUTLOrderHandler::Finalization();
    cuLoader::Finalization();
    cuMainFormTransfers::Finalization();
    cuMainForm::Finalization();
    cuNegdealComplexDialog::Finalization();
    cuNegdealDialog::Finalization();
    cuEntry::Finalization();
    cuReports::Finalization();
    cuUserFirmJunction::Finalization();
    cuOTCT::Finalization();
    cuConsts::Finalization();
    cuSettings::Finalization();
    krLiquidationNettingDialog::Finalization();
    SetDemoMarketPlaces({});
    TERegisterConfigResources(QStringLiteral("TE"), {});
    FreeRTDE();
  }
};

TPackageUnits gPackageUnits;

}  // namespace
