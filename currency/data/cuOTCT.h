#pragma once

// OTC boards and the gold asset.

#include <QString>

class IKelContext;
class TKelParams;
class TKelRecord;

bool IsOTCT(const QString& board);
bool IsOTCT(const TKelParams* params);
bool IsOTCT(const TKelRecord& row);
bool IsOTCT(IKelContext* display);

bool IsOunce(const QString& asset);
bool IsOunce(const TKelRecord& row);
