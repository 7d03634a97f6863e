#include "krLiquidationNettingDialog.h"

#include "qwParams.h"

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

namespace krLiquidationNettingDialog {
void Initialization() {}
void Finalization()
{
  TdlgLiquidationNetting::CentralCounterpartyFirmID.clear();
  TdlgLiquidationNetting::CentralCounterpartyAccount.clear();
  TdlgLiquidationNetting::Cancel();
}
}  // namespace krLiquidationNettingDialog
