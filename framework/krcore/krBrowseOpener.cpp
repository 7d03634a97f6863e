#include "krBrowseOpener.h"

#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krRelations.h"
#include "krTEConfigApply.h"

#include <QMdiArea>
#include <QMdiSubWindow>

TBrowseOpener::TBrowseOpener(TfmBaseMain* main) : fMain(main), fManager(main ? main->DovrManager() : nullptr)
{
  if (fManager) {
    fManager->AddListener(this);
    fAuxiliaryOpened =
        QObject::connect(fManager, &TDovrManager::AuxiliaryConnectionOpened, fManager, [this](TQorClient* client) {
          if (client && client->Store())
            ReopenBrowseWindows(client->Store()->Name());
        });
  }
}

TBrowseOpener::~TBrowseOpener()
{
  QObject::disconnect(fAuxiliaryOpened);
  if (fManager)
    fManager->RemoveListener(this);
}

void TBrowseOpener::OpenBrowse(TKelBrowseAction* action, IKelContext* context)
{
  if (!action || !fMain)
    return;
  const TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  // Opened from a master window: the new window follows that window's focused row.
  auto* invocation = dynamic_cast<TKelActionContext*>(context);
  QPointer<TfrBaseBrowse> master = dynamic_cast<TfrBaseBrowse*>(invocation ? invocation->SourceContext() : context);
  QPointer<TfmBaseMain> main(fMain);
  QPointer<TKelBrowseAction> act(action);
  LoadTablesThen(action, [main, act, params, master] {
    if (!main || !act)
      return;
    TfrBaseBrowse* browse = Show(main, act, params);
    if (browse && master)
      TRelationsManager::Instance().Link(master, browse);
  });
}

namespace {

// The store an action's windows show: the main one, or its auxiliary store's (nullptr while that is missing).
TKelStore* StoreOf(TfmBaseMain* main, TKelBrowseAction* action)
{
  if (!main || !action || action->Store().isEmpty())
    return main ? main->GetMainStore() : nullptr;
  TQorClient* c = main->DovrManager() ? main->DovrManager()->StoreClient(action->Store()) : nullptr;
  return c ? c->Store() : nullptr;
}

}  // namespace

void TBrowseOpener::LoadTablesThen(TKelBrowseAction* action, std::function<void()> then)
{
  // What the prepare step asked for belongs to this window, loaded now or not.
  const QStringList kept = action ? TablesOf(action) : QStringList();
  // The tables come through the connection of the action's store.
  TQorClient* client = fManager && action ? fManager->StoreClient(action->Store()) : nullptr;
  TKelStore* store = client ? client->Store() : nullptr;
  if (!action || !store) {
    then();
    return;
  }
  const QString table = action->RequiredTable();
  QStringList tables{table};
  if (const TTEStoreCatalog* catalog = TTEStoreCatalog::Of(store, false))
    tables << catalog->LookupTables(table);
  tables << kept;
  Load(client, tables, std::move(then));
}

void TBrowseOpener::LoadTables(const QStringList& tables)
{
  Load(fManager ? fManager->StoreClient(QString()) : nullptr, tables, [] {});
}

void TBrowseOpener::Load(TQorClient* client, const QStringList& tables, std::function<void()> then)
{
  TKelStore* store = client ? client->Store() : nullptr;
  if (!store || !fManager || fManager->GetState() != csConnected || client->GetState() != csConnected) {
    then();
    return;
  }
  QStringList toLoad;
  // Loaded tables are kept by store and name: an auxiliary store's table may share a name with the main one's.
  auto key = [store](const QString& t) { return store->Name() + QLatin1Char(':') + t; };
  for (const QString& t : tables)
    if (!t.isEmpty() && !fLoaded->contains(key(t)) && !toLoad.contains(t) && store->FindTable(t))
      toLoad << t;
  if (toLoad.isEmpty()) {
    then();
    return;
  }
  std::weak_ptr<QSet<QString>> loaded(fLoaded);
  auto left = std::make_shared<int>(int(toLoad.size()));
  for (const QString& t : toLoad)
    client->LoadTable(t, {}, true, [k = key(t), left, then, loaded](QObject*, TVexalJob* job) {
      if (auto set = loaded.lock(); set && job->Success())
        set->insert(k);
      if (--*left == 0)
        then();
    });
}

bool TBrowseOpener::IsLoaded(const QString& table, const QString& store) const
{
  const QString name = !store.isEmpty()                 ? store
                       : fMain && fMain->GetMainStore() ? fMain->GetMainStore()->Name()
                                                        : QString();
  return fLoaded->contains(name + QLatin1Char(':') + table);
}

void TBrowseOpener::KeepLoaded(const QString& table)
{
  if (!table.isEmpty() && !fPendingKept.contains(table, Qt::CaseInsensitive))
    fPendingKept << table;
}

QStringList TBrowseOpener::TablesOf(TKelBrowseAction* action)
{
  QStringList& kept = fKeptFor[action->GetCode()];
  for (const QString& t : std::as_const(fPendingKept))
    if (!kept.contains(t, Qt::CaseInsensitive))
      kept << t;
  fPendingKept.clear();
  return kept;
}

void TBrowseOpener::ReopenBrowseWindows(const QString& store)
{
  if (!fMain)
    return;
  // What that store loaded went with its last session.
  if (!store.isEmpty())
    for (auto it = fLoaded->begin(); it != fLoaded->end();)
      it = it->startsWith(store + QLatin1Char(':'), Qt::CaseInsensitive) ? fLoaded->erase(it) : std::next(it);
  for (QMdiSubWindow* w : fMain->MdiArea()->subWindowList()) {
    QPointer<TfrBaseBrowse> browse = qobject_cast<TfrBaseBrowse*>(w->widget());
    if (!browse || !browse->Action())
      continue;
    if (!store.isEmpty() && browse->Action()->Store().compare(store, Qt::CaseInsensitive) != 0)
      continue;
    // Another user may not open every window of the last one: such a window goes.
    if (!browse->Action()->IsAvailable()) {
      w->close();
      continue;
    }
    QPointer<TfmBaseMain> main(fMain);
    LoadTablesThen(browse->Action(), [main, browse] {
      if (!main || !browse)
        return;
      if (TKelStore* target = StoreOf(main, browse->Action()))
        browse->Open(browse->Config(), target);
    });
  }
}

QString StripMnemonic(const QString& caption)
{
  QString out;
  out.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] != u'&')
      out += caption[i];
    else if (i + 1 < caption.size() && caption[i + 1] == u'&')
      out += caption[++i];
  }
  return out;
}

TfrBaseBrowse* TBrowseOpener::Show(TfmBaseMain* main, TKelBrowseAction* action, const TKelParams& params)
{
  const bool chart = qobject_cast<TKelChartAction*>(action) != nullptr;
  TKelStore* store = StoreOf(main, action);
  if (!store)
    return nullptr;  // its connection is gone
  TfrBaseBrowse* browse =
      chart ? TfrBaseChart::CreateFor(action->GetCode()) : TfrBaseBrowse::CreateFor(action->GetCode());
  browse->setWindowTitle(StripMnemonic(action->text()));
  // Windows opened under an applied firm or settlement-account filter show its firm or accounts only.
  TKelParams filtered(params);
  main->FirmFilter().ApplyTo(action->GetCode(), filtered);
  if (const TGlobalFilter* f = main->GetBankAccFilter())
    f->ApplyTo(action->GetCode(), filtered);
  browse->Open(action, store, filtered);
  main->AddDisplay(browse);
  return browse;
}
