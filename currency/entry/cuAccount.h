#pragma once

// The default trading account of a firm on markets without trading accounts:
// orders and deals still name the account they settle to, although the
// dialogs offer none to choose.

#include "qwData.h"
#include "qwParams.h"

#include <QString>

class TDovrManager;

// Makes sure ACCOUNT holds a value: the firm's TRDACC row of TYPE 'D', else
// the firm's id shortened by five characters and "CURR0". The firm is that
// of USERFIRMID's user, else FIRMID, else the own firm. A firm that is
// unknown or not a 12-character id gets no account: EKrError names it and
// the transaction is not sent. ACCOUNT's explicit flag is cleared.
void EnsureAccount(TKelParams& params);
// The same on a session other than the main window's (tests, tools).
void EnsureAccount(TDovrManager* manager, TKelParams& params);

// A packet row about to be entered with a null ACCOUNT: asks the trading
// system for the firm's trading accounts once per session. A failed load
// forgets the firm, so the next row asks again.
void CacheAccount(const TKelRecord& row);
void CacheAccount(TDovrManager* manager, const TKelRecord& row);
// Forgets which firms were asked for (the session closed).
void ClearAccountCache();
// Whether the firm was asked for in this session.
bool AccountCached(const QString& firm);

namespace cuAccount {
void Initialization();
void Finalization();
}  // namespace cuAccount
