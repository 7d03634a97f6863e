/*
 * Brings whole tables into a store and lets several callers share one load. Ensure gives a caller
 * one wait that counts its missing tables and hangs it on loads in flight, joined or newly
 * started. A finished job comes in through the LoadTable callback or the job-done listener;
 * Answered then records a success and counts down the waits, and the last count runs the caller's
 * callback. The recorded handles are what later tells WholeLoad that a table is already there.
 */
#include "krTableLoads.h"

#include "krDovrManager.h"
#include "qwVariant.h"

#include <algorithm>

namespace {

// Whether the load keeps only some rows: a value it sends names a column of the table (the trading system's filter).
bool IsFiltered(const TVexalLoadTableJob& job)
{
  const TVexalMessage* m = job.Table();
  const QVariantMap wire = TQorClient::ToWire(job.Params(), true);
  for (auto it = wire.cbegin(); it != wire.cend(); ++it) {
    // A value that names no column cannot restrict rows. Without a table description this test is
    // passed over, so any non-empty value counts as a filter.
    if (m && m->FieldIndex(it.key()) < 0)
      continue;
    const QVariant& v = it.value();
    const QVariantList values = v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList{v};
    // Blank entries do not filter: a list holding only "" leaves the load whole, while "" and "A"
    // together make it filtered.
    for (const QVariant& x : values)
      if (!VarIsClear(x) && !(VarIsText(x) && x.toString().isEmpty()))
        return true;
  }
  return false;
}

QString TextNotConnected() { return QStringLiteral("Not connected to the trading system"); }

TVexalLoadTableJob* LiveLoadOf(TVexalJob* job)
{
  // The kind check is what makes the cast below valid. One-time loads are turned away as well,
  // since they do not stay current.
  if (!job || (job->Kind() != jkLoadTable && job->Kind() != jkRefresh))
    return nullptr;
  auto* lj = static_cast<TVexalLoadTableJob*>(job);
  return lj->LoadKind() == lkOnce ? nullptr : lj;
}

}  // namespace

// One caller: then runs when its last table is there.
struct TTableLoads::TWait
{
  QPointer<QObject> Owner;
  // Owner is null both when there never was one and when it has been destroyed. This flag tells
  // the cases apart, and only the second silences Then.
  bool Owned = false;
  TLoadedEvent Then;
  int Left = 0;
  bool Failed = false;
  QString Error;

  void Fail(const QString& text)
  {
    // The first failure's text is kept; later ones do not replace it.
    if (!Failed)
      Error = text;
    Failed = true;
  }
  void Done()
  {
    // With two tables to load, Left goes from 1 to 3. Ensure's own release leaves 2, each answer
    // takes one, and Then runs at 0.
    if (--Left == 0 && Then && (!Owned || Owner))
      Then(!Failed, Error);
  }
};

// A load in flight and who waits on it.
struct TTableLoads::TLoad
{
  QPointer<TQorClient> Client;
  quint64 Handle = 0;
  QString Table;
  std::vector<std::shared_ptr<TWait>> Waits;
};

TTableLoads::TTableLoads(TDovrManager* manager) : QObject(manager), fManager(manager)
{
  setObjectName(QStringLiteral("tableLoads"));
  Listen(manager->Client());
}

TTableLoads::~TTableLoads()
{
  for (const THeard& h : fHeard)
    if (h.Client)
      h.Client->RemoveJobDoneListener(h.Token);
}

TTableLoads* TTableLoads::Of(const TDovrManager* manager)
{
  return manager ? manager->findChild<TTableLoads*>(QStringLiteral("tableLoads"), Qt::FindDirectChildrenOnly) : nullptr;
}

