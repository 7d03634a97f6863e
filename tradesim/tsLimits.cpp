// The market's unified-limit check: the terminal's engine on this market's tables. The rows are read into the
// engine's plain rows here; what they mean to the limit is the engine's (krUTLRows), so the figure the market
// checks is the one the terminal shows for the same rows.
#include "tsServer_p.h"

#include "krQorConsts.h"
#include "krUTLRows.h"

#include <memory>
#include <optional>
#include <unordered_map>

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

// A field or table name as a text, made once per name: the check names fields for every row it reads. Names are
// literals, so their addresses key them.
const QString& L(const char* s)
{
  thread_local std::unordered_map<const char*, QString> names;  // its values stay where they are as it grows
  auto it = names.find(s);
  if (it == names.end())
    it = names.emplace(s, QLatin1String(s)).first;
  return it->second;
}

}  // namespace

namespace {

// The tables of active entries a book holds, by their place in a book's keys.
const char* const kEntryTables[] = {"ORDERS", "NEGDEALS", "SECTRANSFERS"};

int entryTableNo(const QString& name)
{
  for (int i = 0; i < 3; ++i)
    if (name == QLatin1String(kEntryTables[i]))
      return i;
  return -1;
}

}  // namespace

struct Server::LimitBook
{
  LimitBook(const Server& s, QString aFirm, QString aBankAcc)
      : firm(std::move(aFirm)), bankAcc(std::move(aBankAcc)), today(s.tradeDate()), now(s.systemDateTime().date()),
        secs(s.table(kSecurities())), codes(s.table(L("SETTLECODES"))), secCols(secs)
  {
    for (const char* name : kEntryTables)
      entryCols.emplace_back(s.table(L(name)));
  }

  // An entry's legs as the engine books them (the security's assets and legs); none when its settle code leaves the
  // limit alone.
  std::optional<TRMOrderLegs> legs(const Server& s, const Row& secRow, const QString& bs, qlonglong qty, double price,
                                   double basePrice, const QString& settleCode, const QDate& settleDate,
                                   TRMCommand command) const
  {
    const Fields f(secCols, secRow);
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
      return std::nullopt;
    TRMOrderLegs l;
    l.Command = command;
    l.Asset1 = f.str(L("ASSET")).isEmpty() ? f.str(L("FACEUNIT")) : f.str(L("ASSET"));
    l.Asset2 = s.assetOfCurrency(f.str(L("CURRENCYID")));
    l.Swap = f.str(L("INSTRTYPE")) == L("W");
    const double lot = f.num(L("LOTSIZE"), 0);
    l.Units = double(qty) * lot * (bs == L("S") ? -1 : 1);
    l.Shift = settleDate.isValid() ? int(now.daysTo(settleDate)) : 0;
    const QDate first = f.isNull(L("SETTLEDATE1")) ? f.date(L("SETTLEDATE")) : f.date(L("SETTLEDATE1"));
    if (first.isValid())
      l.NearShift = int(now.daysTo(first));
    l.Price = price;
    if (f.str(L("INSTRTYPE")) == L("F")) {
      const double corrected = calc->GetCorrectedPrice(l.Asset1, l.Shift, 1.0);
      l.Price = command == cmRegisterTrade ? corrected : corrected + price;
    }
    l.BasePrice = l.Swap ? (basePrice != 0 ? basePrice : f.num(L("BASEPRICE"))) : 0;
    bool ok = false;
    const QVariant basis = f.get(L("QUOTEBASIS"));
    const double scale = basis.isNull() ? 1.0 : basis.toDouble(&ok);
    l.K = 1.0 / (basis.isNull() || !ok ? 1.0 : scale);
    return l;
  }
  void apply(const TRMOrderLegs& l)
  {
    transaction.Clear();
    RMAddOrderLegs(transaction, l);
    if (transaction.Count() > 0)
      calc->HandleTransaction(transaction);
  }
  void withdraw(TRMOrderLegs l)
  {
    l.Command = l.Command == cmRegisterTrade ? cmWithdrawTrade : cmWithdrawOrder;
    apply(l);
  }

