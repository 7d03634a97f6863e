// The main window's handlers of the calculator actions.

#include "cuMainForm.h"

#include "krActions.h"

// Shared path of the calculator handlers, which differ only in the dialog class name they pass; a
// change here reaches all of them.
void TfmMain::ShowCalculator(QObject* sender, IKelContext* context, const QString& dialogClass)
{
  TKelParams params;
  // A sender that is not a context action is accepted too: the cast gives null and the parameters
  // start empty.
  if (auto* a = qobject_cast<TKelContextAction*>(sender))
    params = a->Params();
  // Merging comes after the action's own parameters are taken, because it works on them together
  // with the context, and before the dialog, which receives the finished set.
  MergeParams(params, context);
  ShowDialog(dialogClass, params, 0);
}

void TfmMain::CalcWdAssetsSingleCurrExecute(QObject* sender, IKelContext* context)
{
  ShowCalculator(sender, context, QStringLiteral("TdlgWdAssetsSingleCurr"));
}

void TfmMain::CalcWdAssetsMultipleCurrsExecute(QObject* sender, IKelContext* context)
{
  ShowCalculator(sender, context, QStringLiteral("TdlgWdAssetsMultipleCurrs"));
}

void TfmMain::CalcPlannedOpsExecute(QObject* sender, IKelContext* context)
{
  ShowCalculator(sender, context, QStringLiteral("TdlgPlannedOpsEx"));
}

void TfmMain::CalcPosByCurrExecute(QObject* sender, IKelContext* context)
{
  ShowCalculator(sender, context, QStringLiteral("TdlgPosByCurr"));
}

void TfmMain::CalcTOMProvisionExecute(QObject* sender, IKelContext* context)
{
  ShowCalculator(sender, context, QStringLiteral("TdlgTOMProvision"));
}

void TfmMain::CalcRiskChangeProvisionExecute(QObject* sender, IKelContext* context)
{
  ShowCalculator(sender, context, QStringLiteral("TdlgRiskChangeProvision"));
}

void TfmMain::DisplayUTLExecute(QObject* sender, IKelContext* context)
{
  ShowCalculator(sender, context, QStringLiteral("TdlgDisplayUTL"));
}
