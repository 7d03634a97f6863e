/*
 * Declares a dialog whose grid takes its rows from fCurrs: SetCurrencyList sets the rows, and
 * CalculateMaximum fills in their amounts.
 */
#pragma once

// For every currency of a settlement account, the largest amount that can be
// withdrawn in that currency alone.

#include "cuWdAssetsMultipleCurrsDialog.h"

class TRMProvider;

class TdlgWdAssetsSingleCurr : public TdlgBaseVT
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgWdAssetsSingleCurr(QObject* owner = nullptr);

  TVirtualStringTree* vtCurrs() const { return fTree; }
  TCurrencies& Currencies() { return fCurrs; }
  void SetCurrencyList(const QStringList& assets);

  void InitializeColors() override;
  QString GetCellText(TVirtualStringTree* tree, int node, int column, bool display) override;

  ~TdlgWdAssetsSingleCurr() override;
  void CalculateMaximum();
  int CalculationCount() const { return fCalculations; }

protected:
  void FormCreate() override;
  void ActionsUpdate() override;

private:
  TVirtualStringTree* fTree = nullptr;
  QLabel *fAvailable = nullptr, *fRemarks = nullptr;
  QCheckBox* fIncludeT0 = nullptr;
  TCurrencies fCurrs;
  bool fOverflow = false;
  // Raised by the controls, served by ActionsUpdate when the selector is ready.
  bool fNeedToCalculate = false;
  // Counts the runs that found a provider, including those without a firm or account.
  int fCalculations = 0;
};
