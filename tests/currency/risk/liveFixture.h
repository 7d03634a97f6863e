#pragma once

// The positions module on a small market of its own (live-market.xml): a
// session connected as the administrator, every table loaded, the module
// told that the store exists and the session is up. Rows are then changed in
// the store the way the gateway's stream changes them.

#include "cuPositionsModule.h"
#include "cuLiveLimit.h"
#include "krDialogService.h"
#include "krTestRoles.h"
#include "krTestSession.h"
#include "qwVariant.h"

#include <gtest/gtest.h>

#include <memory>

class LiveMarket : public ::testing::Test
{
protected:
  static QString MarketFile() { return QStringLiteral(KR_SOURCE_DIR "/tests/currency/risk/live-market.xml"); }

  void SetUp() override
  {
    SetDialogService(&dialogs);
    ASSERT_TRUE(session.Connect(QStringLiteral("ADM")));
    LoadTestRoles(session.Manager().GetUserType());
    TmdlTEBaseActions::SetDovrManager(&session.Manager());
    for (const QString& name : session.Store().TableNames())
      if (!name.startsWith(QLatin1String("COMMISSION")))
        session.Manager().LoadTableAndRefresh(name);
    ASSERT_TRUE(session.Settle());
    module = std::make_unique<TmdlPositions>();
    TBroadcast created(bkStoreCreated), connected(bkConnected), relations(bkRelations);
    module->HandleBroadcast(created);
    module->HandleBroadcast(relations);
    module->HandleBroadcast(connected);
    ASSERT_TRUE(session.Settle());
  }
  void TearDown() override
  {
    module.reset();
    TmdlTEBaseActions::SetDovrManager(nullptr);
    AccessManager().Clear();
    SetDialogService(nullptr);
  }

  TKelTable* Table(const char* name) { return session.Store().TableByName(QLatin1String(name)); }
  TKelRecord Security(const char* code)
  {
    return module->Securities()->Find(QStringLiteral("CETS"), QLatin1String(code));
  }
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
  // An order of the firm's trading account as the quantity frame fills it.
  std::unique_ptr<TRMOrder> Order(const char* sec, char side, double price, const char* firm = "MB0001")
  {
    auto o = std::make_unique<TRMOrder>(false, Security(sec));
    o->FirmID = QLatin1String(firm);
    o->Account = QString::fromLatin1(firm) + QStringLiteral("TA1");
    o->BankAccID = QString::fromLatin1(firm) + QStringLiteral("BA1");
    o->BuySell = side;
    o->Price = price;
    o->SetSettleCode(VarToStr(o->SecRow().Value(QStringLiteral("SETTLECODE"))));
    const QVariant d2 = o->SecRow().Value(QStringLiteral("SETTLEDATE2"));
    o->SettleDate = VarIsClear(d2) ? o->SecRow().Value(QStringLiteral("SETTLEDATE1")).toDate() : d2.toDate();
    return o;
  }
  // The limit of a calculator built from the store as it stands.
  double RebuiltLimit(const char* firm = "MB0001")
  {
    auto p = module->NewProvider();
    auto c = p->NewCalculator(QLatin1String(firm), QString::fromLatin1(firm) + QStringLiteral("BA1"));
    return c->Calculate(false);
  }
  double LiveLimit(const char* firm = "MB0001")
  {
    TUTLProvider* p = nullptr;
    return module->Live()
        ->Calculator(QLatin1String(firm), QString::fromLatin1(firm) + QStringLiteral("BA1"), p)
        ->Calculate(false);
  }

  TTestMarket market{MarketFile()};
  TTestSession session{market};
  TScriptedDialogService dialogs;
  std::unique_ptr<TmdlPositions> module;
};