void TTableLoads::Listen(TQorClient* client)
{
  if (!client || HeardOf(client))
    return;
  // Entries of destroyed clients are dropped before a new one is added. This and the push_back
  // below can move the elements, so a pointer from HeardOf must not be kept across Listen.
  fHeard.erase(std::remove_if(fHeard.begin(), fHeard.end(), [](const THeard& h) { return !h.Client; }), fHeard.end());
  THeard h;
  h.Client = client;
  h.Token = client->AddJobDoneListener([this](TQorClient* from, TVexalJob* job) { Heard(from, job); }, this);
  fHeard.push_back(std::move(h));
}

TTableLoads::THeard* TTableLoads::HeardOf(TQorClient* client)
{
  auto it = std::find_if(fHeard.begin(), fHeard.end(), [client](const THeard& h) { return h.Client == client; });
  return it != fHeard.end() ? &*it : nullptr;
}

const TTableLoads::THeard* TTableLoads::HeardOf(TQorClient* client) const
{
  return const_cast<TTableLoads*>(this)->HeardOf(client);
}

quint64 TTableLoads::WholeLoad(TQorClient* client, const QString& table, bool* answered) const
{
  const THeard* heard = HeardOf(client);
  quint64 inFlight = 0;
  *answered = false;
  for (quint64 h : client->LiveLoads(table)) {
    // A recorded load wins at once, even if another load of the table is still running.
    if (heard && heard->Whole.contains(h)) {
      *answered = true;
      return h;
    }
    // An unrecorded load counts only while it runs. One that is done but not recorded, such as a
    // failed one, is not joined, so the caller starts a new load.
    const TVexalJobPtr job = client->FindJob(h);
    if (job && !job->Done() && !IsFiltered(*static_cast<TVexalLoadTableJob*>(job.get())))
      inFlight = h;
  }
  return inFlight;
}

bool TTableLoads::IsLoaded(TQorClient* client, const QString& table) const
{
  bool answered = false;
  return client && WholeLoad(client, table, &answered) && answered;
}

void TTableLoads::Ensure(TQorClient* client, const QStringList& tables, QObject* owner, TLoadedEvent then)
{
  auto wait = std::make_shared<TWait>();
  wait->Owner = owner;
  wait->Owned = owner != nullptr;
  wait->Then = std::move(then);
  wait->Left = 1;  // held until every table is asked for, so no answer calls then early
  TKelStore* store = client ? client->Store() : nullptr;
  // Here Left is still 1, so Done runs the callback with the failure before Ensure returns.
  if (!store || !fManager->IsConnected() || !client->IsReady()) {
    wait->Fail(TextNotConnected());
    wait->Done();
    return;
  }
  Listen(client);
  QStringList asked;
  for (const QString& t : tables) {
    if (t.isEmpty() || asked.contains(t, Qt::CaseInsensitive) || !store->FindTable(t))
      continue;
    asked << t;
    bool answered = false;
    const quint64 handle = WholeLoad(client, t, &answered);
    if (answered)
      continue;
    // Counted before the load is joined or started, so an answer arriving inside LoadTable finds
    // its place in the count.
    ++wait->Left;
    auto it = std::find_if(fLoads.begin(), fLoads.end(), [&](const std::shared_ptr<TLoad>& l) {
      // Handle 0 means no load was found; it must not match an entry whose own handle is not set
      // yet.
      return handle && l->Client == client && l->Handle == handle;
    });
    if (it != fLoads.end()) {
      (*it)->Waits.push_back(wait);
      continue;
    }
    auto load = std::make_shared<TLoad>();
    load->Client = client;
    load->Table = t;
    load->Waits.push_back(wait);
    // Stored before LoadTable is called, because this list owns the load and the callback holds
    // only a weak pointer to it.
    fLoads.push_back(load);
    if (handle) {
      load->Handle = handle;  // somebody else's: its answer is heard among the client's finished jobs
      continue;
    }
    // One job can be reported by both the callback and the listener. Whichever comes first removes
    // the load, after which the weak pointer no longer locks and the waits are not counted down
    // twice.
    std::weak_ptr<TLoad> weak = load;
    load->Handle = client->LoadTable(t, {}, true, [this, weak](QObject*, TVexalJob* job) {
      if (auto l = weak.lock())
        Answered(l, job);
    });
  }
  // Gives up the initial hold. If every table was already there, the callback runs here, before
  // Ensure returns.
  wait->Done();
}

