#pragma once

#include "krBaseTransElem.h"

class QLineEdit;

// CPUSERALIAS of a negotiated deal (at most 12 characters; spaces alone are not sent).
class TfrmTransElemCpUserAlias : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemCpUserAlias(QObject* owner = nullptr);
  // The dialog's transaction takes the frame (asked before the frame is built).
  static bool SupportedIn(const TdlgBaseTransaction* d);
  QLineEdit* Editor() const { return fEdit; }
  bool Supported() const;
  void InitializeControls() override;
  void UpdateEnabledState() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  QLineEdit* fEdit;
};
