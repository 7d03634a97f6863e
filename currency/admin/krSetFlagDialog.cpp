/*
 * Switches one Yes/No flag with one check box. A subclass passes the transaction and flag names
 * and calls AddFlag while building its form, before parameters are shown or gathered, as both
 * steps use that box.
 */
#include "krSetFlagDialog.h"

#include "cuAdminFields.h"
#include "krQorConsts.h"

#include <QCheckBox>

TdlgTransSetFlag::TdlgTransSetFlag(QObject* owner, const QString& transaction, const QString& flag)
    : TdlgBaseTE(owner), fTransaction(transaction), fFlag(flag)
{
}

void TdlgTransSetFlag::AddFlag(const char* name, const QString& caption)
{
  Flag = AddCheckBox(QLatin1String(name), caption);
}

void TdlgTransSetFlag::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // When the parameter is absent the box keeps its present state instead of being unticked.
  if (params.Exists(fFlag))
    Flag->setChecked(krAdmin::StartsWithYes(params.Get(fFlag)));
}

void TdlgTransSetFlag::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  params.Put(fFlag, YesNo(Flag->isChecked()));
}
