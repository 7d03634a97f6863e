#include "cuBrowseOrderbookCXFrame.h"
#include "cuSetupOrderbookCXFrame.h"
#include "cuTurboOrderFrame.h"
#include "krConsts.h"
#include "krTranslator.h"

#include <QFont>
#include <QFontMetrics>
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

// Guards the side buttons' colours: the side's colour saturated twice over, mixed with black 95 to 5 under the
// mouse and 90 to 10 while pressed; the text grey only when disabled (whose background stays the normal one).
TEST(TurboSideButton, ColoursByState)
{
  // (200, 150, 150): saturation 0.3125 doubled to 0.625 at the same lightness is (225, 125, 125).
  const QColor side(200, 150, 150);
  const struct
  {
    TSideButtonState State;
    int Red, Other;
  } cases[] = {{sbsNormal, 225, 125}, {sbsDisabled, 225, 125}, {sbsHot, 213, 118}, {sbsPressed, 202, 112}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.State));
    const QColor back = SideButtonColor(side, c.State);
    EXPECT_NEAR(back.red(), c.Red, 1);
    EXPECT_NEAR(back.green(), c.Other, 1);
    EXPECT_NEAR(back.blue(), c.Other, 1);
    EXPECT_EQ(SideButtonTextColor(Qt::darkBlue, Qt::gray, c.State),
              c.State == sbsDisabled ? QColor(Qt::gray) : QColor(Qt::darkBlue));
  }
}

// Guards the split of a price: after the locale's first decimal separator (the separator stays with the integer
// part, group separators too), none without one; the fraction cut from its end to fit, never below one character.
TEST(TurboSideButton, PriceSplitsAfterTheDecimalSeparator)
{
  const QLocale c(QLocale::C), ru(QLocale::Russian, QLocale::Russia), en(QLocale::English, QLocale::UnitedStates);
  const struct
  {
    const char* Text;
    const QLocale* Locale;
    const char* Integer;
    const char* Fraction;
  } cases[] = {
      {"91.4750", &c, "91.", "4750"},    {"91,4750", &ru, "91,", "4750"}, {"91.4750", &ru, "91.4750", ""},
      {"1,234.56", &en, "1,234.", "56"}, {"100", &c, "100", ""},          {"0.5", &c, "0.", "5"},
      {"12.34.56", &c, "12.", "34.56"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Text);
    const TSplitPrice p = SplitPrice(QLatin1String(k.Text), *k.Locale);
    EXPECT_EQ(p.Integer, QLatin1String(k.Integer));
    EXPECT_EQ(p.Fraction, QLatin1String(k.Fraction));
  }
  QFont font;
  font.setPointSize(11);
  font.setBold(true);
  const QFontMetrics m(font);
  EXPECT_EQ(FitFraction(QStringLiteral("4750"), m, m.horizontalAdvance(QStringLiteral("4750"))), "4750");
  EXPECT_EQ(FitFraction(QStringLiteral("4750"), m, m.horizontalAdvance(QStringLiteral("475"))), "475");
  EXPECT_EQ(FitFraction(QStringLiteral("4750"), m, 0), "4");
  EXPECT_EQ(FitFraction(QString(), m, 0), QString());
}

// Guards the one-click confirmation text: the dialog class's words for a new entry, a blank and its prompt, for
// each of the four transactions, in English and Russian.
TEST(TurboClick, ConfirmationNamesTheDeed)
{
  const struct
  {
    const char* Class;
    const char* English;
    const char* Russian;
  } cases[] = {
      {"TdlgTransOrder", "enter order", "ввести заявку"},
      {"TdlgTransOrderSwap", "enter SWAP order", "ввести заявку SWAP"},
      {"TdlgTransNegdeal", "enter negdeal / OTC negdeal", "ввести внесистемную / внебиржевую заявку"},
      {"TdlgTransNegdealSwap", "enter SWAP negdeal", "ввести внесистемную заявку SWAP"},
  };
  Translator().Clear();
  for (const auto& k : cases)
    EXPECT_EQ(TurboConfirmPrompt(QLatin1String(k.Class), TKelParams()), QLatin1String(k.English));
  ASSERT_FALSE(Translator().LoadPackageLanguages(QStringLiteral(":/krCurrency"), QStringLiteral("Russian")).isEmpty());
  for (const auto& k : cases)
    EXPECT_EQ(TurboConfirmPrompt(QLatin1String(k.Class), TKelParams()), QString::fromUtf8(k.Russian));
  Translator().Clear();
  EXPECT_EQ(TurboConfirmPrompt(QStringLiteral("TdlgNoSuchDialog"), TKelParams()), QString());
}
