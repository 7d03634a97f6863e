#pragma once

// The exchange administration action module. Its actions come from its form resource,
// where the main window's menus find them by module and action name; the code holds
// the handlers the form names and the module's broadcast steps.

#include "krModules.h"
#include "krTableHelper.h"

#include <memory>

class IKelContext;
class TKelContextAction;

// BANKACC_FULLCOVERED_LIMITS with the limits in force: EFFLIMIT1 and EFFLIMIT2 the limits whose flag is set,
// MAXLIMIT the larger of them (as fixed-point numbers), computed when a row is written.
class TBankaccFCLimitsTable : public TDovrTableHelper
{
public:
  TBankaccFCLimitsTable(TDovrManager* manager, TKelTable* table = nullptr);
  void Initialize() override;
  // which: 1 EFFLIMIT1, 2 EFFLIMIT2, 0 MAXLIMIT; null where no limit is in force.
  QVariant CalculateLimits(const TKelRecord& row, int which) const;
  struct TLimitColumns
  {
    TKelColumn *Limit1Set, *Limit1, *Limit2Set, *Limit2;
  };
  static QVariant CalculateLimits(const TLimitColumns& columns, const TKelRecord& row, int which);

  TKelColumn *cFirmID = nullptr, *cBankAccID = nullptr, *cAsset = nullptr, *cLimit1Set = nullptr,
             *cLimit1 = nullptr, *cEffLimit1 = nullptr, *cLimit2Set = nullptr, *cLimit2 = nullptr,
             *cEffLimit2 = nullptr, *cMaxLimit = nullptr;
};

class TmdlAdministration : public TmdlFormModule<TmdlAdministration>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlAdministration(QObject* owner = nullptr);
  ~TmdlAdministration() override;
  TBankaccFCLimitsTable* BankaccFCLimitsTable() const { return fBankaccFCLimitsTable.get(); }

  // Never changed in this system: limits go through the external limit, not the position load.
  static bool SetLimitsViaOprLoadPosn;
  static bool SetLimitsForCLEARINGSUPV;

  void HandleBroadcast(TBroadcast& broadcast) override;
  // Presence of the actions that hang on the session's access flags; run at the data handlers
  // and again once the user's own row has told the flags.
  void CheckActionsPresence();

  Q_INVOKABLE void SetBankAccRmCheckUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AdminSetDefaulterUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AdminSecOperationUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SetTrdAccCheckHoldingsUpdate(TKelContextAction* sender);
  // One transaction per marked settlement account, or for the focused one when none is marked.
  Q_INVOKABLE void AdminSetDefaulterExecute(TKelContextAction* sender, IKelContext* context);

private:
  std::unique_ptr<TBankaccFCLimitsTable> fBankaccFCLimitsTable;
};

extern TmdlAdministration* mdlAdministration;
