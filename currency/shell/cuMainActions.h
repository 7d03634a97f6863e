#pragma once

// The main window's handler families: each an object the window owns and its form binds by name
// ("OrderActions.OrderExecute"), reaching the window through the narrow host below.

#include <QObject>

class TfmBaseMain;
class TKelParams;

// What a family reaches of the terminal's window beyond the framework window itself.
class IMainActionsHost
{
public:
  virtual ~IMainActionsHost() = default;
  // The framework window: the session, the active windows, dialogs, confirmations and sending.
  virtual TfmBaseMain& Frame() = 0;
  // An administrator's check of the user in USERFIRMID (may end the operation silently).
  virtual void EnsureUserFirmID(const TKelParams& params) = 0;
  // An administrator's USERFIRMID: the valid user of the one given, else a user of FIRMID's firm.
  virtual void AdjustUserFirmID(TKelParams& params) = 0;
};

class TMainActions : public QObject
{
  Q_OBJECT
public:
  // name: the object's name the form uses; owner: the window.
  TMainActions(IMainActionsHost& host, const QString& name, QObject* owner);

protected:
  IMainActionsHost& Host() const { return fHost; }
  TfmBaseMain& Frame() const { return fHost.Frame(); }

private:
  IMainActionsHost& fHost;
};
