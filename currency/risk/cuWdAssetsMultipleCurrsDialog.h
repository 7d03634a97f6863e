#pragma once

// How much can still be withdrawn in one currency after the amounts the user
// enters for the others; also the currency rows both withdrawal calculators
// show, and the parser of an entered amount.

#include "cuBaseVTDialog.h"

#include <QCheckBox>
#include <QGroupBox>

#include <memory>
#include <vector>

class TRMProvider;

class TCurrency
{
public:
  explicit TCurrency(const QString& asset, double maximum = 0) : fAsset(asset), fMaximum(maximum) {}

  static QString FormatPrice(double value, bool thousandSeparators);

  const QString& Asset() const { return fAsset; }
  double Maximum() const { return fMaximum; }
  double Required() const { return fRequired; }
  bool Specified() const { return fSpecified; }
  double Calced() const { return fCalced; }
  bool IsError() const { return fIsError; }

  void SetMaximum(double v)
  {
    fMaximum = v;
    fIsError = false;
  }
  void SetCalced(double v)
  {
    fCalced = v;
    fIsError = false;
  }
  void SetRequired(double v)
  {
    fRequired = v;
    fSpecified = true;
  }
  void SetSpecified(bool s)
  {
    fSpecified = s;
    if (!s)
      fRequired = 0;
  }
  void SetError(bool e) { fIsError = e; }

private:
  QString fAsset;
  double fMaximum = 0;
  double fRequired = 0;
  bool fSpecified = false;
  double fCalced = 0;
  bool fIsError = false;
};

class TCurrencies
{
public:
  void Add(const QString& asset, double maximum);
  void Clear() { fList.clear(); }
  int Count() const { return int(fList.size()); }
  TCurrency* GetItem(int index) const { return fList[size_t(index)].get(); }
  // Raises when the asset is not in the list.
  TCurrency* GetCurr(const QString& asset) const;

private:
  std::vector<std::unique_ptr<TCurrency>> fList;
};

// An entered amount: "." and "," both stand for the decimal separator; a
// value from 0 to MAX_MONEY_VALUE whose two-decimal text has at most 17
// characters (14 digits before the separator), rounded to cents. False for
// anything else.
bool ParseRequiredAmount(const QString& text, double& value);

// The check before a calculation: the one unspecified currency is the
// target; a required amount above max(maximum, 0) by more than 0.005 is
// refused. Returns -1 when the request is fine (target set), else which
// message applies: 0 too large (tooLarge names the currency), 1 not exactly
// one currency left unspecified.
int CheckRequiredAmounts(const TCurrencies& currs, int& target, QString& tooLarge);

class TdlgWdAssetsMultipleCurrs : public TdlgBaseVT
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgWdAssetsMultipleCurrs(QObject* owner = nullptr);
  ~TdlgWdAssetsMultipleCurrs() override;

  TVirtualStringTree* vtCurrs() const { return fTree; }
  TCurrencies& Currencies() { return fCurrs; }
  QCheckBox* IncludeT0Collateral() const { return fIncludeT0; }
  bool Modified() const { return fModified; }
  bool Calculated() const { return fCalculated; }

  void InitializeColors() override;
  QString GetCellText(TVirtualStringTree* tree, int node, int column, bool display) override;
  bool CanEditCell(TVirtualStringTree* tree, int node, int column) override;
  void SetCellText(TVirtualStringTree* tree, int node, int column, const QString& text) override;

  // Fills the list with these currencies (maxima 0) and the grid with their rows.
  void SetCurrencyList(const QStringList& assets);
  // Every currency but the base currency takes its maximum as required amount.
  void SetDefaultRequired();
  void ClearExecute();
  // The maxima of every currency; freeWealth lets the provider forget the positions.
  void UpdateMaximum(bool freeWealth);
  // The amount still available in the one currency left unspecified.
  void DoCalculate();

protected:
  void FormCreate() override;
  void ActionsUpdate() override;

private:
  TVirtualStringTree* fTree = nullptr;
  QGroupBox* fWithdraw = nullptr;
  QLabel *fRequired = nullptr, *fRemarks = nullptr, *fTooLargeValue = nullptr, *fOnlyTwoOfThree = nullptr;
  QCheckBox* fIncludeT0 = nullptr;
  TCurrencies fCurrs;
  bool fCalculated = false;
  bool fModified = false;
  bool fOverflow = false;
  bool fNeedToCalculate = false;
  bool fNeedToUpdateMaximum = false;
};
