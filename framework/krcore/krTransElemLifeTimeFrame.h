#pragma once

#include "krBaseTransElem.h"

class TVexalNumberEdit;

// LIFETIME in seconds; 0 (the default) sends nothing: the order lives until the session ends.
class TfrmTransElemLifeTime : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemLifeTime(QObject* owner = nullptr);
  int Seconds() const;
  TVexalNumberEdit* Editor() const { return fSpin; }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QString Refusal() const override;

private:
  TVexalNumberEdit* fSpin;
};
