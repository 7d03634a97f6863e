#include "krAdministrationModule.h"

TmdlAdministration* mdlAdministration = nullptr;

TmdlAdministration::TmdlAdministration(QObject* owner) : TmdlTEBaseActions(owner)
{
  setObjectName(QStringLiteral("mdlAdministration"));
  LoadForm(QStringLiteral(":/forms/mdlAdministration.xml"));
}

TmdlAdministration::~TmdlAdministration()
{
  if (mdlAdministration == this)
    mdlAdministration = nullptr;
}
