#pragma once

// What a firm's unified limit on one settlement account would be if the
// exchange changed the price-range discounts of some assets: the user loads
// a file of assets with three discount percentages each (kept in the client
// table SYS_CUSTOMRISKPARAMS), and the dialog computes the limit with them.

#include "krBaseTransaction.h"
#include "krDovrImporter.h"
#include "krTableHelper.h"
#include "krTransElemFirmBankAccFrame.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <memory>

class TCustomRiskParamsTable : public TDovrTableHelper
{
public:
  explicit TCustomRiskParamsTable(TDovrManager* manager, TKelTable* table = nullptr);
  TKelColumn *cAsset = nullptr, *cDiscount1 = nullptr, *cDiscount2 = nullptr, *cDiscount3 = nullptr;
};

class TdlgRiskChangeProvision : public TdlgBaseTE, public IKelTextImporter
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgRiskChangeProvision(QObject* owner = nullptr);
  ~TdlgRiskChangeProvision() override;

  bool MultipleCopiesAllowed() const override { return false; }
  TfrmTransElemFirmBankAcc* frmFirmBankAcc() const { return fFirmBankAcc; }
  QAction* Calculate() const { return fCalculate; }
  QAction* Browse() const { return fBrowse; }
  QLineEdit* edFileName() const { return fFileName; }
  QPlainTextEdit* lbProvision() const { return fProvision; }
  TCustomRiskParamsTable* CustomRiskParams() const { return fCustomRiskParams.get(); }
  bool RiskParamsLoaded() const { return fRiskParamsLoaded; }

  void BrowseExecute();
  void DoCalculate();
  int CalculationCount() const { return fCalculations; }
  // Loads the file into SYS_CUSTOMRISKPARAMS; a failed load leaves nothing loaded.
  bool LoadFromFile(const QString& fileName);

  // IKelTextImporter
  bool NullsAllowed(const TKelColumn* column) override { return false; }
  void RecordLoaded(const TKelRecord& row) override;

protected:
  void FormCreate() override;
  void InitiateAction() override;

private:
  TfrmTransElemFirmBankAcc* fFirmBankAcc = nullptr;
  QAction* fCalculate;
  QAction* fBrowse;
  QLineEdit* fFileName = nullptr;
  QPlainTextEdit* fProvision = nullptr;
  QLabel *fLoadHint = nullptr, *fErrorHint = nullptr, *fOverflowHint = nullptr;
  std::unique_ptr<TCustomRiskParamsTable> fCustomRiskParams;
  bool fRiskParamsLoaded = false;
  bool fNeedToCalculate = false;
  QString sNotCalculated, sNotLoaded, sOverflow;
  bool fOverflow = false;
  bool fHasProvider = false;
  int fCalculations = 0;
};
