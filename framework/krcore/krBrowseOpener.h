#pragma once

// Opens the windows of browse and chart actions into a main window. A
// window's table and the tables its lookup columns read are made sure of
// before it opens (TDovrManager::EnsureLoaded: loaded once per session), so
// the window shows the rows and their texts at once; a window opened while no
// session is up, or for tables already loaded, opens straight away. A window
// opened from a master window (the action's source context) follows that
// window's focused row where the relations manager has a relation
// (krRelations.h).

#include "krActions.h"
#include "krDovrManager.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TfmBaseMain;
class TfrBaseBrowse;

// An action's caption as a window title: mnemonic marks dropped ("&&" is one "&").
QString StripMnemonic(const QString& caption);

class TBrowseOpener : public IKelBrowseOpener
{
public:
  // main: the window the browse windows open in (the opener must go before its session).
  explicit TBrowseOpener(TfmBaseMain* main);
  ~TBrowseOpener() override;
  TBrowseOpener(const TBrowseOpener&) = delete;
  TBrowseOpener& operator=(const TBrowseOpener&) = delete;

  void OpenBrowse(TKelBrowseAction* action, IKelContext* context) override;
  // The next window opened waits for this table too, and its action keeps
  // asking for it when its windows load again (after a reconnect).
  void KeepLoaded(const QString& table) override;
  // The table counts as loaded in the session of the store's connection (empty: the main store).
  bool IsLoaded(const QString& table, const QString& store = QString()) const;
  // Loads the action's table and the tables its ".TEXT" lookups read (those
  // not loaded yet this session), then runs then; at once when nothing is to
  // load or no session is up.
  void LoadTablesThen(TKelBrowseAction* action, std::function<void()> then);
  void LoadTables(const QStringList& tables) override;
  // Windows left open over a disconnect were emptied with the old session's
  // tables: each loads again with its own parameters under the new session.
  // With a store named: the windows of that auxiliary store, once its own
  // connection is up again (the main session's comes first).
  void ReopenBrowseWindows(const QString& store = QString());

private:
  // fields: the shown fields when not the action's own.
  static TfrBaseBrowse* Show(TfmBaseMain* main, TKelBrowseAction* action, const TKelParams& params,
                             const QStringList* fields = nullptr);

  QMetaObject::Connection fAuxiliaryOpened;
  QStringList TablesOf(TKelBrowseAction* action);

  QPointer<TfmBaseMain> fMain;
  QPointer<TDovrManager> fManager;
  QStringList fPendingKept;              // asked for the next window
  QHash<QString, QStringList> fKeptFor;  // action code -> tables kept with its windows
};