  // Books the entry at the row of an entry table when the index holds it for this account.
  void bookEntry(const Server& s, int tableNo, int index)
  {
    const QString name = L(kEntryTables[tableNo]);
    const auto byTable = s.m_limitEntries.constFind(name);
    if (byTable == s.m_limitEntries.cend())
      return;
    const auto rows = byTable->find({firm, bankAcc});
    if (rows == byTable->end() || !rows->second.count(index))
      return;
    const Fields r(entryCols[size_t(tableNo)], s.table(name)->rows()[index]);
    const Row* sec = s.security(r.str(L("SECBOARD")), r.str(L("SECCODE")));
    if (!sec)
      return;
    const Fields f(secCols, *sec);
    const qlonglong qty = r.get(L("BALANCE")).toLongLong() + r.get(L("HIDDEN")).toLongLong();
    const QString code = r.has(L("SETTLECODE")) ? r.str(L("SETTLECODE")) : f.str(L("SETTLECODE"));
    const QDate date = !r.isNull(L("SETTLEDATE"))   ? r.date(L("SETTLEDATE"))
                       : f.isNull(L("SETTLEDATE1")) ? f.date(L("SETTLEDATE"))
                                                    : f.date(L("SETTLEDATE1"));
    if (const auto l = legs(s, *sec, r.str(L("BUYSELL")), qty, r.num(L("PRICE")), r.num(L("BASEPRICE")), code, date,
                            cmRegisterOrder)) {
      booked[{tableNo, index}] = *l;
      apply(*l);
    }
  }

