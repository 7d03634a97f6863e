/*
 * Builds the message lists from the login's descriptions and ties each table message to a store
 * table through an entry indexed by message id. Build comes first, then BuildStore. ReleaseStore
 * has to run before Clear, because the observer tokens it needs are in the entries that Clear
 * drops.
 */
#include "krQorMarket.h"

#include "krQorClient.h"
#include "qwData.h"

void TQorMarket::Build(const TTransportSession& s)
{
  // Ids run on from tables to transactions. Two tables and three transactions take 1 to 5, id ends
  // at 6, and the six entries leave index 0 unused.
  int id = 1;
  for (const TTransportTableDesc& t : s.Tables) {
    auto m = std::make_unique<TVexalMessage>(id++, t.Name, t.Kind);
    m->SetFields(t.Fields);
    fTables.Add(std::move(m));
  }
  for (const TTransportTransactionDesc& t : s.Transactions) {
    auto m = std::make_unique<TVexalMessageEx>(id++, t.Name);
    m->SetFields(t.Params);
    fTransactions.Add(std::move(m));
  }
  fTableStates.assign(size_t(id), TQorTableState());
}

void TQorMarket::BuildStore(TKelStore* store, const QString& sessionKey)
{
  for (int i = 0; i < fTables.Count(); ++i) {
    TVexalMessage* m = fTables.Item(i);
    TKelTable* t = store->FindTable(m->Name());
    // A table already in the store is reused with the columns it has.
    if (!t) {
      QList<TKelColumnDef> cols;
      for (int f = 0; f < m->FieldCount(); ++f) {
        const TVexalField& fd = m->Field(f);
        TKelColumnDef c;
        c.Name = fd.StoreName();
        c.DataType = fd.DataType();
        c.Length = fd.Length();
        c.Flags = cfVisible | (fd.IsKey() ? cfKey : 0u);
        cols << c;
      }
      fClient.Guard("store", [&] { t = store->CreateTable(m->Name(), cols, m->StoreKeyFields()); });
      // A table that could not be made keeps a null Table in its entry, which users of State must
      // test for.
      if (!t)
        continue;
    }
    TQorTableState& st = fTableStates[size_t(m->Id())];
    st.Table = t;
    // Only the calls the message's observers want: a table whose message
    // nobody watches keeps the store's quiet path.
    st.ObserverToken =
        t->AddRowObserver([this, m](TKelTable&, TKelRecord& r, int reason, int moment,
                                    unsigned flags) { m->NotifyRowChanged(r, reason, moment, flags | fExtraFlags); },
                          m->RowCalls());
    m->SetRowCallsChanged([t, token = st.ObserverToken](unsigned calls) { t->SetRowObserverCalls(token, calls); });
  }
  fStoreBuilt = true;
  fStoreSessionKey = sessionKey;
}

void TQorMarket::ReleaseStore(bool storeAlive)
{
  // When the store is gone its tables must not be touched, so the pointers are only forgotten.
  if (storeAlive)
    for (TQorTableState& st : fTableStates)
      if (st.Table && st.ObserverToken)
        st.Table->RemoveRowObserver(st.ObserverToken);
  // These callbacks hold raw table pointers and would outlive them.
  for (int i = 0; i < fTables.Count(); ++i)
    fTables.Item(i)->SetRowCallsChanged({});
  for (TQorTableState& st : fTableStates) {
    st.Table = nullptr;
    st.ObserverToken = 0;
  }
  fStoreBuilt = false;
  fStoreSessionKey.clear();
}

void TQorMarket::Clear()
{
  fTableStates.clear();
  fTables.Clear();
  fTransactions.Clear();
}

TQorTableState* TQorMarket::State(TVexalMessage* m)
{
  if (!m || m->Id() <= 0 || size_t(m->Id()) >= fTableStates.size())
    return nullptr;
  // The pointer is good until the next Build or Clear.
  return &fTableStates[size_t(m->Id())];
}

TKelTable* TQorMarket::TableOf(TVexalMessage* m)
{
  TQorTableState* st = State(m);
  return st ? st->Table : nullptr;
}
