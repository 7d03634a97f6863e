#include "cuBrowseOrderbookCXFrame.h"
#include "cuSetupOrderbookCXFrame.h"
#include "cuTurboOrderFrame.h"
#include "krConsts.h"

#include <QLocale>
#include <gtest/gtest.h>

// Guards the timer's arithmetic: the lock counts from the last input (>=),
// the switch-off from switch-on (>), and a time-out of 0 never fires.
TEST(TurboModeTimer, TimeoutsTimesElapsed)
{
  struct TCase
  {
    const char* Name;
    qint64 Now, LastInput, ActivatedAt;
    int Lock, Off;
    bool ExpectLock, ExpectOff;
  } cases[] = {
      {"idle just short of the lock", 159999, 100000, 100000, 60, 300, false, false},
      {"idle exactly the lock", 160000, 100000, 100000, 60, 300, true, false},
      {"input keeps it unlocked", 500000, 499000, 100000, 60, 0, false, false},
      {"switch-off exactly at the time-out does not fire", 400000, 399999, 100000, 60, 300, false, false},
      {"switch-off past the time-out fires while trading", 400001, 400000, 100000, 60, 300, false, true},
      {"both time-outs 0 never fire", 10000000, 0, 0, 0, 0, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTurboTick t = TurboModeTick(c.Now, c.LastInput, c.ActivatedAt, c.Lock, c.Off);
    EXPECT_EQ(t.Lock, c.ExpectLock);
    EXPECT_EQ(t.Off, c.ExpectOff);
  }
}

// Guards the click paths: only turbo with a volume, an account, a dialog
// class and an accepted validation sends; everything else opens the dialog,
// says why, or sends nothing.
TEST(TurboClick, Paths)
{
  struct TCase
  {
    const char* Name;
    bool Turbo;
    qint64 Volume;
    const char* Account;
    const char* DialogClass;
    int Validation;
    TTurboClickPath Expect;
  } cases[] = {
      {"dialog mode", false, 10, "ACC1", "TdlgTransOrder", kValidationAccepted, tcpDialog},
      {"turbo without volume", true, 0, "ACC1", "TdlgTransOrder", kValidationAccepted, tcpDialog},
      {"turbo without account", true, 10, "", "TdlgTransOrder", kValidationAccepted, tcpNoAccount},
      {"turbo refused by validation", true, 10, "ACC1", "TdlgTransOrder", mrNo, tcpRefused},
      {"turbo sends", true, 10, "ACC1", "TdlgTransOrder", kValidationAccepted, tcpSend},
      {"turbo, no dialog class", true, 10, "ACC1", "?", kValidationAccepted, tcpNoDialogClass},
      {"dialog mode, no dialog class", false, 10, "ACC1", "?", kValidationAccepted, tcpNoDialogClass},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTurboClickInput in;
    in.TurboMode = c.Turbo;
    in.Volume = c.Volume;
    in.Account = c.Account;
    in.DialogClass = c.DialogClass;
    in.Validation = c.Validation;
    EXPECT_EQ(TurboClickPath(in), c.Expect);
  }
}

// Guards the transaction names: never an operator's name, the deal on the
// over-the-counter boards, the swap variant for swaps.
TEST(TurboClick, TransactionNames)
{
  EXPECT_EQ(TurboTransaction(false, false), QString("ORDER"));
  EXPECT_EQ(TurboTransaction(false, true), QString("ORDER_SWAP"));
  EXPECT_EQ(TurboTransaction(true, false), QString("NEGDEAL"));
  EXPECT_EQ(TurboTransaction(true, true), QString("NEGDEAL_SWAP"));
}

// Guards the spread text: shown whole (a long figure is not cut), with ">"
// when a side lacks the volume.
TEST(TurboSpread, TextShownWhole)
{
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(TurboSpreadText(1300.0, 65.4322, 4, false), QString(">1,234.5678"));
  EXPECT_EQ(TurboSpreadText(70.25, 70.0, 2, true), QString("0.25"));
  EXPECT_EQ(TurboSpreadText(70.0, 70.25, 2, true), QString("0.25"));
  QLocale::setDefault(QLocale::system());
}
