#include "krFirmAdminModule.h"

TmdlFirmAdmin* mdlFirmAdmin = nullptr;

TmdlFirmAdmin::TmdlFirmAdmin(QObject* owner) : TmdlTEBaseActions(owner)
{
  setObjectName(QStringLiteral("mdlFirmAdmin"));
  LoadForm(QStringLiteral(":/forms/mdlFirmAdmin.xml"));
}

TmdlFirmAdmin::~TmdlFirmAdmin()
{
  if (mdlFirmAdmin == this)
    mdlFirmAdmin = nullptr;
}
