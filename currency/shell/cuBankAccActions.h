#pragma once

// The main window's settlement-account filter: the tool window's lookup, apply and lower-level toggles over the
// framework's filter, and the "%BANKACCID" macro.

#include "cuMainActions.h"

#include <QString>

#include <memory>

class IKelContext;
class QToolButton;
class TBankAccGlobalFilter;
class TGlobalFilter;
class TKelContextAction;
class TKelLookupCombo;
class TKelParam;
class TKelRecord;
class TMasterPeer;
class TParamsFilter;

class TBankAccActions : public TMainActions
{
  Q_OBJECT
public:
  TBankAccActions(IMainActionsHost& host, QObject* owner);
  ~TBankAccActions() override;

  // The filter's master, its 36 peers and the lookup over the accounts, made at each session start.
  void SetupBankAccFiltering();
  // The session's filter goes with the session.
  void SessionClosed();
  void UpdateBankAccFilter();
  TGlobalFilter* GetBankAccFilter() const;
  // The firm filter changed: a widened account filter narrows again, unless widening switched the firm's on.
  void FirmFilterChanged();
  // "%BANKACCID" (any case) of an action takes the applied filter's account.
  void MergeParam(TKelParam& param, bool& merged);
  // The caption FilterByBankAcc shows with no account applied.
  void SetBaseCaption(const QString& caption) { fSavedFilterByBankAccCaption = caption; }

  Q_INVOKABLE void FilterByBankAccUpdate(TKelContextAction* sender);
  Q_INVOKABLE void FilterByBankAccExecute(TKelContextAction* sender, IKelContext* context);

  TKelLookupCombo* BankAccLookup() const;
  QToolButton* BankAccApply() const;
  QToolButton* BankAccLowerLevel() const;

private:
  void BankAccLowerLevelClick();
  void BankAccFilterChanged();
  bool FilterBankAccList(const TKelRecord& row) const;

  TMasterPeer* fBankAccMaster = nullptr;
  TBankAccGlobalFilter* fBankAccFilter = nullptr;
  QString fSavedFilterByBankAccCaption;
  std::unique_ptr<TParamsFilter> fBankAccFilterParams;
  bool fInLowerLevelClick = false;  // the lower level's own switch of the firm filter keeps it pressed
};
