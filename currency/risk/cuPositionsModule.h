#pragma once

// The positions data module: answers the dialogs' unified-limit questions
// and keeps the position views.

#include "krModules.h"

#include <QString>

class TmdlPositions : public TmdlTEBaseActions
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlPositions(QObject* owner = nullptr);
  ~TmdlPositions() override;

  // Asks the layout service for the default layout sheet; the last request is
  // kept until the layout service exists.
  virtual void LoadDefaultLayoutSheet(const QString& name, const QString& secondName, bool flag);
  struct TLayoutRequest
  {
    QString Name;
    QString SecondName;
    bool Flag = false;
    int Count = 0;
  };
  const TLayoutRequest& LastLayoutRequest() const { return fLayoutRequest; }

private:
  TLayoutRequest fLayoutRequest;
};

extern TmdlPositions* mdlPositions;
