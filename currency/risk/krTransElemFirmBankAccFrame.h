#pragma once

// The firm and settlement-account selector at the top of the unified-limit
// calculators: choosing a firm starts the loads of its position tables, and
// the settlement accounts (those the limit can be calculated for) are listed
// on the first idle tick after the loads are complete.

#include "krDefaultAccount.h"
#include "krPositionHelpers.h"
#include "krTransElemFirmFrame.h"
#include "qwParamsFilter.h"

#include <memory>

class QTimer;

class TfrmTransElemFirmBankAcc : public TfrmTransElemFirm
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemFirmBankAcc(QObject* owner = nullptr);
  ~TfrmTransElemFirmBankAcc() override;

  QLabel* BankAcc() const { return fBankAccLabel; }
  TKelLookupCombo* lcBankAcc() const { return fBankAcc; }
  QString BankAccID() const { return VarToStr(fBankAcc->KeyValue()); }
  // A chosen account the dialog has not yet been told of (the choice has not rested).
  bool ChangePending() const;
  // The settlement-account lookup in a second row under the firm.
  void SetTwoRows(bool twoRows);

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  void InitiateAction() override;

  // A calculation may start: with checkFirmAndBankAcc both are chosen; the
  // chosen rows agree on the firm; the default account is valid; the
  // position loads are complete.
  bool IsReady(bool checkFirmAndBankAcc) const;
  // The loads of the current firm (null while no firm is chosen).
  const IPositionFuturesPtr& Futures() const { return fFutures; }
  IPositionsModule* PositionsModule() const { return fPositions; }

signals:
  // The settlement account chosen changed (also when the list is built).
  void BankAccChanged();

protected:
  void FirmChanged() override;

private:
  void FilterBankAccs();
  bool AcceptBankAcc(const TKelRecord& row) const;
  void ShowLoading(bool on);

  QLabel* fBankAccLabel;
  TKelLookupCombo* fBankAcc;
  QTimer* fChangeDelay;  // the dialogs hear of a new account once the choice rests
  QString fBankAccID;
  TDefaultAccount* fAccount = nullptr;
  IPositionFuturesPtr fFutures;
  bool fNeedToFilterBankAccs = false;
  IPositionsModule* fPositions = nullptr;
  std::unique_ptr<TParamsFilter> fFilter;
  QString fLoadingPrompt;
  QString fAccountFirm;  // the firm the list was built for
};
