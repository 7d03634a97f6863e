#pragma once

#include "krBaseTransaction.h"

class QCheckBox;
class TVexalNumberEdit;
class TfrmTransElemAsset;
class TfrmTransElemFirmTrdAcc;

// A holding's external sell limit by securities, with its soft-limit and breach switches.
class TdlgTransSetHoldLimits : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetHoldLimits(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_HOLD_LIMITS"); }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  // A checked limit needs a valid number; an unchecked one an empty edit or a number.
  bool InputAccepted() const override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  TfrmTransElemFirmTrdAcc* frmTrdAcc = nullptr;
  TfrmTransElemAsset* frmAsset = nullptr;
  TVexalNumberEdit* edLimit = nullptr;
  QCheckBox* Check = nullptr;
  QCheckBox* SoftLimit = nullptr;
  QCheckBox* AllowBreach = nullptr;

protected:
  void FormCreate() override;
  // The holdings may arrive after the dialog opened: their switches are shown once they do.
  void InitiateAction() override;

private:
  // Shows the holding's switches; false without a holding row.
  bool ShowSwitches();
  QString fLimitName = QStringLiteral("QTYLIMITSELL");
  bool fSwitchesShown = false;  // from a holding row, or changed by the user
};
