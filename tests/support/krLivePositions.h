#pragma once

// The positions module on a session of its own: the session connected and
// every table loaded, the module told that the store exists (and the session
// is up), rows then changed in the store the way the gateway's stream changes
// them. Shared by the positions tests and the live-limit benchmark. Header
// only; a program that includes it links krCurrency.

#include "cuLiveLimit.h"
#include "cuPositionsModule.h"
#include "krTestPaths.h"
#include "krTestSession.h"
#include "qwVariant.h"

#include <QStringList>

#include <initializer_list>
#include <memory>

class TLivePositions
{
public:
  // The small market of the positions tests.
  static QString LiveMarketFile() { return krtest::SourcePath("/tests/currency/risk/live-market.xml"); }

  explicit TLivePositions(const QString& marketFile = LiveMarketFile()) : market(marketFile), session(market) {}
  ~TLivePositions()
  {
    module.reset();
    TmdlTEBaseActions::SetDovrManager(nullptr);
  }

  bool Connect(const QString& user, const QString& password = QString()) { return session.Connect(user, password); }
  // The modules reach the trading engine through this session.
  void UseForModules() { TmdlTEBaseActions::SetDovrManager(&session.Manager()); }
  // Loads every table but the commissions and those named; true once settled.
  bool LoadTables(const QStringList& skip = {})
  {
    for (const QString& name : session.Store().TableNames())
      if (!name.startsWith(QLatin1String("COMMISSION")) && !skip.contains(name))
        session.Manager().LoadTableAndRefresh(name);
    return session.Settle();
  }
  // Makes the module and tells it the broadcasts, in order, as the main window does.
  void StartModule(std::initializer_list<int> broadcasts = {bkStoreCreated, bkRelations, bkConnected})
  {
    module = std::make_unique<TmdlPositions>();
    for (int kind : broadcasts) {
      TBroadcast b(kind);
      module->HandleBroadcast(b);
    }
  }

  TKelTable* Table(const char* name) { return session.Store().TableByName(QLatin1String(name)); }
  TKelRecord Security(const QString& code) { return module->Securities()->Find(QStringLiteral("CETS"), code); }
  // Writes columns of the row with the key (a new row when none), as a streamed row does.
  quint32 Put(const char* table, const QVariantList& key, const QVariantMap& values)
  {
    TKelTable* t = Table(table);
    const TKelRecord found = t->FindKey(key);
    TKelRecord r = found.IsValid() ? t->Edit(found.RowId()) : t->Append();
    if (!found.IsValid())
      for (int i = 0; i < key.size(); ++i)
        r.SetValue(t->KeyColumns()[i], key[i]);
    for (auto it = values.begin(); it != values.end(); ++it)
      r.SetValue(it.key(), it.value());
    r.Post();
    return t->FindKeyId(key);
  }
  void Remove(const char* table, const QVariantList& key)
  {
    TKelTable* t = Table(table);
    const quint32 id = t->FindKeyId(key);
    if (id != kInvalidRowId)
      t->Delete(id);
  }
  // An order of the firm's first trading account on CETS as the quantity frame fills it.
  std::unique_ptr<TRMOrder> Order(const QString& code, char side, double price, const QString& firm = "MB0001")
  {
    auto o = std::make_unique<TRMOrder>(false, Security(code));
    o->FirmID = firm;
    o->Account = firm + QStringLiteral("TA1");
    o->BankAccID = firm + QStringLiteral("BA1");
    o->BuySell = side;
    o->Price = price;
    o->SetSettleCode(VarToStr(o->SecRow().Value(QStringLiteral("SETTLECODE"))));
    const QVariant d2 = o->SecRow().Value(QStringLiteral("SETTLEDATE2"));
    o->SettleDate = VarIsClear(d2) ? o->SecRow().Value(QStringLiteral("SETTLEDATE1")).toDate() : d2.toDate();
    return o;
  }
  // The limit of a calculator built from the store as it stands.
  double RebuiltLimit(const QString& firm = "MB0001")
  {
    auto p = module->NewProvider();
    auto c = p->NewCalculator(firm, firm + QStringLiteral("BA1"));
    return c->Calculate(false);
  }
  double LiveLimit(const QString& firm = "MB0001")
  {
    TUTLProvider* p = nullptr;
    return module->Live()->Calculator(firm, firm + QStringLiteral("BA1"), p)->Calculate(false);
  }

  TTestMarket market;
  TTestSession session;
  std::unique_ptr<TmdlPositions> module;
};
