#include "krAdministrationModule.h"

TmdlAdministration* mdlAdministration = nullptr;

TmdlAdministration::TmdlAdministration(QObject* owner)
    : TmdlFormModule(owner, mdlAdministration, QStringLiteral("mdlAdministration"),
                     QStringLiteral(":/forms/mdlAdministration.xml"))
{
}
