#include "krSMALimitsModule.h"

TmdlSMALimits* mdlSMALimits = nullptr;

TmdlSMALimits::TmdlSMALimits(QObject* owner) : TmdlTEBaseActions(owner)
{
  setObjectName(QStringLiteral("mdlSMALimits"));
  LoadForm(QStringLiteral(":/forms/mdlSMALimits.xml"));
}

TmdlSMALimits::~TmdlSMALimits()
{
  if (mdlSMALimits == this)
    mdlSMALimits = nullptr;
}
