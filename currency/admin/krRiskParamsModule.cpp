#include "krRiskParamsModule.h"

TmdlRiskParams* mdlRiskParams = nullptr;

TmdlRiskParams::TmdlRiskParams(QObject* owner) : TmdlTEBaseActions(owner)
{
  setObjectName(QStringLiteral("mdlRiskParams"));
  LoadForm(QStringLiteral(":/forms/mdlRiskParams.xml"));
}

TmdlRiskParams::~TmdlRiskParams()
{
  if (mdlRiskParams == this)
    mdlRiskParams = nullptr;
}
