#pragma once

#include "krTransElemCpFirmFrame.h"

// The counterparty firm: the central counterparty on the over-the-counter
// boards, the central bank on its auction boards (for traders).
class TfrmTransElemCuFirm : public TfrmTransElemCpFirm
{
  Q_OBJECT
public:
  static const QString kCentralCounterparty;
  static const QString kCentralBank;
  Q_INVOKABLE explicit TfrmTransElemCuFirm(QObject* owner = nullptr);
  QString ActualCentralBankFirmID(const QString& board) const;

  void InitializeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void BoardChanged(const TKelRecord& board) override;
  void UpdateEnabledState() override;

protected:
  bool ValueSetFilter(const TKelRecord& firm) const override;

private:
  bool Forced() const;
  QString fBoard;
  bool fIamNotCentralBank = true;
};
