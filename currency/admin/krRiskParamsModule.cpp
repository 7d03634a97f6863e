/*
 * Ties the risk-parameter actions and their dialogs into the program by answering broadcasts.
 * HandleBroadcast registers the dialog classes at the start and removes them at the end, checks
 * that the actions are present, links the risk views to their masters, and holds the TRDACC table
 * from the store's creation to its release. FindAccountForBankAcc reads that table, so it changes
 * nothing while no store is there. FirmPositionsUpdate hands its question on to the main window's
 * own rule.
 */
#include "krRiskParamsModule.h"

#include "cuAdminActionNames.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseMainForm.h"
#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krFirmFullCoveredDialog.h"
#include "krFrameworkServices.h"
#include "krRelations.h"
#include "krSetBankAccFlagDialog.h"
#include "krSetRmCollateralDialog.h"
#include "krSetRmCollateralPercentDialog.h"
#include "krSetRmPriceRangeDialog.h"
#include "krSetRmProductSpreadDialog.h"
#include "krSetRmTrdAccPriceRangeDialog.h"
#include "krTrdAccFullCoveredDialog.h"

TmdlRiskParams* mdlRiskParams = nullptr;

namespace {

// The dialogs the module's actions open by class name; the settlement-account flags are rows of one class.
const TClassTable& RiskParamDialogs()
{
  // Built on the first call and kept, so bkStart registers and bkEnd unregisters one and the same
  // table.
  static const TClassTable table =
      TClassTable()
          .Class<TdlgTransSetRmPriceRange>()
          .Class<TdlgTransSetRmCollateral>()
          .Class<TdlgTransSetRmProductSpread>()
          .Row<TdlgTransSetBankAccFlag>(QStringLiteral("TdlgTransSetRmCalcPercent"),
                                        TBankAccFlagRow{"SET_RM_CALC_PERCENT", "CALC_PERCENT",
                                                        "dlgTransSetRmCalcPercent", "Percent Risks Calculation",
                                                        "CalcPercent", "Calculate percent risks"})
          .Class<TdlgTransSetRmTrdAccPriceRange>()
          .Class<TdlgTrdAccFullCovered>()
          .Row<TdlgTransSetBankAccFlag>(QStringLiteral("TdlgBankAccFullCovered"),
                                        TBankAccFlagRow{"SET_BANKACC_FULLCOVERED", "FULLCOVEREDBUY",
                                                        "dlgBankAccFullCovered",
                                                        "Trading Without Full Pre-funding for ${Bankacc} Account ",
                                                        "FullCoveredBuy", "Prohibit trading without full pre-funding"})
          .Class<TdlgFirmFullCovered>()
          .Class<TdlgTransSetRmCollateralPercent>();
  return table;
}

// One list serves both masters in the bkRelations step: the firm links these views by FIRMID, the
// settlement account by BANKACCID.
const QLatin1String kRiskViews[] = {AdminAction::FirmRmPriceRangeFirm, AdminAction::RmPriceRangeFirm,
                                    AdminAction::RmTrdAcc, AdminAction::RmTrdAccPriceRange};

}  // namespace

TmdlRiskParams::TmdlRiskParams(QObject* owner)
    : TmdlFormModule(owner, mdlRiskParams, QStringLiteral("mdlRiskParams"), QStringLiteral(":/forms/mdlRiskParams.xml"))
{
}

