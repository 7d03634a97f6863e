#pragma once

// Numbers the simulated trading system answers with; the client sees them in
// replies and rows, so they never change meaning.

#include <QtGlobal>

namespace tradesim {

// Reply codes of transactions and loads.
constexpr int kReplyOk = 0;                  // done
constexpr int kReplyRefused = 1;             // refused by a business rule (text says which)
constexpr int kReplyUnknownTransaction = 2;  // no such transaction in the market's description
constexpr int kReplyNoHandler = 3;           // described, but this trading system does not execute it
constexpr int kReplyMissingParam = 4;        // a required parameter is absent or null
constexpr int kReplyBadParam = 5;            // a parameter does not convert to its type or is out of range
constexpr int kReplyNoRights = 6;            // the user's role or firm may not do this
constexpr int kReplyNotFound = 7;            // the order, deal, security or account does not exist (for this user)
constexpr int kReplyWrongState = 8;          // the order or deal is no longer active
constexpr int kReplyNotConnected = 9;        // the session is closed or was cut
constexpr int kReplyUnknownTable = 10;       // no such table
constexpr int kReplyBusy = 11;               // the served system is over its capacity: not done, send it later
constexpr int kReplyOtcAccepted = 123;       // OTC negotiated deal taken for processing; "ON" holds its number

// Order STATUS letters. Active covers partly matched orders too (BALANCE < QUANTITY):
// the client withdraws and edits any order whose STATUS is 'O'.
constexpr char kStatusActive = 'O';
constexpr char kStatusMatched = 'M';
constexpr char kStatusWithdrawn = 'W';

// Most order or deal numbers in one packet withdrawal.
constexpr int kMaxPacketNumbers = 99;

// Default delay after which an OTC negotiated deal is settled (ms of the system clock).
constexpr int kDefaultOtcSettleMs = 100;

// The counterparty value that addresses a negotiated deal to every firm.
inline constexpr char16_t kAllCounterparties[] = u"*Всем";
// The pseudo firm that stands for the central bank on its auction boards without the central counterparty.
inline constexpr char16_t kCentralBankPseudoFirm[] = u"*ЦБ";
// FIRMS TYPE bits of a pseudo firm (a name deals are addressed to, not a trading member).
constexpr qlonglong kPseudoFirmTypes = 0x2000 | 0x4000;

}  // namespace tradesim
