#include "krFirmAdminModule.h"

TmdlFirmAdmin* mdlFirmAdmin = nullptr;

TmdlFirmAdmin::TmdlFirmAdmin(QObject* owner)
    : TmdlFormModule(owner, mdlFirmAdmin, QStringLiteral("mdlFirmAdmin"), QStringLiteral(":/forms/mdlFirmAdmin.xml"))
{
}
