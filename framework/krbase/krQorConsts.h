#pragma once

// Codes of the trading system that the framework and its packages share.

#include <QString>

// The base currency's code: money figures of the risk tables are in it.
inline const QString BASE_CURR = QStringLiteral("RUB");

// Fields the framework and the terminal name in many places.
inline const QString kFirmId = QStringLiteral("FIRMID");
inline const QString kSecCode = QStringLiteral("SECCODE");
inline const QString kSecBoard = QStringLiteral("SECBOARD");
inline const QString kTrdAccId = QStringLiteral("TRDACCID");
inline const QString kBankAccId = QStringLiteral("BANKACCID");
inline const QString kSettleCode = QStringLiteral("SETTLECODE");
inline const QString kBuySell = QStringLiteral("BUYSELL");
inline const QString kAccount = QStringLiteral("ACCOUNT");
inline const QString kUserId = QStringLiteral("USERID");
inline const QString kUserFirmId = QStringLiteral("USERFIRMID");
inline const QString kPrice = QStringLiteral("PRICE");

// The trading system's flag letters.
inline QString YesNo(bool on) { return on ? QStringLiteral("Y") : QStringLiteral("N"); }
