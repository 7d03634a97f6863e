/*
 * Sets up a choice of execution at one price or at several, sent as the SPLITFLAG parameter.
 */
#include "krTransElemSplitFlagFrame.h"

TfrmTransElemSplitFlag::TfrmTransElemSplitFlag(QObject* owner) : TfrmTransElemChoice(owner)
{
  setObjectName(QStringLiteral("frmSplitFlag"));
  SetParamName(QStringLiteral("SPLITFLAG"));
  SetCaption(QStringLiteral("Execution:"));
  SetChoices(
      {{QStringLiteral("S"), QStringLiteral("One price")}, {QStringLiteral("N"), QStringLiteral("Several prices")}});
}
