#include "krBrowseOpener.h"

#include "krBaseBrowse.h"
#include "krBaseMainForm.h"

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
  const QString table = action->RequiredTable();
  if (fLoaded->contains(table) || !fManager || fManager->GetState() != csConnected) {
    Show(fMain, action, params);
    return;
  }
  QPointer<TfmBaseMain> main(fMain);
  QPointer<TKelBrowseAction> act(action);
  std::weak_ptr<QSet<QString>> loaded(fLoaded);
  fManager->LoadTable(table, {}, true, [main, act, params, table, loaded](QObject*, TVexalJob* job) {
    if (!main || !act)
      return;
    if (auto set = loaded.lock(); set && job->Success())
      set->insert(table);
    Show(main, act, params);
  });
}

void TBrowseOpener::Show(TfmBaseMain* main, TKelBrowseAction* action, const TKelParams& params)
{
  const bool chart = qobject_cast<TKelChartAction*>(action) != nullptr;
  TfrBaseBrowse* browse =
      chart ? TfrBaseChart::CreateFor(action->GetCode()) : TfrBaseBrowse::CreateFor(action->GetCode());
  browse->setWindowTitle(action->text());
  browse->Open(action, main->GetMainStore(), params);
  main->AddDisplay(browse);
}
