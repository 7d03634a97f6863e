#pragma once

// Codes of the trading system that the framework and its packages share.

#include <QString>

// The base currency's code: money figures of the risk tables are in it.
inline const QString BASE_CURR = QStringLiteral("RUB");
