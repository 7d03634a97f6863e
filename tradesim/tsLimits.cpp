// The market's unified-limit check: the terminal's engine on this market's tables. The rows are read into the
// engine's plain rows here; what they mean to the limit is the engine's (krUTLRows), so the figure the market
// checks is the one the terminal shows for the same rows.
#include "tradesim/tsServer_p.h"

#include "krQorConsts.h"
#include "krUTLRows.h"

#include <memory>

namespace tradesim {

namespace {

// A table's column positions by name, resolved once per pass over its rows rather than once per row and field:
// the check reads every active entry of the market for each entry it checks.
class Columns
{
public:
  explicit Columns(const Table* t)
  {
    if (!t)
      return;
    const QVector<FieldDesc>& fields = t->desc().fields;
    m_index.reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i)
      m_index.insert(fields[i].name, i);
  }
  int operator()(const QString& f) const { return m_index.value(f, -1); }

private:
  QHash<QString, int> m_index;
};

// Reads a stored row by field name; a field the table lacks reads as null.
class Fields
{
public:
  Fields(const Table* t, const Row& r) : m_t(t), m_r(r) {}
  Fields(const Columns& c, const Row& r) : m_c(&c), m_r(r) {}
  int indexOf(const QString& f) const { return m_c ? (*m_c)(f) : m_t->desc().indexOf(f); }
  QVariant get(const QString& f) const
  {
    const int i = indexOf(f);
    return i < 0 ? QVariant() : m_r.value(i);
  }
  bool has(const QString& f) const { return indexOf(f) >= 0; }
  bool isNull(const QString& f) const { return get(f).isNull(); }
  QString str(const QString& f) const { return get(f).toString(); }
  double num(const QString& f, double def = 0) const
  {
    const QVariant v = get(f);
    return v.isNull() ? def : v.toDouble();
  }
  char letter(const QString& f) const
  {
    const QString s = str(f);
    return s.isEmpty() ? char(0) : s.at(0).toLatin1();
  }
  QDate date(const QString& f) const { return get(f).toDate(); }

private:
  const Table* m_t = nullptr;
  const Columns* m_c = nullptr;
  const Row& m_r;
};

template <typename F> void eachRow(const Table* t, F f)
{
  if (!t)
    return;
  const Columns cols(t);
  for (const Row& r : t->rows())
    f(Fields(cols, r));
}

QString L(const char* s) { return QLatin1String(s); }

}  // namespace

bool Server::booksLimitEntries(const QString& table)
{
  return table == kOrders() || table == kNegdeals() || table == L("SECTRANSFERS");
}

void Server::indexLimitEntry(const QString& name, int index, const Row* oldRow, const Row* row)
{
  const Table* t = table(name);
  const TableDesc& d = t->desc();
  const int iStatus = d.indexOf(L("STATUS")), iFirm = d.indexOf(L("FIRMID")), iAcc = d.indexOf(L("BANKACCID")),
            iBalance = d.indexOf(L("BALANCE"));
  if (iStatus < 0 || iFirm < 0 || iAcc < 0 || iBalance < 0)
    return;
  const QString active = letter(kStatusActive);
  auto booked = [&](const Row& r) { return r.value(iStatus).toString() == active && !r.value(iBalance).isNull(); };
  LimitEntries& entries = m_limitEntries[name];
  if (oldRow && booked(*oldRow)) {
    const auto it = entries.find({oldRow->value(iFirm).toString(), oldRow->value(iAcc).toString()});
    if (it != entries.end()) {
      it->second.erase(index);
      if (it->second.empty())
        entries.erase(it);
    }
  }
  if (row && booked(*row))
    entries[{row->value(iFirm).toString(), row->value(iAcc).toString()}].insert(index);
}

void Server::reindexLimitEntries(const QString& name)
{
  m_limitEntries.remove(name);
  if (const Table* t = table(name))
    for (int i = 0; i < t->size(); ++i)
      indexLimitEntry(name, i, nullptr, &t->rows()[i]);
}

bool Server::maySkipRiskChecks(const QString& user) const
{
  constexpr qlonglong kRiskCheckOffFlag = 0x10000000;
  return (userNumber(user, QStringLiteral("ACCESSFLAGS")) & kRiskCheckOffFlag) != 0;
}

