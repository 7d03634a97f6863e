/*
 * Edits the MATCHREF reference, capped at kMaxLength characters, and gathers it trimmed; a blank
 * entry puts nothing, so a MATCHREF already in params stays.
 */
#include "krTransElemMatchRefFrame.h"

#include <QLineEdit>

TfrmTransElemMatchRef::TfrmTransElemMatchRef(QObject* owner) : TfrmTransElemEdit(owner)
{
  setObjectName(QStringLiteral("frmMatchRef"));
  SetParamName(QStringLiteral("MATCHREF"));
  SetCaption(QStringLiteral("Match ref.:"));
  fEdit->setMaxLength(kMaxLength);
}

void TfrmTransElemMatchRef::GatherParams(TKelParams& params)
{
  // Blanks around a reference never match the partner's.
  const QString t = fEdit->text().trimmed();
  if (!t.isEmpty())
    params.Put(ParamName(), t);
}
