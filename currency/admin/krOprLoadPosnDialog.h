#pragma once

#include "krBaseTransaction.h"

class QCheckBox;
class QLabel;
class TVexalNumberEdit;
class TfrmTransElemBankAccId;
class TfrmTransElemFirm;

// A firm's limits by money on one money position (OPR_LOAD_POSN).
class TdlgTransOprLoadPosn : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransOprLoadPosn(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("OPR_LOAD_POSN"); }
  QString ConfirmPrompt() const override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QLabel* edFirm = nullptr;
  TfrmTransElemFirm* frmFirm = nullptr;
  TfrmTransElemBankAccId* frmBankAccId = nullptr;
  TVexalNumberEdit* edExtLimit = nullptr;
  TVexalNumberEdit* edUpperLimit = nullptr;
  QCheckBox* CheckExtLimit = nullptr;
  QCheckBox* CheckUpperLimit = nullptr;
  QCheckBox* AllowBreach = nullptr;

protected:
  void FormCreate() override;

private:
  // The firm as edFirm shows it: its name with the profile's FirmsByName, else its id.
  QString FirmShown(const QString& firm) const;
  QLabel* fFirmLabel = nullptr;
  QString fFirmId;
  TKelParams fPosition;  // CURRCODE and TAG of the position opened on
};