double Server::marketPrice(const Row& secRow) const
{
  const Fields sec(table(kSecurities()), secRow);
  for (const char* f : {"LAST", "WAPRICE", "PREVWAPRICE", "PREVPRICE", "BASEPRICE"})
    if (sec.num(L(f)) > 0)
      return sec.num(L(f));
  return 0;
}

namespace {

// The engine's objects of one settlement account, built from the server's tables.
struct LimitBook
{
  std::unique_ptr<TRMDomain> domain = std::make_unique<TRMDomain>();
  std::unique_ptr<TRMWealth> wealth;
  std::unique_ptr<TRMCalculator> calc;
  TRMTransaction transaction;
};

}  // namespace

bool Server::withinUnifiedLimit(const Ctx& c, const QString& firm, const QString& bankAcc, const LimitProbe& probe,
                                Reply* error) const
{
  if (maySkipRiskChecks(c.user->id))
    return true;
  // An account without a single limit (no UTSL row) is not limited by one.
  const Table* positions = table(kPositions());
  if (!positions || positions->find({firm, BASE_CURR, L("UTSL"), bankAcc}) < 0)
    return true;
  const Table* assets = table(L("RISK_ASSETS")) ? table(L("RISK_ASSETS")) : table(L("ASSETS"));
  if (!assets)
    return true;
  const QDate today = tradeDate();

  LimitBook b;
  try {
    // Reference data: assets with the product spreads' pseudo-assets, price ranges, indicative rates.
    const int codeLength = [&] {
      const int i = assets->desc().indexOf(L("ASSET"));
      return i < 0 ? 0 : assets->desc().fields[i].length;
    }();
    std::vector<TRMAssetRow> assetRows;
    eachRow(assets, [&](const Fields& r) {
      TRMAssetRow a;
      a.Code = r.str(L("ASSET"));
      a.Type = r.has(L("ASSETTYPE")) ? r.letter(L("ASSETTYPE")) : 'C';
      a.Decimals = int(r.num(L("DECIMALS")));
      a.FaceValue = r.has(L("FACEVALUE")) ? r.num(L("FACEVALUE"), 1) : r.num(L("UNIT"), 1);
      a.CentralRate = r.num(L("RCRUB"));
      a.RC = r.num(L("RC"));
      a.Collateral = !r.has(L("COLLATERAL")) || r.str(L("COLLATERAL")) == L("Y");
      a.CollateralPercent = r.num(L("COLLATERALPERCENT"), 100);
      a.PoolCollateralPercent = r.num(L("GCPOOLCOLLATERALPERCENT"), a.CollateralPercent);
      a.FloatingPercent = r.num(L("FLOATINGRATEPCTRISKFACTOR"), 100);
      a.Group = r.str(L("GROUPASSET"));
      a.SpecialSettleMode = r.letter(L("SPECSETTLEMODE"));
      a.CoveredSales = r.letter(L("COVEREDSELL"));
      a.ExternalSettlement = r.str(L("EXTERNALSETTLEMENT")) == L("Y");
      assetRows.push_back(a);
    });
    std::vector<TRMSpreadMembers> spreads;
    eachRow(table(L("RM_PRODUCT_SPREAD")), [&](const Fields& r) {
      TRMSpreadMembers s{RMSpreadAssetCode(r.str(L("ASSET")), r.str(L("ASSET2")), codeLength), r.str(L("ASSET")),
                         r.str(L("ASSET2"))};
      TRMAssetRow a;
      a.Code = s.Code;
      a.Type = 'L';
      a.RC = r.num(L("COEF")) * 100;
      bool known = false;
      for (TRMAssetRow& o : assetRows)
        if (o.Code == a.Code) {
          o = a;
          known = true;
        }
      if (!known)
        assetRows.push_back(a);
      spreads.push_back(s);
    });
    RMLoadAssets(b.domain.get(), assetRows, spreads);
    eachRow(table(L("RM_PRICERANGE")), [&](const Fields& r) {
      RMAddPriceRange(b.domain.get(), {r.str(L("ASSET")), int(r.num(L("NUM"))), r.num(L("LIMITEND"), MAX_MONEY_VALUE),
                                       r.num(L("RTL_RUB")), r.num(L("RCRUB")), r.num(L("RTH_RUB"))});
    });
    eachRow(table(L("RM_INDICATIVE")), [&](const Fields& r) {
      TRMPercentRiskRow p;
      p.Complete =
          !r.isNull(L("DATE")) && !r.isNull(L("LRATE_RUB")) && !r.isNull(L("CRATE_RUB")) && !r.isNull(L("HRATE_RUB"));
      p.Asset = r.str(L("ASSET"));
      p.Date = r.date(L("DATE"));
      p.Level = int(r.num(L("NUM")));
      p.LimitEnd = r.num(L("LIMITEND"), MAX_MONEY_VALUE);
      p.LRateRub = r.num(L("LRATE_RUB"));
      p.CRateRub = r.num(L("CRATE_RUB"));
      p.HRateRub = r.num(L("HRATE_RUB"));
      auto opt = [&](const char* f) { return r.has(L(f)) ? std::optional<double>(r.num(L(f))) : std::nullopt; };
      p.LRate = opt("LRATE");
      p.CRate = opt("CRATE");
      p.HRate = opt("HRATE");
      p.DiscountL = opt("DISCOUNT_L");
      p.DiscountH = opt("DISCOUNT_H");
      RMAddPercentRisk(b.domain.get(), today, p);
    });

    // Holdings: the liabilities of the risk table, then the deposits of the positions.
    b.wealth = std::make_unique<TRMWealth>(nullptr, firm, bankAcc);
    const bool posn = table(L("RM_POSN")) != nullptr;
    eachRow(table(posn ? L("RM_POSN") : L("RM_HOLD")), [&](const Fields& r) {
      TRMLiability l;
      if (r.str(L("FIRMID")) == firm &&
          RMReadLiability(r.str(L("BANKACCID")), bankAcc, QString(), r.str(L("ASSET")), r.date(L("DATE")),
                          r.num(posn ? L("VALUE") : L("NETTO")), r.has(L("RMPOSTYPE")) ? r.letter(L("RMPOSTYPE")) : 'D',
                          today, l))
        b.wealth->AlterCurrent(l.Account, l.Asset, l.Shift, l.Units, l.PosType);
    });
    eachRow(positions, [&](const Fields& r) {
      if (r.str(L("FIRMID")) == firm && r.str(L("BANKACCID")) == bankAcc)
        RMAddDeposit(b.wealth.get(), RMDefaultAccount(), r.str(L("POSNGROUP")), r.str(L("TAG")),
                     assetOfCurrency(r.str(L("CURRCODE"))), r.num(L("CURRENTPOS")), r.num(L("PLANNEDPOS")));
    });

    // The account's calculator: individual parameters, custom ranges, limits, then its active entries.
    b.calc = std::make_unique<TRMCalculator>(b.domain.get(), firm, bankAcc);
    for (const char* name : {"RM_PRICERANGE_FIRM", "RM_TRDACC"}) {
      const bool second = QLatin1String(name) == L("RM_TRDACC");
      eachRow(table(L(name)), [&](const Fields& r) {
        if (r.str(L("FIRMID")) != firm || r.str(L("BANKACCID")) != bankAcc)
          return;
        TRMIndividualRow row;
        row.Asset = r.str(L("ASSET"));
        row.KExch = r.num(L("K_EXCH"), 1);
        row.KUser = r.num(L("K_USER"), 1);
        row.Second = second;
        if (r.has(L("COLLATERAL")))
          row.Collateral = r.str(L("COLLATERAL"));
        row.ZeroRtL = r.str(L("ZERO_RTL")) == L("Y");
        if (!r.isNull(L("SPREAD")))
          row.Spread = r.num(L("SPREAD"));
        if (r.has(L("SPREAD_STATUS")))
          row.SpreadStatus = r.str(L("SPREAD_STATUS"));
        row.CollateralPercent = r.num(L("COLLATERALPERCENT"), -1);
        RMAddIndividual(b.calc.get(), row);
      });
    }
    std::vector<TRMCustomRangeRow> ranges;
    eachRow(table(L("RM_TRDACC_PRICERANGE")), [&](const Fields& r) {
      if (r.str(L("FIRMID")) == firm)
        ranges.push_back(
            {r.str(L("BANKACCID")), r.str(L("STATUS")), r.str(L("ASSET")), int(r.num(L("NUM"))),
             r.has(L("LIMITBEGIN")) ? r.num(L("LIMITBEGIN"), MAX_MONEY_VALUE) : r.num(L("LIMIT"), MAX_MONEY_VALUE),
             r.num(L("RTL_RUB")), r.num(L("RTH_RUB"))});
    });
    RMLoadCustomRanges(b.calc.get(), ranges);
    TRMLimitFigures f;
    auto figure = [&](const char* tag, const char* column, bool* set = nullptr) {
      const int i = positions->find({firm, BASE_CURR, L(tag), bankAcc});
      const QVariant v = i < 0 ? QVariant() : positions->value(i, L(column));
      if (set)
        *set = !v.isNull();
      return v.isNull() ? 0.0 : v.toDouble();
    };
    if (const Table* accounts = table(L("BANKACC"))) {
      const int i = accounts->find({bankAcc});
      f.DisablePercentRisk = i >= 0 && accounts->value(i, L("CALC_PERCENT")).toString() == L("N");
    }
    f.UTSF = figure("UTSF", "CURRENTPOS");
    f.UTSL = figure("UTSL", "CURRENTPOS");
    f.UTST = figure("UTST", "CURRENTPOS");
    f.UTSLMaxLimit = figure("UTSL", "MAXLIMIT", &f.UTSLMaxLimitSet);
    f.UTSTMaxLimit = figure("UTST", "MAXLIMIT", &f.UTSTMaxLimitSet);
    f.MFWD = figure("MFWD", "CURRENTPOS");
    f.COMT = figure("COMT", "CURRENTPOS");
    f.COMTPlanned = figure("COMT", "PLANNEDPOS");
    RMApplyLimits(b.calc.get(), f, 1);
    b.calc->Populate(b.wealth.get(), nullptr);

    // An entry of the account as the engine books it: the security's assets and legs.
    const Table* secs = table(kSecurities());
    const Columns secCols(secs);
    const Table* codes = table(L("SETTLECODES"));
    const QDate now = systemDateTime().date();
    auto book = [&](const Row& secRow, const QString& bs, qlonglong qty, double price, double basePrice,
                    const QString& settleCode, const QDate& settleDate, TRMCommand command) {
      const Fields s(secCols, secRow);
      std::optional<bool> noSettle;
      if (codes && (codes->desc().indexOf(L("NOSETTLE")) >= 0 || codes->desc().indexOf(L("NOSETTLEFLAG")) >= 0)) {
        const int i = codes->find({settleCode});
        const QString flag =
            i < 0 ? QString()
                  : Fields(codes, codes->rows()[i])
                        .str(codes->desc().indexOf(L("NOSETTLE")) >= 0 ? L("NOSETTLE") : L("NOSETTLEFLAG"));
        noSettle = flag.trimmed().compare(L("Y"), Qt::CaseInsensitive) == 0 || flag.trimmed().toDouble() != 0;
      }
      if (!RMConsidersSettleCode(settleCode, noSettle))
        return;
      TRMOrderLegs legs;
      legs.Command = command;
      legs.Asset1 = s.str(L("ASSET")).isEmpty() ? s.str(L("FACEUNIT")) : s.str(L("ASSET"));
      legs.Asset2 = assetOfCurrency(s.str(L("CURRENCYID")));
      legs.Swap = s.str(L("INSTRTYPE")) == L("W");
      const double lot = s.num(L("LOTSIZE"), 0);
      legs.Units = double(qty) * lot * (bs == L("S") ? -1 : 1);
      legs.Shift = settleDate.isValid() ? int(now.daysTo(settleDate)) : 0;
      const QDate first = s.isNull(L("SETTLEDATE1")) ? s.date(L("SETTLEDATE")) : s.date(L("SETTLEDATE1"));
      if (first.isValid())
        legs.NearShift = int(now.daysTo(first));
      legs.Price = price;
      if (s.str(L("INSTRTYPE")) == L("F")) {
        const double corrected = b.calc->GetCorrectedPrice(legs.Asset1, legs.Shift, 1.0);
        legs.Price = command == cmRegisterTrade ? corrected : corrected + price;
      }
      legs.BasePrice = legs.Swap ? (basePrice != 0 ? basePrice : s.num(L("BASEPRICE"))) : 0;
      bool ok = false;
      const QVariant basis = s.get(L("QUOTEBASIS"));
      const double scale = basis.isNull() ? 1.0 : basis.toDouble(&ok);
      legs.K = 1.0 / (basis.isNull() || !ok ? 1.0 : scale);
      b.transaction.Clear();
      RMAddOrderLegs(b.transaction, legs);
      if (b.transaction.Count() > 0)
        b.calc->HandleTransaction(b.transaction);
    };
    // The account's active entries, from their index: a busy market's other rows are not visited.
    for (const char* name : {"ORDERS", "NEGDEALS", "SECTRANSFERS"}) {
      const Table* t = table(L(name));
      const auto byTable = m_limitEntries.constFind(L(name));
      if (!t || byTable == m_limitEntries.cend())
        continue;
      const auto rows = byTable->find({firm, bankAcc});
      if (rows == byTable->end())
        continue;
      const Columns cols(t);
      for (const int i : rows->second) {
        const Fields r(cols, t->rows()[i]);
        const Row* sec = security(r.str(L("SECBOARD")), r.str(L("SECCODE")));
        if (!sec)
          continue;
        const qlonglong qty = r.get(L("BALANCE")).toLongLong() + r.get(L("HIDDEN")).toLongLong();
        const QString code =
            r.has(L("SETTLECODE")) ? r.str(L("SETTLECODE")) : Fields(secCols, *sec).str(L("SETTLECODE"));
        const QDate date = !r.isNull(L("SETTLEDATE")) ? r.date(L("SETTLEDATE"))
                           : Fields(secCols, *sec).isNull(L("SETTLEDATE1"))
                               ? Fields(secCols, *sec).date(L("SETTLEDATE"))
                               : Fields(secCols, *sec).date(L("SETTLEDATE1"));
        book(*sec, r.str(L("BUYSELL")), qty, r.num(L("PRICE")), r.num(L("BASEPRICE")), code, date, cmRegisterOrder);
      }
    }

    const double before = b.calc->Calculate(false);
    if (probe.sec) {
      const Fields s(secCols, *probe.sec);
      const bool swap = s.str(L("INSTRTYPE")) == L("W");
      const QString date = swap && !s.isNull(L("SETTLEDATE2")) ? L("SETTLEDATE2") : L("SETTLEDATE1");
      book(*probe.sec, probe.bs, probe.qty, probe.price, 0, s.str(L("SETTLECODE")),
           s.isNull(date) ? s.date(L("SETTLEDATE")) : s.date(date), probe.trade ? cmRegisterTrade : cmRegisterOrder);
    } else {
      b.calc->AddCollateral(RMDefaultAccount(), assetOfCurrency(probe.asset), -probe.amount);
    }
    // What the entry does to the risk, then what its commission takes besides: an entry that adds no risk to an
    // account below zero still goes, its commission with it.
    const double risked = b.calc->Calculate(false);
    if (probe.commission != 0 && commissionAccount(bankAcc) == bankAcc &&
        positions->find({firm, BASE_CURR, L("COMT"), bankAcc}) >= 0)
      b.calc->UpdateComputedUL(-probe.commission);
    const double after = b.calc->Calculate(false);
    if (after >= 0 || risked >= before)
      return true;
    *error = refuse(kReplyRefused,
                    QStringLiteral("Insufficient unified limit of settlement account %1: %2 after this "
                                   "%3, %4 before")
                        .arg(bankAcc, QString::number(after, 'f', 2), probe.noun, QString::number(before, 'f', 2)));
    return false;
  } catch (const ELackOfData&) {
    // Risk tables the engine cannot read leave the account unlimited here, as no figure can be computed.
    return true;
  }
}

}  // namespace tradesim
