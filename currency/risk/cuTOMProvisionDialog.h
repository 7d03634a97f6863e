/*
 * Declares a dialog that recalculates when the account changes or on request, through a single
 * provider it owns.
 */
#pragma once

// One figure: the unified limit of a settlement account without the
// collateral, counting deals from the next settlement day on.

#include "krBaseTransaction.h"
#include "krTransElemFirmBankAccFrame.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>

#include <memory>

class TRMProvider;

class TdlgTOMProvision : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTOMProvision(QObject* owner = nullptr);

  bool MultipleCopiesAllowed() const override { return false; }
  TfrmTransElemFirmBankAcc* frmFirmBankAcc() const { return fFirmBankAcc; }
  QAction* Calculate() const { return fCalculate; }
  QPlainTextEdit* lbTOM() const { return fTOM; }
  // Defined in the .cpp file because TRMProvider is only forward-declared here, and destroying the
  // unique_ptr needs the complete type.
  ~TdlgTOMProvision() override;
  void CalculatePositions();
  int CalculationCount() const { return fCalculations; }

protected:
  void FormCreate() override;
  void InitiateAction() override;

private:
  TfrmTransElemFirmBankAcc* fFirmBankAcc = nullptr;
  QAction* fCalculate;
  QPlainTextEdit* fTOM = nullptr;
  QLabel* fOverflowHint = nullptr;
  QString sNotCalculated, sOverflow;
  std::unique_ptr<TRMProvider> fProvider;
  // Set by a change of account and cleared at the start of CalculatePositions; until the account
  // is ready it stays pending.
  bool fNeedToCalculate = false;
  bool fOverflow = false;
  int fCalculations = 0;
};
