/*
 * Carries the shared state of the request-for-stream action frames and drives it through virtual
 * hooks. Display loads the stored parameters and then lets the derived frame fill and refresh its
 * controls; the transaction counter refreshes them again when a busy period starts or ends. The
 * account and client code lists are views over store tables that the frame owns, and the combos
 * only point at them. Replies arrive later through callbacks, so these hold guarded pointers and
 * do nothing once the frame or combo is gone.
 */
#include "krRFSBaseActionFrame.h"

#include "krBaseChild.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krRFSModule.h"
#include "krSettings.h"
#include "krTranslator.h"
#include "qwLookup.h"
#include "qwParamsFilter.h"
#include "qwVariant.h"

#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>

TfrRfsBaseAction::TfrRfsBaseAction(QWidget* parent)
    : QFrame(parent), fConnectionDrop(QStringLiteral("RFS service is temporarily unavailable")),
      fBuyDeal(QStringLiteral("You buy at %s")), fSellDeal(QStringLiteral("You sell at %s"))
{
}

TfrRfsBaseAction::~TfrRfsBaseAction() = default;

// metaObject() is virtual, so a derived frame gets its own class name, but only once its
// constructor is running. An override changes both the profile key and the language section, which
// Loaded() forms by cutting the first three characters.
QString TfrRfsBaseAction::StorageName() const { return QString::fromLatin1(metaObject()->className()); }

void TfrRfsBaseAction::Loaded()
{
  fOriginalBounds = geometry();
  Translator().TranslateComponents(this, QStringLiteral("RfsBaseAction"));
  // "TfrRfsTaker" reads its texts from the section "RfsTaker".
  Translator().TranslateComponents(this, StorageName().mid(3));
}

void TfrRfsBaseAction::showEvent(QShowEvent* event)
{
  QFrame::showEvent(event);
  // Only the first show sets the colours and refreshes the controls; hiding and showing the frame
  // again does neither.
  if (fShowCount++ == 0) {
    DoInitializeColors();
    DoUpdateControls();
  }
}

void TfrRfsBaseAction::Display(TKelParams* contextParams)
{
  // The count, the context and the saved parameters are set before the hooks run, so
  // DoInitializeControls can read them and sees a count of 1 on the first display. An empty stored
  // set leaves fSavedParams as it was.
  ++fDisplayCount;
  fContextParams = contextParams;
  if (TVexalSettingsManager* s = GetSettings())
    if (TVexalProfile* profile = s->Profile())
      if (const TKelParams stored = profile->StoredParams(StorageName()); stored.Count() > 0)
        fSavedParams = stored;
  DoInitializeControls();
  DoUpdateControls();
}

void TfrRfsBaseAction::SaveLastParams(const TKelParams& params)
{
  if (TVexalSettingsManager* s = GetSettings())
    if (TVexalProfile* profile = s->Profile())
      profile->SetStoredParams(StorageName(), params);
}

void TfrRfsBaseAction::BeginTransaction(int kind)
{
  // Overlapping transactions keep the kind of the first: ktStart followed by ktStop gives a count
  // of 2 with the kind still ktStart, and ktIdle returns only after two EndTransaction calls.
  if (fTransCount++ == 0) {
    fTransaction = kind;
    setCursor(Qt::BusyCursor);
    DoUpdateControls();
  }
}

void TfrRfsBaseAction::EndTransaction()
{
  // A surplus call is ignored, so the count can't go negative and spoil the next busy period.
  if (fTransCount == 0)
    return;
  if (--fTransCount == 0) {
    fTransaction = ktIdle;
    unsetCursor();
    DoUpdateControls();
  }
}

QWidget* TfrRfsBaseAction::Container() const
{
  // The search starts at the parent and stops at the nearest child frame or window, whereas
  // ContainerForm goes on past child frames to the window itself.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (qobject_cast<TfrBaseChild*>(w) || w->isWindow())
      return w;
  throw EKrError(QStringLiteral("Can't find container object for RfsBaseAction frame"));
}

QWidget* TfrRfsBaseAction::ContainerForm() const
{
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (w->isWindow())
      return w;
  throw EKrError(QStringLiteral("Can't find container form for RfsBaseAction frame"));
}

