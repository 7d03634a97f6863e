#pragma once

// The date and time the program computes with (an expression's "now", a
// dialog's today): the main session's trading-system time while it has one
// (the session manager sets that source), else the machine's.

#include <QDateTime>

#include <functional>

QDateTime KrNow();
// An empty source (or one answering an invalid time) leaves the machine's.
void SetKrNowSource(std::function<QDateTime()> source);
