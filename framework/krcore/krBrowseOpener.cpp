#include "krBrowseOpener.h"

#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krRelations.h"
#include "krTEConfigApply.h"
#include "krTableLoads.h"

#include <QMdiArea>
#include <QMdiSubWindow>

TBrowseOpener::TBrowseOpener(TfmBaseMain* main) : fMain(main), fManager(main ? main->DovrManager() : nullptr)
{
  if (fManager)
    fAuxiliaryOpened =
        QObject::connect(fManager, &TDovrManager::AuxiliaryConnectionOpened, fManager, [this](TQorClient* client) {
          if (client && client->Store())
            ReopenBrowseWindows(client->Store()->Name());
        });
}

TBrowseOpener::~TBrowseOpener() { QObject::disconnect(fAuxiliaryOpened); }

void TBrowseOpener::OpenBrowse(TKelBrowseAction* action, IKelContext* context)
{
  if (!action || !fMain)
    return;
  const TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  // Opened from a master window: the new window follows that window's focused row.
  auto* invocation = dynamic_cast<TKelActionContext*>(context);
  QPointer<TfrBaseBrowse> master = BrowserOf(context);
  QPointer<TfmBaseMain> main(fMain);
  QPointer<TKelBrowseAction> act(action);
  // The fields as the action's prepare step left them.
  const QStringList fields = invocation ? invocation->Fields() : action->Fields();
  LoadTablesThen(action, [main, act, params, master, fields] {
    if (!main || !act)
      return;
    TfrBaseBrowse* browse = Show(main, act, params, &fields);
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
  // The window opens also when a load failed: it shows what there is.
  EnsureLoaded(
      fManager, tables, nullptr, [then = std::move(then)](bool, const QString&) { then(); }, action->Store());
}

void TBrowseOpener::LoadTables(const QStringList& tables) { EnsureLoaded(fManager, tables); }

bool TBrowseOpener::IsLoaded(const QString& table, const QString& store) const
{
  return IsTableLoaded(fManager, table, store);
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

TfrBaseBrowse* TBrowseOpener::Show(TfmBaseMain* main, TKelBrowseAction* action, const TKelParams& params,
                                   const QStringList* fields)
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
  browse->Open(action, store, filtered, fields);
  main->AddDisplay(browse);
  return browse;
}
