#include "krSMALimitsModule.h"

TmdlSMALimits* mdlSMALimits = nullptr;

TmdlSMALimits::TmdlSMALimits(QObject* owner)
    : TmdlFormModule(owner, mdlSMALimits, QStringLiteral("mdlSMALimits"), QStringLiteral(":/forms/mdlSMALimits.xml"))
{
}
