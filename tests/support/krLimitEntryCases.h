#pragma once

// Entries of Alpha's trader on the demo market within and beyond its unified limit, with and without the right to
// skip risk checks, and on an account a resting order has taken below zero: the one list both the simulator's own
// check and a client session through it are held to. Header only, Qt only.

#include <QVariantMap>

#include <vector>

namespace LimitEntries {

inline QVariantMap Merged(QVariantMap p, const QVariantMap& more)
{
  p.insert(more);
  return p;
}

inline const QVariantMap kOrder{{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "B"}, {"PRICE", 91.0},
                                {"QUANTITY", 1},      {"ACCOUNT", "MB0001TA1"}};
inline const QVariantMap kDeal = Merged(kOrder, {{"SECBOARD", "CNGD"}, {"PRICE", 91.6}, {"CPFIRMID", "MB0002"}});
// Out of Alpha's settlement account into the account of Gamma that clears through Alpha.
inline const QVariantMap kTransfer{{"SECBOARD", "CETS"},     {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "S"},
                                   {"ACCOUNT", "MB0001TA1"}, {"CPFIRMID", "MB0003"},      {"CPACCOUNT", "MB0003TA2"},
                                   {"QUANTITY", 1}};
inline const QVariantMap kRiskTransfer = Merged(kTransfer, {{"SECBOARD", "CNGD"}, {"BUYSELL", "B"}});
// Ten billion dollars (ten million lots on CETS, ten billion on CNGD): far more than Alpha's limit of about 1.2
// billion roubles covers.
inline const QVariantMap kHuge{{"QUANTITY", 10000000}};
inline const QVariantMap kHugeDeal{{"QUANTITY", qlonglong(10000000000)}};
// The buy far below the market that ALPHA_RISK rests first to take the account below zero.
inline const QVariantMap kOverdrawingOrder = Merged(kOrder, {{"PRICE", 80.0}, {"QUANTITY", 10000000}});

struct TCase
{
  const char* name;
  const char* transaction;
  const char* user;
  QVariantMap params;
  bool overdrawn;  // kOverdrawingOrder rests first
  bool accepted;
};

inline const std::vector<TCase>& Cases()
{
  static const std::vector<TCase> cases{
      {"order within", "ORDER", "ALPHA_TR1", kOrder, false, true},
      {"order beyond", "ORDER", "ALPHA_TR1", Merged(kOrder, kHuge), false, false},
      {"order beyond, skip right", "ORDER", "ALPHA_RISK", Merged(kOrder, kHuge), false, true},
      {"market order beyond", "ORDER", "ALPHA_TR1", Merged(Merged(kOrder, kHuge), {{"MKTLIMIT", "M"}}), false, false},
      {"deal within", "NEGDEAL", "ALPHA_TR1", kDeal, false, true},
      {"deal beyond", "NEGDEAL", "ALPHA_TR1", Merged(kDeal, kHugeDeal), false, false},
      {"deal beyond, skip right", "NEGDEAL", "ALPHA_RISK", Merged(kDeal, kHugeDeal), false, true},
      {"transfer within", "COMPLEX_TRANSFER", "ALPHA_TR1", kTransfer, false, true},
      {"transfer from an overdrawn account", "COMPLEX_TRANSFER", "ALPHA_TR1", kTransfer, true, false},
      {"transfer from an overdrawn account, skip right", "COMPLEX_TRANSFER", "ALPHA_RISK", kTransfer, true, true},
      {"risk transfer within", "RISK_TRANSFER", "ALPHA_TR1", kRiskTransfer, false, true},
      {"risk transfer beyond", "RISK_TRANSFER", "ALPHA_TR1", Merged(kRiskTransfer, kHugeDeal), false, false},
      // Below zero already, an entry that takes no more of the limit (a sell against the resting buy) still goes.
      {"order lowering the risk of an overdrawn account", "ORDER", "ALPHA_TR1",
       Merged(kOrder, {{"BUYSELL", "S"}, {"PRICE", 95.0}, {"QUANTITY", 1000}}), true, true},
      {"order raising the risk of an overdrawn account", "ORDER", "ALPHA_TR1", kOrder, true, false},
  };
  return cases;
}

}  // namespace LimitEntries