void TmdlRiskParams::HandleBroadcast(TBroadcast& broadcast)
{
  // The base class handles the broadcast first; the steps below add to what it did.
  TmdlTEBaseActions::HandleBroadcast(broadcast);
  switch (broadcast.Kind()) {
  case bkStart: {
    RiskParamDialogs().Register();
    QList<TKelBrowseAction*> views;
    // An action that is missing or is not a browse action gives null in the cast and is left out
    // of the list.
    for (QLatin1String n : {AdminAction::RmPriceRangeFirm, AdminAction::RmTrdAcc, AdminAction::RmTrdAccPriceRange})
      if (auto* view = qobject_cast<TKelBrowseAction*>(FindAction(n)))
        views << view;
    mdlRTDE()->AddRTDEActions(views);
    break;
  }
  case bkEnd:
    RiskParamDialogs().Unregister();
    break;
  case bkDataHandlers:
    // An action that FindAction does not know is skipped, so a form resource without it does no
    // harm here.
    for (QLatin1String n :
         {AdminAction::RmPriceRangeFirm, AdminAction::FirmRmPriceRangeFirm, AdminAction::RmTrdAcc,
          AdminAction::RmTrdAccPriceRange, AdminAction::SetRmPriceRange, AdminAction::SetRmCalcPercent,
          AdminAction::SetRmCollateral, AdminAction::SetRmCollateralPercent, AdminAction::SetRmProductSpread,
          AdminAction::SetRmTrdAccPriceRange, AdminAction::TrdAccFullCovered, AdminAction::BankAccFullCovered,
          AdminAction::AdminFirmFullCovered})
      if (TKelContextAction* a = FindAction(n))
        AccessManager().CheckActionPresence(a, true);
    break;
  case bkRelations:
    // The kind alone does not give access to the master, so the broadcast is cast to its own type;
    // a broadcast without a master peer adds no links.
    if (auto* b = dynamic_cast<TRelationsBroadcast*>(&broadcast); b && b->MasterPeer())
      for (QLatin1String n : kRiskViews)
        b->MasterPeer()->Add(n, QStringLiteral("FIRMID"), n == AdminAction::FirmRmPriceRangeFirm ? 1 : 0,
                             n == AdminAction::FirmRmPriceRangeFirm ? 0x0001 : 0x0005, 0);
    if (TMasterPeer* bankAcc =
            TRelationsManager::Instance().RegisterMaster(QStringLiteral("BankAcc"), QStringLiteral("BANKACCID")))
      for (QLatin1String n : kRiskViews)
        bankAcc->Add(n, QStringLiteral("BANKACCID"), 0, 0x0001, 0);
    break;
  case bkStoreCreated: {
    TfmBaseMain* main = TfmBaseMain::MainForm();
    // Stays null when the main window, its store or the table is not there, and
    // FindAccountForBankAcc then returns at once.
    fTrdAccTable = main && main->GetMainStore() ? main->GetMainStore()->FindTable(QStringLiteral("TRDACC")) : nullptr;
    break;
  }
  case bkStoreReleased:
    // The QPointer would turn null only when the table is destroyed; clearing it here ends its use
    // as soon as the store is released.
    fTrdAccTable = nullptr;
    break;
  default:
    break;
  }
}

void TmdlRiskParams::FindAccountForBankAcc(TKelContextAction*, IKelContext* context)
{
  TKelParams* p = context ? context->Params() : nullptr;
  // A row that already names a trading account keeps it; the search is for rows whose TRDACCID is
  // empty.
  if (!p || !fTrdAccTable || !p->AsString(QStringLiteral("TRDACCID")).isEmpty())
    return;
  const QString bank = p->AsString(QStringLiteral("BANKACCID"));
  // The first account of the settlement account in the table's own order.
  TKelView accounts(fTrdAccTable, QStringLiteral("TRDACCID"),
                    [&bank](const TKelRecord& r) { return r.AsString(QStringLiteral("BANKACCID")) == bank; });
  // With no account for the settlement account TRDACCID stays empty. With several, the first in
  // the view is put in, and the dialog opens on that one.
  if (accounts.Count() > 0)
    p->Put(QStringLiteral("TRDACCID"), accounts.Record(0).Value(QStringLiteral("TRDACCID")));
}

void TmdlRiskParams::FirmPositionsUpdate(TKelContextAction* sender)
{
  // The main window's view actions hold the rule.
  QObject* main = TfmBaseMain::MainForm();
  // The object is found by its name among the main window's direct children and the method is
  // called by name, so this module needs no header of that class.
  QObject* views =
      main ? main->findChild<QObject*>(QStringLiteral("ViewActions"), Qt::FindDirectChildrenOnly) : nullptr;
  // invokeMethod returns false when the object has no such method. The action is then disabled, as
  // it is without a main window, instead of keeping whatever state it had.
  if (!views ||
      !QMetaObject::invokeMethod(views, "FirmPositionsUpdate", Qt::DirectConnection, Q_ARG(TKelContextAction*, sender)))
    sender->setEnabled(false);
}
