#pragma once

// The exchange administration action module. Its actions come from its form resource,
// where the main window's menus find them by module and action name; the code holds
// the handlers the form names and the module's broadcast steps.

#include "krModules.h"
#include "krPositionHelpers.h"

#include <memory>

class IKelContext;
class TKelContextAction;

class TmdlAdministration : public TmdlFormModule<TmdlAdministration>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlAdministration(QObject* owner = nullptr);
  ~TmdlAdministration() override;
  TBankaccFCLimitsTable* BankaccFCLimitsTable() const { return fBankaccFCLimitsTable.get(); }

  // The limits' switches (SetLimitsViaOprLoadPosn, SetLimitsForCLEARINGSUPV) are the layer options'.
  void HandleBroadcast(TBroadcast& broadcast) override;
  // Presence of the actions that hang on the session's access flags; run at the data handlers
  // and again once the user's own row has told the flags.
  void CheckActionsPresence();

  Q_INVOKABLE void SetBankAccRmCheckUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AdminSetDefaulterUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AdminSecOperationUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SetTrdAccCheckHoldingsUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AdminFirmIpAddrUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AdminFirmLimitExtUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AdminOprLoadPosnUpdate(TKelContextAction* sender);
  // A firm of the view's row that is neither the exchange, a clearing house nor the central bank.
  static bool OrdinaryFirm(const IKelContext* view);
  // One transaction per marked settlement account, or for the focused one when none is marked.
  Q_INVOKABLE void AdminSetDefaulterExecute(TKelContextAction* sender, IKelContext* context);

private:
  std::unique_ptr<TBankaccFCLimitsTable> fBankaccFCLimitsTable;
};

extern TmdlAdministration* mdlAdministration;
