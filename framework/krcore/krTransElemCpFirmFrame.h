#pragma once

#include "krBaseTransElem.h"
#include "qwLookup.h"

// The counterparty firm (CPFIRMID): the firms of FIRMS whose TYPE shares a
// bit with the frame's firm-type mask (DefaultCpFirmTypeMask until a dialog
// sets its own; every firm when the mask is 0), passing ValueSetFilter.
class TfrmTransElemCpFirm : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemCpFirm(QObject* owner = nullptr);
  TKelLookupCombo* lcCpFirm() const { return fFirm; }
  QString FirmID() const { return VarToStr(fFirm->KeyValue()); }
  void SetFirmID(const QString& firm) { fFirm->SetKeyValue(firm); }
  // The firm types offered (0 until set: DefaultCpFirmTypeMask).
  void SetFirmTypeMask(qint32 mask);
  qint32 FirmTypeMask() const;

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void BoardChanged(const TKelRecord& board) override;

protected:
  virtual bool ValueSetFilter(const TKelRecord& firm) const;
  // Builds the lookup's list; descendants adjust the lookup first.
  virtual void InitLookup();
  void RefreshList();

private:
  TKelLookupCombo* fFirm;
  qint32 fFirmTypeMask = 0;
};