void TTableLoads::Record(TQorClient* client, TVexalJob* job)
{
  TVexalLoadTableJob* lj = LiveLoadOf(job);
  THeard* h = client ? HeardOf(client) : nullptr;
  if (!lj || !h || !job->Success() || IsFiltered(*lj))
    return;
  h->Whole.insert(job->Id());
  // Loads released or gone with their store leave the record as it grows.
  if (h->Whole.size() > 256) {
    // Past 256 entries, handles that are no longer live are removed. Live ones stay, so the set
    // may remain larger than that.
    const QList<quint64> live = client->LiveLoads();
    h->Whole.removeIf([&live](quint64 id) { return !live.contains(id); });
  }
}

void TTableLoads::Heard(TQorClient* client, TVexalJob* job)
{
  auto it = std::find_if(fLoads.begin(), fLoads.end(), [&](const std::shared_ptr<TLoad>& l) {
    return l->Client == client && l->Handle == job->Id();
  });
  // The pointer is copied because Answered erases this element from fLoads while still using the
  // load.
  if (it != fLoads.end())
    Answered(std::shared_ptr<TLoad>(*it), job);  // records it
  else
    Record(client, job);
}

void TTableLoads::Answered(const std::shared_ptr<TLoad>& load, TVexalJob* job)
{
  // Removed before the callbacks run, so a caller that asks again from its callback does not join
  // a load that has finished.
  fLoads.erase(std::remove(fLoads.begin(), fLoads.end(), load), fLoads.end());
  // Recorded before anybody is told: a caller told may ask for the table again.
  Record(load->Client, job);
  const std::vector<std::shared_ptr<TWait>> waits = std::exchange(load->Waits, {});
  for (const std::shared_ptr<TWait>& w : waits) {
    if (!job->Success())
      w->Fail(!job->ResultText().isEmpty() ? job->ResultText()
                                           : QStringLiteral("The load of %1 failed").arg(load->Table));
    w->Done();
  }
}

// ---- Entry points

void EnsureLoaded(TDovrManager* manager, const QStringList& tables, QObject* owner, TLoadedEvent then,
                  const QString& store)
{
  if (TTableLoads* loads = TTableLoads::Of(manager)) {
    loads->Ensure(manager->StoreClient(store), tables, owner, std::move(then));
    return;
  }
  if (then)
    then(false, TextNotConnected());
}

bool EnsureLoadedAndWait(TDovrManager* manager, const QStringList& tables, QString* error, int timeoutMs)
{
  struct TState
  {
    bool Done = false;
    bool Ok = false;
    QString Error;
  };
  // Shared: the answer may come after the wait gave up.
  auto state = std::make_shared<TState>();
  EnsureLoaded(manager, tables, nullptr, [state](bool ok, const QString& text) {
    state->Done = true;
    state->Ok = ok;
    state->Error = text;
  });
  // The callback may already have run inside EnsureLoaded, as it does without a manager or a
  // connection; then there is nothing to wait for.
  if (!state->Done && manager)
    manager->WaitUntil([state] { return state->Done; }, timeoutMs);
  if (!state->Done)
    state->Error =
        QStringLiteral("The tables %1 did not load within %2 ms").arg(tables.join(QStringLiteral(", "))).arg(timeoutMs);
  if (error)
    *error = state->Error;
  return state->Done && state->Ok;
}

bool IsTableLoaded(TDovrManager* manager, const QString& table, const QString& store)
{
  const TTableLoads* loads = TTableLoads::Of(manager);
  return loads && loads->IsLoaded(manager->StoreClient(store), table);
}
