#pragma once

// The screen's cursor while the program is busy: the busy-with-arrow cursor
// while a calculation runs in the user's window, the hourglass while a file
// loads. A guard sets it and puts the previous one back, also on failure.

// The platform's cursor numbers the callers use.
constexpr int crDefault = 0;
constexpr int crHourGlass = -11;
constexpr int crAppStart = -19;

// Sets the screen's cursor; returns the previous one.
int SetScreenCursor(int cursor);
int ScreenCursor();

class TScreenCursorGuard
{
public:
  explicit TScreenCursorGuard(int cursor) : fPrevious(SetScreenCursor(cursor)) {}
  ~TScreenCursorGuard() { SetScreenCursor(fPrevious); }
  TScreenCursorGuard(const TScreenCursorGuard&) = delete;
  TScreenCursorGuard& operator=(const TScreenCursorGuard&) = delete;

private:
  int fPrevious;
};
