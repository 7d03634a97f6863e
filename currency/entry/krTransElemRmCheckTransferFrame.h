#pragma once

// The risk checks of a transfer a user may switch off (RMCHECKFLAGS), shown
// only where the market's transfer transaction has that field.

#include "krBaseTransElem.h"

class QCheckBox;

class TfrmTransElemRmCheckTransfer : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemRmCheckTransfer(QObject* owner = nullptr);

  QCheckBox* DontCheckSL() const { return fDontCheckSL; }
  QCheckBox* DontCheckAll() const { return fDontCheckAll; }
  // The transaction whose description decides the frame (empty: the dialog's).
  void SetTransactionName(const QString& name) { fTransactionName = name; }
  QString GetTransactionName() const;
  // The market describes the transaction with RMCHECKFLAGS.
  bool Described() const { return fDescribed; }

  void InitializeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  void UpdateEnabledState() override;

private:
  void DontCheckAllClick(QCheckBox* sender);
  QCheckBox* fDontCheckSL;
  QCheckBox* fDontCheckAll;
  bool fChecking = false;
  bool fDescribed = false;
  QString fTransactionName;
};
