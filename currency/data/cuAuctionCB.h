#pragma once

// The central bank's auction boards.

#include <QString>
#include <QStringList>

class IKelContext;
class TKelParams;
class TKelRecord;

// The auction boards, in the order filters receive them.
inline constexpr const char* sCbAuctionBoards[] = {"AUCB", "ACBT", "ACBN"};
QStringList CbAuctionBoardList();

bool IsAuctionCB(const QString& board);
bool IsAuctionCB(const TKelParams* params);
bool IsAuctionCB(const TKelRecord& row);
bool IsAuctionCB(IKelContext* display);
