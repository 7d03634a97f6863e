#include "krBrowseOpener.h"

#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krRelations.h"
#include "krTEConfigApply.h"

#include <QMdiArea>
#include <QMdiSubWindow>

TBrowseOpener::TBrowseOpener(TfmBaseMain* main) : fMain(main), fManager(main ? main->DovrManager() : nullptr)
{
  if (fManager)
    fManager->AddListener(this);
}

TBrowseOpener::~TBrowseOpener()
{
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
    if (master)
      TRelationsManager::Instance().Link(master, browse);
  });
}

void TBrowseOpener::LoadTablesThen(TKelBrowseAction* action, std::function<void()> then)
{
  TKelStore* store = fMain ? fMain->GetMainStore() : nullptr;
  // What the prepare step asked for belongs to this window, loaded now or not.
  const QStringList kept = action ? TablesOf(action) : QStringList();
  if (!action || !store || !fManager || fManager->GetState() != csConnected) {
    then();
    return;
  }
  const QString table = action->RequiredTable();
  QStringList tables{table};
  if (const TTEStoreCatalog* catalog = TTEStoreCatalog::Of(store, false))
    tables << catalog->LookupTables(table);
  tables << kept;
  QStringList toLoad;
  for (const QString& t : tables)
    if (!t.isEmpty() && !fLoaded->contains(t) && !toLoad.contains(t) && store->FindTable(t))
      toLoad << t;
  if (toLoad.isEmpty()) {
    then();
    return;
  }
  std::weak_ptr<QSet<QString>> loaded(fLoaded);
  auto left = std::make_shared<int>(int(toLoad.size()));
  for (const QString& t : toLoad)
    fManager->LoadTable(t, {}, true, [t, left, then, loaded](QObject*, TVexalJob* job) {
      if (auto set = loaded.lock(); set && job->Success())
        set->insert(t);
      if (--*left == 0)
        then();
    });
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

void TBrowseOpener::ReopenBrowseWindows()
{
  if (!fMain)
    return;
  for (QMdiSubWindow* w : fMain->MdiArea()->subWindowList()) {
    QPointer<TfrBaseBrowse> browse = qobject_cast<TfrBaseBrowse*>(w->widget());
    if (!browse || !browse->Action())
      continue;
    // Another user may not open every window of the last one: such a window goes.
    if (!browse->Action()->IsAvailable()) {
      w->close();
      continue;
    }
    QPointer<TfmBaseMain> main(fMain);
    LoadTablesThen(browse->Action(), [main, browse] {
      if (main && browse)
        browse->Open(browse->Config(), main->GetMainStore());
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
  TfrBaseBrowse* browse =
      chart ? TfrBaseChart::CreateFor(action->GetCode()) : TfrBaseBrowse::CreateFor(action->GetCode());
  browse->setWindowTitle(StripMnemonic(action->text()));
  browse->Open(action, main->GetMainStore(), params);
  main->AddDisplay(browse);
  return browse;
}
