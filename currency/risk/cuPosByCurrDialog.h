#pragma once

// The net position in every currency of a settlement account, as the
// unified-limit engine sees it.

#include "cuBaseVTDialog.h"

#include <memory>
#include <vector>

class TRMProvider;

struct TCustomPosition
{
  QString Asset;
  double Open = 0;
  double Current = 0;
  double Planned = 0;
};

class TdlgPosByCurr : public TdlgBaseVT
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgPosByCurr(QObject* owner = nullptr);

  TVirtualStringTree* vtPos() const { return fTree; }
  const std::vector<std::unique_ptr<TCustomPosition>>& Positions() const { return fPositions; }
  // One row per currency, each position 0.
  void SetCurrencyList(const QStringList& assets);
  // The wealth's netto by currency: every row is reset to 0 first, so a
  // currency without netto never keeps an old figure.
  void SetNetto(const std::map<QString, double>& netto);

  QString GetCellText(TVirtualStringTree* tree, int node, int column, bool display) override;
  ~TdlgPosByCurr() override;
  void CalculatePositions();

protected:
  void FormCreate() override;
  void ActionsUpdate() override;

private:
  TVirtualStringTree* fTree = nullptr;
  std::vector<std::unique_ptr<TCustomPosition>> fPositions;
  bool fOverflow = false;
  bool fNeedToCalculate = false;
};