QVariant TfrRfsBaseAction::GetDefaultAccount() const
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  TDovrManager* manager = main ? main->DovrManager() : nullptr;
  TKelStore* mainStore = manager ? manager->GetMainStore() : nullptr;
  TKelTable* own = mainStore ? mainStore->FindTable(QStringLiteral("TRDACC")) : nullptr;
  TKelTable* service = mdlRFS && mdlRFS->Store() ? mdlRFS->Store()->FindTable(QStringLiteral("TRDACC")) : nullptr;
  if (!own || !service)
    return QVariant();
  TKelParams params;
  params.Put(QStringLiteral("FIRMID"), manager->GetFirmID());
  // An active bank account filter with a value replaces the restriction to account type M; the two
  // are not combined.
  const TGlobalFilter* bank = main->GetBankAccFilter();
  if (bank && bank->Active && !bank->Param.Value().isNull())
    params.Put(QStringLiteral("BANKACCID"), bank->Param.Value());
  else
    params.Put(QStringLiteral("TRDACCTYPE"), QStringLiteral("M"));
  // The view's lambda holds this filter by reference, so the filter must be declared first to
  // outlive the view.
  const TParamsFilter filter(own, params);
  TKelView view(own, QStringLiteral("TRDACCID"), [&filter](const TKelRecord& r) { return filter.Match(r); });
  const TKelColumn* serviceId = service->FindColumn(QStringLiteral("TRDACCID"));
  const TKelColumn* serviceFirm = service->FindColumn(QStringLiteral("FIRMID"));
  if (!serviceId || !serviceFirm)
    return QVariant();
  for (int i = 0; i < view.Count(); ++i) {
    const TKelRecord r = view.Record(i);
    const QString id = r.AsString(QStringLiteral("TRDACCID")), firm = r.AsString(QStringLiteral("FIRMID"));
    bool known = false;
    service->ForEachRow([&](const TKelRecord& s) {
      // Both id and firm must match: the same id under another firm doesn't make the account
      // known. The flag spares the comparisons once a match is found.
      if (!known && s.AsString(serviceId->Index()) == id && s.AsString(serviceFirm->Index()) == firm)
        known = true;
    });
    if (known)
      return id;
  }
  return QVariant();
}

void TfrRfsBaseAction::SetUpClientCode(TKelLookupCombo* combo)
{
  combo->SetTypingAllowed(true);
  combo->SetKeyField(QStringLiteral("CLIENTCODE"));
  combo->SetListFields(QStringLiteral("CLIENTCODE;CLIENTTYPE;DETAILS;SUBDETAILS;QINVESTOR.TEXT"));
  combo->lineEdit()->setMaxLength(12);
  combo->setToolTip(QStringLiteral("Client ID"));
}

void TfrRfsBaseAction::InitializeClientCodes(TKelLookupCombo* combo, bool ownFirm, std::function<void()> loaded)
{
  TDovrManager* manager = mdlRFS ? mdlRFS->DovrManager() : nullptr;
  // On this path loaded is never run, so a caller must not depend on it for work that staff users
  // need too.
  if (!manager || mdlRFS->IsRfsMakler())
    return;
  TKelTable* codes = manager->GetMainStore()->FindTable(QStringLiteral("CLIENTCODES"));
  if (!codes)
    return;
  const QString firm = manager->GetFirmID();
  TKelView::TAcceptFunc accept;
  if (ownFirm)
    accept = [firm](const TKelRecord& r) { return r.AsString(QStringLiteral("FIRMID")) == firm; };
  // The old list goes after the combo has the new one.
  std::unique_ptr<TKelView> old = std::move(fClientCodesView);
  fClientCodesView = std::make_unique<TKelView>(codes, QStringLiteral("CLIENTCODE"), accept);
  combo->SetListSource(fClientCodesView.get());
  old.reset();
  QPointer<TfrRfsBaseAction> self(this);
  QPointer<TKelLookupCombo> list(combo);
  manager->LoadTableAndRefresh(QStringLiteral("CLIENTCODES"), {}, [self, list, loaded](QObject*, TVexalJob* job) {
    if (!self || !list || !job->Success())
      return;
    if (self->fClientCodesView)
      self->fClientCodesView->Refresh();
    list->UpdateList();
    if (loaded)
      loaded();
  });
}

