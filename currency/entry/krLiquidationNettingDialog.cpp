#include "krLiquidationNettingDialog.h"

#include "krTranslateConst.h"
#include "qwParams.h"

namespace {
const TConstRegistrar kTexts({{"LiqNettingStatus", "  [Liquidation Netting. %s %s]"}});
}

QString TdlgLiquidationNetting::CentralCounterpartyFirmID;
QString TdlgLiquidationNetting::CentralCounterpartyAccount;
QString TdlgLiquidationNetting::LiqNettingFirmID;
QString TdlgLiquidationNetting::LiqNettingFirmName;

void TdlgLiquidationNetting::UpdateParams(TKelParams& params)
{
  if (LiqNettingFirmID.isEmpty())
    return;
  params.Put(QStringLiteral("USERFIRMID"), CentralCounterpartyFirmID);
  params.Put(QStringLiteral("ACCOUNT"), CentralCounterpartyAccount);
  params.Put(QStringLiteral("CLIENTCODE"), QVariant());
  params.Put(QStringLiteral("BROKERREF"), QStringLiteral("LN//") + LiqNettingFirmID);
}

void TdlgLiquidationNetting::Cancel()
{
  LiqNettingFirmID.clear();
  LiqNettingFirmName.clear();
}

QString TdlgLiquidationNetting::StatusMessage()
{
  if (LiqNettingFirmID.isEmpty())
    return QString();
  return Format(TranslateConst(QStringLiteral("LiqNettingStatus")), {LiqNettingFirmID, LiqNettingFirmName});
}

namespace krLiquidationNettingDialog {
void Initialization() {}
void Finalization()
{
  TdlgLiquidationNetting::CentralCounterpartyFirmID.clear();
  TdlgLiquidationNetting::CentralCounterpartyAccount.clear();
  TdlgLiquidationNetting::Cancel();
}
}  // namespace krLiquidationNettingDialog
