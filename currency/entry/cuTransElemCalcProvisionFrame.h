/*
 * Declares a frame whose one box is filled from SYS_ENTRYSTATUS and written back to it on
 * gathering.
 */
#pragma once

#include "krBaseTransElem.h"

class QCheckBox;

// The "Calculate provision" box of packet entry.
class TfrmTransElemCalcProvision : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemCalcProvision(QObject* owner = nullptr);
  QCheckBox* CalcProvision() const { return fBox; }
  // A hidden frame counts as unchecked, whatever the box holds.
  bool Checked() const;
  void InitializeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  QCheckBox* fBox;
};
