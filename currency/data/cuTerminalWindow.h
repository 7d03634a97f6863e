#pragma once

// What the entry, risk and reports units ask of the terminal's main window: the window lives in the shell, above
// them, and implements this. What they ask of any main window (instrument types, boards' order methods, rights,
// value sets) is the framework base's; Window() gives it when it is the terminal's.

#include <QChar>
#include <QString>

class TfmBaseMain;
class TKelParams;
class TUserFirmJunction;

class ITerminalWindow
{
public:
  // The main window as this interface; null before it exists, after it is gone, or under another window.
  static ITerminalWindow* Instance();
  // The same window as the framework's base; null as above.
  static TfmBaseMain* Window();

  // The window's user and firm junction (null before its form is created).
  virtual TUserFirmJunction* BrokerJoin() const = 0;
  // The order dialog's class for an instrument type ("?" none; "W" the swap dialogs).
  virtual QString GetOrderDialogClass(const QString& instrumentType, bool dual) const = 0;
  // The negotiated-deal dialog class of an instrument type on a board of those order methods (empty: none).
  virtual QString NegdealDialogClass(QChar instrumentType, qint64 orderMethods, bool dual) const = 0;
  // The order or deal dialog the parameters' security asks for, in that dialog mode; false when none suits.
  virtual bool ShowOrderDialog(const TKelParams& params, int mode) = 0;
  virtual bool ShowNegdealDialog(const TKelParams& params, int mode) = 0;
  // An administrator's USERFIRMID: the valid user of the one given, else a user of FIRMID's firm.
  virtual void AdjustUserFirmID(TKelParams& params) = 0;

protected:
  ~ITerminalWindow() = default;
};
