#pragma once

// The switches and hooks that configure the layer for the process: one value, which the terminal's main window
// sets as it is made (and puts back as it goes) and every reader asks of the session manager
// (TDovrManager::LayerOptions()). Readers ask each time, so a value set later is what they see.

#include "krConsts.h"

#include <QString>
#include <functional>

struct TLayerOptions
{
  // ---- The trading-account frame.
  // (board, firm, var account): the terminal's default account of a firm.
  using TGetDefaultAccount = std::function<void(const QString& board, const QString& firm, QString& account)>;
  TGetDefaultAccount OnGetDefaultAccount;
  bool LoadOwnTrdAccWithParam = false;
  bool ShowClearingBankAccID = false;

  // ---- Transaction dialogs.
  // Ask before every transaction (a confirmation's force flag asks even while off, its skip flag never asks).
  bool ConfirmTransactions = true;
  int SendTimeoutMs = kDialogSendTimeoutMs;   // a dialog's OK waits this long for its reply
  std::function<bool()> OnGetCloseOnSuccess;  // none: a dialog closes on success

  // ---- The transaction validator.
  bool ValidateValueForQuotesAndNegdeals = false;
  bool ValidateQtyForTransfers = true;
  bool ValidateValueForTransfers = false;

  // ---- The security input frame offers a lookup with a single board/security.
  bool EnableSingleBoardLookup = true;
  bool EnableSingleSecLookup = true;

  // ---- The terminal's administration, risk, entry and report switches.
  bool SetLimitsViaOprLoadPosn = false;
  bool SetLimitsForCLEARINGSUPV = false;
  bool CanSetFirstLevelIndividualRiskParams = true;
  bool NoThirdLimitInTrdAccPriceRange = false;
  bool BankAccRequired = true;  // a position row's bank account is part of its key
  bool AllRmChecksOffAllowed = false;
  QString CentralCounterpartyFirmID;  // liquidation netting's sender and account
  QString CentralCounterpartyAccount;
  bool EnableCcpRepo2SimpleClearing = false;
  bool DisableDefaultReportNetting = false;

  // Equal values; a hook compares by whether it is set (a function has no other equality).
  bool operator==(const TLayerOptions& o) const;
  bool operator!=(const TLayerOptions& o) const { return !(*this == o); }
  // The fields that differ from o, by name ("SendTimeoutMs ShowClearingBankAccID"), for a test's failure.
  QString Differences(const TLayerOptions& o) const;
};
