#include "krRiskParamsModule.h"

TmdlRiskParams* mdlRiskParams = nullptr;

TmdlRiskParams::TmdlRiskParams(QObject* owner)
    : TmdlFormModule(owner, mdlRiskParams, QStringLiteral("mdlRiskParams"), QStringLiteral(":/forms/mdlRiskParams.xml"))
{
}
