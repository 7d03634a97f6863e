#pragma once

// How the unified limit of one firm and settlement account is made up: per
// account and asset the balances, trades, collateral and portfolio values,
// risks and effect; the interproduct spread discounts; the extra effects; the
// overall limit. TRMDisplaySet turns one finished calculator run into three
// tables; TdlgDisplayUTL shows them, copies them and saves them to a file.

#include "krBaseTransaction.h"
#include "krTransElemFirmBankAccFrame.h"
#include "qwData.h"
#include "qwKelGrid.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

#include <memory>

class TAssetsTable;
class TRMCalculator;
class TRMProvider;

class TRMDisplaySet
{
public:
  // From a calculator on which Calculate has run; assets names the assets
  // (may be null: the codes stand for the names).
  TRMDisplaySet(TRMCalculator* aCalculator, const TAssetsTable* aDovrAssets);
  ~TRMDisplaySet();
  TRMDisplaySet(const TRMDisplaySet&) = delete;
  TRMDisplaySet& operator=(const TRMDisplaySet&) = delete;

  TKelTable* Assets() const { return fAssets; }
  TKelTable* Groups() const { return fGroups; }
  TKelTable* Extras() const { return fExtras; }
  double TotalAssets() const { return fTotalAssets; }
  double TotalGroups() const { return fTotalGroups; }
  double TotalExtras() const { return fTotalExtras; }
  double Total() const { return fTotal; }

  // The texts of the total lines (from the language resources).
  static QString TotalText();
  static QString OverallText();

private:
  void AddAccount(TRMCalculator* calc, const QString& account, bool isDefault);
  QString NameOf(const QString& code) const;

  std::unique_ptr<TKelStore> fStore;
  TKelTable *fAssets, *fGroups, *fExtras;
  TKelColumn *cAssetName, *cAssetCode, *cAccount, *cBalance, *cProfiles, *cPosition, *cTransfer, *cAssetValue,
      *cEstimation, *cMarketRisk, *cPercentRisk, *cEffMktRate, *cEffect;
  TKelColumn *gGroupName, *gGroupCode, *gAccount, *gRate, *gDiscount;
  TKelColumn *eExtraCode, *eExtraValue;
  double fTotalAssets = 0, fTotalGroups = 0, fTotalExtras = 0, fTotal = 0;
  const TAssetsTable* fDovrAssets;
};

// A file name made of firm and account: path separators and characters no
// file name may hold become "_".
QString SafeFileNamePart(const QString& text);

class TdlgDisplayUTL : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDisplayUTL(QObject* owner = nullptr);
  ~TdlgDisplayUTL() override;

  bool MultipleCopiesAllowed() const override { return false; }

  TfrmTransElemFirmBankAcc* frmFirmBankAcc() const { return fFirmBankAcc; }
  TKelGrid* grAssets() const { return fGrAssets; }
  TKelGrid* grGroups() const { return fGrGroups; }
  TKelGrid* grExtras() const { return fGrExtras; }
  QLineEdit* edTotal() const { return fTotal; }
  QAction* Calculate() const { return fCalculate; }
  QAction* SaveToFile() const { return fSaveToFile; }
  TRMDisplaySet* DisplaySet() const { return fDisplaySet.get(); }
  bool IsDirty() const { return fIsDirty; }

  // Calculates the set of the chosen firm and settlement account and shows it;
  // a failed calculation leaves no set and unbinds the grids.
  void Populate();
  int CalculationCount() const { return fCalculations; }

  // Shows a display set (owned from now on; null shows nothing), keeping the
  // grids' column layouts.
  void ShowDisplaySet(std::unique_ptr<TRMDisplaySet> set);
  // Writes the display to the file; the old file stays whole when writing
  // fails. filterIndex 1 separates by the locale's list separator, else by tabs.
  bool WriteFile(const QString& fileName, int filterIndex, QString* error = nullptr);
  void SaveToFileExecute();
  void CopyAssetsClick() { fGrAssets->CopyToClipboard(true, true); }
  void CopyGroupsClick() { fGrGroups->CopyToClipboard(true, true); }
  void CopyExtrasClick() { fGrExtras->CopyToClipboard(true, true); }

  void SaveGrids();
  void LoadGrids();
  static void SaveColumns(TKelGrid* grid, QDomElement node);
  static void LoadColumns(TKelGrid* grid, const QDomElement& node);

protected:
  void FormCreate() override;
  void InitiateAction() override;

private:
  void ActionsUpdate();
  TKelGrid* MakeGrid(const char* name, const char* copyName, void (TdlgDisplayUTL::*copy)());
  QString FileLines(QChar sep) const;

  TfrmTransElemFirmBankAcc* fFirmBankAcc = nullptr;
  QLabel *fAssetsLabel = nullptr, *fGroupsLabel = nullptr, *fExtrasLabel = nullptr, *fTotalLabel = nullptr;
  TKelGrid *fGrAssets = nullptr, *fGrGroups = nullptr, *fGrExtras = nullptr;
  QLineEdit* fTotal = nullptr;
  QAction *fCalculate, *fSaveToFile;
  std::unique_ptr<TRMDisplaySet> fDisplaySet;
  std::unique_ptr<TAssetsTable> fDovrAssets;
  std::unique_ptr<TRMProvider> fProvider;
  bool fIsDirty = false;
  int fCalculations = 0;
};
