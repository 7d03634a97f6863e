#pragma once

// The market's date and time, the one service terminal code asks for it: the session's trading-system time while
// it has one; without a session, or before its first answer, the program's now (KrNow: the main session's, else
// the machine's). No other code falls back to the machine's clock for the market's time.

#include <QDateTime>

class TDovrManager;
class TQorClient;

QDateTime MarketNow(const TDovrManager* session);
QDateTime MarketNow(const TQorClient* client);