  // What a holdings row (RM_POSN's VALUE, else RM_HOLD's NETTO) gives the account's wealth; false: nothing.
  bool liability(const Fields& r, bool posn, TRMLiability& l) const
  {
    return r.str(L("FIRMID")) == firm &&
           RMReadLiability(r.str(L("BANKACCID")), bankAcc, QString(), r.str(L("ASSET")), r.date(L("DATE")),
                           r.num(posn ? L("VALUE") : L("NETTO")),
                           r.has(L("RMPOSTYPE")) ? r.letter(L("RMPOSTYPE")) : 'D', today, l);
  }
  // A POSITIONS row of the account, as a deposit or a limit may read it; false: another account's.
  struct Deposit
  {
    QString group, tag, currency, asset;
    double current = 0, planned = 0;
  };
  bool deposit(const Server& s, const Fields& r, Deposit& d) const
  {
    if (r.str(L("FIRMID")) != firm || r.str(L("BANKACCID")) != bankAcc)
      return false;
    const QString currency = r.str(L("CURRCODE"));
    d = {r.str(L("POSNGROUP")),       r.str(L("TAG")),        currency,
         s.assetOfCurrency(currency), r.num(L("CURRENTPOS")), r.num(L("PLANNEDPOS"))};
    return true;
  }
  // The account's limits and extra effects, from its POSITIONS rows of the base currency.
  TRMLimitFigures readLimits(const Server& s) const
  {
    const Table* positions = s.table(kPositions());
    TRMLimitFigures f;
    auto figure = [&](const char* tag, const char* column, bool* set = nullptr) {
      const int i = positions->find({firm, BASE_CURR, L(tag), bankAcc});
      const QVariant v = i < 0 ? QVariant() : positions->value(i, L(column));
      if (set)
        *set = !v.isNull();
      return v.isNull() ? 0.0 : v.toDouble();
    };
    if (const Table* accounts = s.table(L("BANKACC"))) {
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
    return f;
  }

  // A changed holdings or POSITIONS row taken up at once, as a trade changes them: what the row gave before is
  // taken out of the wealth and the calculator and what it gives after put in, so the book stays what one built
  // afresh would be (the engine's sums are exact) without reading the rest of the market again.
  void takeHolding(const Table* t, const Row* oldRow, const Row* row, bool posn)
  {
    if (!holdingCols)
      holdingCols.emplace(t);
    TRMLiability before, after;
    const bool gave = oldRow && liability(Fields(*holdingCols, *oldRow), posn, before);
    const bool gives = row && liability(Fields(*holdingCols, *row), posn, after);
    // A change of what the limit does not read (the covered amounts a trade moves on later rows) leaves it alone.
    if (gave && gives && before.Account == after.Account && before.Asset == after.Asset &&
        before.Shift == after.Shift && before.Units == after.Units && before.PosType == after.PosType)
      return;
    // Out and in as one transaction: the calculator finishes what they touch once.
    transaction.Clear();
    for (const auto& [l, sign] : {std::pair{gave ? &before : nullptr, -1.0}, std::pair{gives ? &after : nullptr, 1.0}})
      if (l) {
        wealth->AlterCurrent(l->Account, l->Asset, l->Shift, sign * l->Units, l->PosType);
        transaction.Add(TRMOperation::AlterPosition(l->Account, l->Asset, l->Shift, l->PosType, sign * l->Units));
      }
    if (transaction.Count() > 0)
      calc->HandleTransaction(transaction);
  }
  void takePosition(const Server& s, const Row* oldRow, const Row* row)
  {
    if (!positionCols)
      positionCols.emplace(s.table(kPositions()));
    bool limit = false;  // a row the limits are read from
    Deposit before, after;
    const bool gave = oldRow && deposit(s, Fields(*positionCols, *oldRow), before);
    const bool gives = row && deposit(s, Fields(*positionCols, *row), after);
    // The collateral stays when the current amount does (a trade moves the planned one): taken out and put back it
    // would come to the same exact sum.
    const bool sameCollateral = gave && gives && before.group == after.group && before.tag == after.tag &&
                                before.asset == after.asset && before.current == after.current;
    transaction.Clear();
    for (const auto& [d, sign] :
         {std::pair{gave ? &before : nullptr, -1.0}, std::pair{gives ? &after : nullptr, 1.0}}) {
      if (!d)
        continue;
      if (!limit && d->currency == BASE_CURR)
        for (const char* tag : {"UTSF", "UTSL", "UTST", "MFWD", "COMT"})
          limit = limit || d->tag == QLatin1String(tag);
      TRMWealth::TCollateralType type;
      if (!RMDepositType(d->group, d->tag, type))
        continue;
      wealth->AddDeposit(RMDefaultAccount(), d->asset, sign * d->current, sign * d->planned, type);
      if (d->current != 0 && !sameCollateral)
        transaction.Add(TRMOperation::AddCollateral(RMDefaultAccount(), d->asset, sign * d->current));
    }
    if (transaction.Count() > 0)
      calc->HandleTransaction(transaction);
    if (!limit)
      return;
    const TRMLimitFigures read = readLimits(s);
    RMApplyLimits(calc.get(), limits, -1);
    RMApplyLimits(calc.get(), read, 1);
    limits = read;
  }

  std::unique_ptr<TRMDomain> domain = std::make_unique<TRMDomain>();
  std::unique_ptr<TRMWealth> wealth;
  std::unique_ptr<TRMCalculator> calc;
  TRMTransaction transaction;
  const QString firm, bankAcc;
  const QDate today, now;  // the trade date and the system date it was built on
  const Table* secs;
  const Table* codes;
  const Columns secCols;
  std::vector<Columns> entryCols;                      // by entry table
  std::optional<Columns> positionCols, holdingCols;    // made at their first change
  std::map<std::pair<int, int>, TRMOrderLegs> booked;  // (entry table, row) -> what was booked for it
  std::set<std::pair<int, int>> dirty;                 // rows changed since the book last saw them
  TRMLimitFigures limits;                              // what RMApplyLimits was given
};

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
  const int tableNo = entryTableNo(name);
  // The account's kept book (if any) takes the entry up at its next check.
  auto touch = [&](const std::pair<QString, QString>& account) {
    const auto b = m_limitBooks.find(account);
    if (b != m_limitBooks.end())
      b->second->dirty.insert({tableNo, index});
  };
  if (oldRow && booked(*oldRow)) {
    const std::pair<QString, QString> account{oldRow->value(iFirm).toString(), oldRow->value(iAcc).toString()};
    touch(account);
    const auto it = entries.find(account);
    if (it != entries.end()) {
      it->second.erase(index);
      if (it->second.empty())
        entries.erase(it);
    }
  }
  if (row && booked(*row)) {
    const std::pair<QString, QString> account{row->value(iFirm).toString(), row->value(iAcc).toString()};
    touch(account);
    entries[account].insert(index);
  }
}

void Server::reindexLimitEntries(const QString& name)
{
  m_limitEntries.remove(name);
  m_limitBooks.clear();
  if (const Table* t = table(name))
    for (int i = 0; i < t->size(); ++i)
      indexLimitEntry(name, i, nullptr, &t->rows()[i]);
}

