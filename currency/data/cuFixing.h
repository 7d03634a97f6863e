#pragma once

// Fixing boards and fixing securities.

#include <QString>

class IKelContext;
class TKelParams;
class TKelRecord;

// A security with a fixing date; wapv tells whether its code ends in "_WAPV".
bool IsFixingSecurity(const TKelRecord& row, bool& wapv);
bool IsFixingSecurity(const TKelParams* params, bool& wapv);
bool IsFixingSecurity(IKelContext* display, bool& wapv);

bool IsFixingBoard(const QString& board);
bool IsFixingBoard(const TKelParams* params);
bool IsFixingBoard(const TKelRecord& row);
bool IsFixingBoard(IKelContext* display);

// The fixing security whose quotes the terminal hides.
bool IsFixingHiddenQuotes(const QString& board, const QString& secCode);