void TfrRfsBaseAction::InitializeAccounts(TKelLookupCombo* combo, std::function<void()> loaded, bool ownFirm)
{
  TKelTable* accounts = mdlRFS && mdlRFS->Store() ? mdlRFS->Store()->FindTable(QStringLiteral("TRDACC")) : nullptr;
  TDovrManager* manager = mdlRFS ? mdlRFS->DovrManager() : nullptr;
  if (accounts && manager) {
    const QString firm = manager->GetFirmID();
    const bool makler = mdlRFS->IsRfsMakler();
    TKelStore* mainStore = manager->GetMainStore();
    // The lambda runs on later refreshes too, so it holds copies of its inputs and looks up the
    // main market's table anew for each row.
    fAccountsView = std::make_unique<TKelView>(
        accounts, QStringLiteral("TRDACCID"), [firm, makler, ownFirm, mainStore](const TKelRecord& r) {
          const QString rowFirm = r.AsString(QStringLiteral("FIRMID"));
          if (ownFirm && rowFirm != firm)
            return false;
          // Staff listing their own firm skip the check against the main market; with ownFirm
          // false the check applies to them as well.
          if (ownFirm && makler)
            return true;
          TKelTable* own = mainStore ? mainStore->FindTable(QStringLiteral("TRDACC")) : nullptr;
          if (!own)
            return false;
          const QVariant id = r.Value(QStringLiteral("TRDACCID"));
          // The key passed must fit the table: id and firm where it has two key columns, otherwise
          // the id alone.
          return (own->KeyColumns().size() == 2 ? own->FindKey({id, QVariant(rowFirm)}) : own->FindKey({id})).IsValid();
        });
    combo->SetListSource(fAccountsView.get());
  }
  if (!mdlRFS)
    return;
  // The service's accounts are checked against the main market's: both are loaded before one is chosen.
  QPointer<TfrRfsBaseAction> self(this);
  QPointer<TKelLookupCombo> list(combo);
  // Both loads share one callback, so the counter is set before either is sent. With a manager the
  // first reply takes it from 2 to 1 and stops; the second takes it to 0 and goes on. One failed
  // load keeps the list from being refreshed here and loaded from running.
  auto pending = std::make_shared<int>(manager ? 2 : 1);
  auto succeeded = std::make_shared<bool>(true);
  const TJobDoneEvent done = [self, list, pending, succeeded, loaded](QObject*, TVexalJob* job) {
    *succeeded = *succeeded && job->Success();
    if (--*pending > 0 || !self || !list || !*succeeded)
      return;
    if (self->fAccountsView)
      self->fAccountsView->Refresh();
    list->UpdateList();
    if (loaded)
      loaded();
  };
  if (manager)
    manager->LoadTableAndRefresh(QStringLiteral("TRDACC"), {}, done);
  mdlRFS->LoadTable(QStringLiteral("TRDACC"), {}, false, done);
}

void TfrRfsBaseAction::ChooseAccount(TKelLookupCombo* combo, const QVariant& account)
{
  // Drops a wait left by an earlier call, which could otherwise choose an account over this one.
  fAccountsWatch.Unlink();
  const QVariant chosen = VarIsClear(account) ? GetDefaultAccount() : account;
  // With nothing to choose and an empty list, the null value is still set, which leaves the combo
  // without a key; the first listed row is the fallback only when the combo has rows.
  if (!VarIsClear(chosen) || combo->RowCount() == 0)
    combo->SetKeyValue(chosen);
  else if (fAccountsView && fAccountsView->Count() > 0)
    combo->SetKeyValue(fAccountsView->Record(0).Value(QStringLiteral("TRDACCID")));
  if (!VarIsClear(chosen) || combo->HasCurrent() || !fAccountsView)
    return;
  // Another window loading the same tables empties them until its rows come: the choice waits for rows.
  QPointer<TfrRfsBaseAction> self(this);
  QPointer<TKelLookupCombo> list(combo);
  // The callback keeps the account as given, not the one worked out above, so that a null one
  // makes the repeated call look for the default again among the rows that have come.
  fAccountsWatch.SetOnEvent([self, list, account](TKelView* view, const TKelViewEvent&) {
    if (!self || !list || view->Count() == 0)
      return;
    // Unlinking first makes the wait end with the first event that finds rows, so further events
    // don't queue more choices.
    self->fAccountsWatch.Unlink();
    // After the list has taken the rows in.
    QTimer::singleShot(0, self, [self, list, account] {
      // The user may have picked an account before the timer fires; that choice is kept.
      if (self && list && !list->HasCurrent())
        self->ChooseAccount(list, account);
    });
  });
  fAccountsWatch.SetView(fAccountsView.get());
}

void TfrRfsBaseAction::SendCounted(const QString& name, const TKelParams& params, int kind,
                                   std::function<void(TVexalJob*)> done)
{
  // On a reply, done has to call EndTransaction itself, or the frame stays busy. If the frame has
  // gone, its count went with it and done is skipped.
  QPointer<TfrRfsBaseAction> self(this);
  BeginTransaction(kind);
  const TVexalJobPtr job = mdlRFS ? mdlRFS->Execute(name, params,
                                                    [self, done](QObject*, TVexalJob* j) {
                                                      if (self && done)
                                                        done(j);
                                                    })
                                  : nullptr;
  // Without a job the count is taken back here, so a lone failed send goes from 0 to 1 and back to
  // 0 and the busy cursor is removed.
  if (!job)
    EndTransaction();
}

void TfrRfsBaseAction::ShowFailure(TVexalJob* job)
{
  QWidget* form = nullptr;
  // ContainerForm raises when no parent is a window; catching that lets the reply be shown with a
  // null form instead of being lost.
  try {
    form = ContainerForm();
  } catch (const EKrError&) {
  }
  ShowTransactionResult(form, job);
}