void Server::noteLimitInput(const QString& name, const Row* oldRow, const Row* row)
{
  if (m_limitBooks.empty())
    return;
  // What every trade moves, the positions and the holdings, each kept book takes up row by row.
  const bool posn = table(L("RM_POSN")) != nullptr;
  if (name == kPositions() || name == (posn ? L("RM_POSN") : L("RM_HOLD"))) {
    const Table* t = table(name);
    for (auto it = m_limitBooks.begin(); it != m_limitBooks.end();) {
      try {
        if (name == kPositions())
          it->second->takePosition(*this, oldRow, row);
        else
          it->second->takeHolding(t, oldRow, row, posn);
        ++it;
      } catch (const ELackOfData&) {
        it = m_limitBooks.erase(it);  // built again at the account's next check
      }
    }
    return;
  }
  static const QSet<QString> inputs = [] {
    QSet<QString> s;
    for (const char* n :
         {"RISK_ASSETS", "ASSETS", "RM_PRODUCT_SPREAD", "RM_PRICERANGE", "RM_INDICATIVE", "RM_PRICERANGE_FIRM",
          "RM_TRDACC", "RM_TRDACC_PRICERANGE", "BANKACC", "SETTLECODES", "CURRENCY"})
      s.insert(L(n));
    return s;
  }();
  if (inputs.contains(name)) {
    m_limitBooks.clear();
    return;
  }
  if (name != kSecurities())
    return;
  // A security's prices and volumes move with the market; a book reads only what its entries book with.
  if (oldRow && row) {
    const TableDesc& d = table(name)->desc();
    bool changed = false;
    for (const char* f : {"SECBOARD", "SECCODE", "ASSET", "FACEUNIT", "CURRENCYID", "INSTRTYPE", "LOTSIZE",
                          "SETTLEDATE", "SETTLEDATE1", "BASEPRICE", "QUOTEBASIS", "SETTLECODE"}) {
      const int i = d.indexOf(L(f));
      changed = changed || (i >= 0 && oldRow->value(i) != row->value(i));
    }
    if (!changed)
      return;
  }
  m_limitBooks.clear();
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

std::shared_ptr<Server::LimitBook> Server::buildLimitBook(const QString& firm, const QString& bankAcc) const
{
  const Table* positions = table(kPositions());
  const Table* assets = table(L("RISK_ASSETS")) ? table(L("RISK_ASSETS")) : table(L("ASSETS"));
  auto b = std::make_shared<LimitBook>(*this, firm, bankAcc);
  const QDate today = b->today;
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
  RMLoadAssets(b->domain.get(), assetRows, spreads);
  eachRow(table(L("RM_PRICERANGE")), [&](const Fields& r) {
    RMAddPriceRange(b->domain.get(), {r.str(L("ASSET")), int(r.num(L("NUM"))), r.num(L("LIMITEND"), MAX_MONEY_VALUE),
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
    RMAddPercentRisk(b->domain.get(), today, p);
  });

  // Holdings: the liabilities of the risk table, then the deposits of the positions.
  b->wealth = std::make_unique<TRMWealth>(nullptr, firm, bankAcc);
  const bool posn = table(L("RM_POSN")) != nullptr;
  eachRow(table(posn ? L("RM_POSN") : L("RM_HOLD")), [&](const Fields& r) {
    TRMLiability l;
    if (b->liability(r, posn, l))
      b->wealth->AlterCurrent(l.Account, l.Asset, l.Shift, l.Units, l.PosType);
  });
  eachRow(positions, [&](const Fields& r) {
    LimitBook::Deposit d;
    if (b->deposit(*this, r, d))
      RMAddDeposit(b->wealth.get(), RMDefaultAccount(), d.group, d.tag, d.asset, d.current, d.planned);
  });

  // The account's calculator: individual parameters, custom ranges, limits, then its active entries.
  b->calc = std::make_unique<TRMCalculator>(b->domain.get(), firm, bankAcc);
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
      RMAddIndividual(b->calc.get(), row);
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
  RMLoadCustomRanges(b->calc.get(), ranges);
  b->limits = b->readLimits(*this);
  RMApplyLimits(b->calc.get(), b->limits, 1);
  b->calc->Populate(b->wealth.get(), nullptr);

  // The account's active entries, from their index: a busy market's other rows are not visited.
  for (int t = 0; t < 3; ++t) {
    const auto byTable = m_limitEntries.constFind(L(kEntryTables[t]));
    if (byTable == m_limitEntries.cend())
      continue;
    const auto rows = byTable->find({firm, bankAcc});
    if (rows != byTable->end())
      for (const int i : rows->second)
        b->bookEntry(*this, t, i);
  }
  return b;
}

void Server::syncLimitBook(LimitBook& b) const
{
  for (const auto& [tableNo, index] : b.dirty) {
    const auto was = b.booked.find({tableNo, index});
    if (was != b.booked.end()) {
      const TRMOrderLegs l = was->second;
      b.booked.erase(was);
      b.withdraw(l);
    }
    b.bookEntry(*this, tableNo, index);
  }
  b.dirty.clear();
}

bool Server::withinUnifiedLimit(const Ctx& c, const QString& firm, const QString& bankAcc, const LimitProbe& probe,
                                Reply* error) const
{
  if (maySkipRiskChecks(c.user->id) || mayBreachUnifiedLimit(bankAcc))
    return true;
  // An account without a single limit (no UTSL row) is not limited by one.
  const Table* positions = table(kPositions());
  if (!positions || positions->find({firm, BASE_CURR, L("UTSL"), bankAcc}) < 0)
    return true;
  if (!table(L("RISK_ASSETS")) && !table(L("ASSETS")))
    return true;

  const std::pair<QString, QString> account{firm, bankAcc};
  try {
    auto kept = m_limitBooks.find(account);
    if (kept != m_limitBooks.end() &&
        (kept->second->today != tradeDate() || kept->second->now != systemDateTime().date())) {
      m_limitBooks.erase(kept);
      kept = m_limitBooks.end();
    }
    if (kept == m_limitBooks.end())
      kept = m_limitBooks.emplace(account, buildLimitBook(firm, bankAcc)).first;
    else
      syncLimitBook(*kept->second);
    LimitBook& b = *kept->second;

    const double before = b.calc->Calculate(false);
    std::optional<TRMOrderLegs> probeLegs;
    if (probe.sec) {
      const Fields s(b.secCols, *probe.sec);
      const bool swap = s.str(L("INSTRTYPE")) == L("W");
      const QString date = swap && !s.isNull(L("SETTLEDATE2")) ? L("SETTLEDATE2") : L("SETTLEDATE1");
      probeLegs = b.legs(*this, *probe.sec, probe.bs, probe.qty, probe.price, 0, s.str(L("SETTLECODE")),
                         s.isNull(date) ? s.date(L("SETTLEDATE")) : s.date(date),
                         probe.trade ? cmRegisterTrade : cmRegisterOrder);
      if (probeLegs)
        b.apply(*probeLegs);
    } else {
      b.calc->AddCollateral(RMDefaultAccount(), assetOfCurrency(probe.asset), -probe.amount);
    }
    // What the entry does to the risk, then what its commission takes besides: an entry that adds no risk to an
    // account below zero still goes, its commission with it.
    const double risked = b.calc->Calculate(false);
    const bool charged = probe.commission != 0 && commissionAccount(bankAcc) == bankAcc &&
                         positions->find({firm, BASE_CURR, L("COMT"), bankAcc}) >= 0;
    if (charged)
      b.calc->UpdateComputedUL(-probe.commission);
    const double after = b.calc->Calculate(false);
    // The probe taken out again: the book stays the account's entries alone. Taking out what was just booked
    // finds everything it needs; were it to fail, the book is built again at the next check.
    try {
      if (charged)
        b.calc->UpdateComputedUL(probe.commission);
      if (probeLegs)
        b.withdraw(*probeLegs);
      else if (!probe.sec)
        b.calc->AddCollateral(RMDefaultAccount(), assetOfCurrency(probe.asset), probe.amount);
    } catch (const ELackOfData&) {
      m_limitBooks.erase(account);
    }
    if (after >= 0 || risked >= before)
      return true;
    *error = refuse(kReplyRefused,
                    QStringLiteral("Insufficient unified limit of settlement account %1: %2 after this "
                                   "%3, %4 before")
                        .arg(bankAcc, QString::number(after, 'f', 2), probe.noun, QString::number(before, 'f', 2)));
    return false;
  } catch (const ELackOfData&) {
    // Risk tables the engine cannot read leave the account unlimited here, as no figure can be computed; the book
    // is built again at the next check.
    m_limitBooks.erase(account);
    return true;
  }
}

}  // namespace tradesim
