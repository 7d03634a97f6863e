#include "cuPositionsModule.h"

TmdlPositions* mdlPositions = nullptr;

TmdlPositions::TmdlPositions(QObject* owner) : TmdlTEBaseActions(owner)
{
  setObjectName(QStringLiteral("mdlPositions"));
}

TmdlPositions::~TmdlPositions()
{
  if (mdlPositions == this)
    mdlPositions = nullptr;
}

void TmdlPositions::LoadDefaultLayoutSheet(const QString& name, const QString& secondName, bool flag)
{
  fLayoutRequest = {name, secondName, flag, fLayoutRequest.Count + 1};
}
