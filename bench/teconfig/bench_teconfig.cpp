// Computed columns and lookups that the trading-engine configuration installs,
// over a 10^5-row store table, beside the same columns computed by hand-written
// C++ callbacks, in one run. "Eval" runs the computed value of every row
// (per row); "Update" changes every row through the store's change path
// (per update, computed columns re-evaluated); "Lookup" reads a ".TEXT"
// column of every row. Arg 1: the configured columns; arg 0: the same columns
// written plainly in C++ against the record; arg 2: written tuned, as a
// developer would for speed (values read in place without conversions, the
// bank accounts' fields in hashes of their own, the text read from such a
// hash instead of the store's lookup column).

#include "krBenchMain.h"
#include "krRound.h"
#include "krTEConfigApply.h"
#include "krTEConfigReader.h"
#include "krVexalMessage.h"
#include "qwData.h"
#include "qwVariant.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

constexpr int kRows = 100000;
constexpr int kAccounts = 1000;

const char* kConfig = R"xml(<TE><ModifyTables>
  <Table Name="RM_TRDACC">
    <Lookup Name="BANKACCID.TEXT" SourceField="BANKACCID" LookupTable="BANKACC" LookupField="BANKACCID" ResultField="DESCRIPTION"/>
    <Add Name="DISCOUNT" Type="Fixed" Size="16" Precision="2" Expression="IIF(GetIfExists('SPREAD_STATUS') = 'D', Null, SPREAD)"/>
    <Add Name="PERMS1" Type="Boolean" Size="1" Expression="PERMSCODE &amp; 2 != 0"/>
    <Add Name="NETTO" Type="Fixed" Size="16" Expression="CREDIT+DEBIT"/>
    <Add Name="UNIFIEDPOOL" Type="Char" Expression="Lookup('BANKACC','BANKACCID','UNIFIEDPOOL')" Requires="BANKACC.UNIFIEDPOOL"/>
  </Table>
</ModifyTables></TE>)xml";

const QStringList kComputed{"DISCOUNT", "PERMS1", "NETTO", "UNIFIEDPOOL"};

// An amount rounded to its column's two places as the system rounds (in
// decimal, half away from zero: 1.005 is 1.01, where std::round(v * 100) / 100
// gives 1.00). A value that already has two places, as stored amounts do, is
// answered as it is without the decimal conversion: the powers of ten are
// exact and the division correctly rounded, so the shortcut is exact.
inline double RoundCents(double v)
{
  const double x = v * 100.0;
  if (v != 0 && std::fabs(x) < 4.0e15 && std::nearbyint(x) / 100.0 == v)
    return v;
  return DecimalRoundDbl(v, 2, KrRound::rcHalfAwayFromZero);
}

// Two stores with the same rows: one configured, one with hand-written columns.
struct TFixture
{
  std::unique_ptr<TKelStore> Store;
  TKelTable* Table = nullptr;
  TVexalList Tables;

  QHash<QString, QVariant> PoolOf, TextOf;  // the tuned columns' own indexes of BANKACC
  int BankAccId = -1;

  explicit TFixture(int kind)
  {
    Store = std::make_unique<TKelStore>(QStringLiteral("TE"));
    TKelTable* bank =
        Store->CreateTable(QStringLiteral("BANKACC"),
                           {{"BANKACCID", dtString, 12}, {"UNIFIEDPOOL", dtChar, 1}, {"DESCRIPTION", dtString, 30}},
                           {QStringLiteral("BANKACCID")});
    for (int i = 0; i < kAccounts; ++i)
      bank->ApplyRow({QStringLiteral("BA%1").arg(i), i % 3 ? QStringLiteral("Y") : QStringLiteral("N"),
                      QStringLiteral("Account %1").arg(i)});
    const QList<TKelColumnDef> cols = {
        {"ID", dtInteger},        {"BANKACCID", dtString, 12}, {"SPREAD", dtFloat}, {"SPREAD_STATUS", dtChar, 1},
        {"PERMSCODE", dtInteger}, {"CREDIT", dtFloat},         {"DEBIT", dtFloat}};
    Table = Store->CreateTable(QStringLiteral("RM_TRDACC"), cols, {QStringLiteral("ID")});
    auto m = std::make_unique<TVexalMessage>(1, QStringLiteral("RM_TRDACC"));
    for (const TKelColumnDef& c : cols)
      m->AddField(TVexalField(c.Name, c.DataType, c.Length, 0));
    Tables.Add(std::move(m));
    for (int i = 0; i < kAccounts; ++i) {
      const TKelRecord b = bank->FindKey({QStringLiteral("BA%1").arg(i)});
      PoolOf.insert(b.AsString(0), b.Value(1));
      TextOf.insert(b.AsString(0), b.Value(2));
    }
    BankAccId = Table->ColumnIndex(QStringLiteral("BANKACCID"));
    if (kind == 1) {
      const TTEConfig config = TTEConfigReader().Read(kConfig, QStringLiteral("BENCH"));
      const TTESessionApplyResult r = TEApplyModifyTables(config, Tables, *Store);
      if (!r.Diagnostics.isEmpty() || r.ComputedColumns.size() != kComputed.size())
        qFatal("configuration did not apply");
    } else if (kind == 0) {
      InstallDirect();
    } else {
      InstallTuned();
    }
    std::mt19937 rnd(42);
    for (int i = 0; i < kRows; ++i) {
      const unsigned s = rnd() % 3;
      Table->ApplyRow({i, QStringLiteral("BA%1").arg(rnd() % kAccounts), double(rnd() % 10000) / 100.0,
                       s == 0 ? QVariant(QStringLiteral("D")) : (s == 1 ? QVariant(QStringLiteral("A")) : VarNull()),
                       int(rnd() % 65536), double(rnd() % 1000000), -double(rnd() % 1000000)});
    }
  }

  void InstallTuned();

  // The same columns written directly against the record.
  void InstallDirect()
  {
    auto add = [&](const char* name, int type, int length = 0) {
      return Table->AddColumn(TKelColumnDef(QLatin1String(name), type, length, QString(), cfVisible | cfClient));
    };
    const int spread = Table->ColumnIndex(QStringLiteral("SPREAD"));
    const int status = Table->ColumnIndex(QStringLiteral("SPREAD_STATUS"));
    const int perms = Table->ColumnIndex(QStringLiteral("PERMSCODE"));
    const int credit = Table->ColumnIndex(QStringLiteral("CREDIT"));
    const int debit = Table->ColumnIndex(QStringLiteral("DEBIT"));
    const int bankacc = Table->ColumnIndex(QStringLiteral("BANKACCID"));
    const QString d = QStringLiteral("D");
    add("DISCOUNT", dtFixed, 16)->SetOnCalc([=](const TKelRecord& r) {
      const QVariant s = r.Value(status);
      if (!VarIsClear(s) && s.toString() == d)
        return VarNull();
      const QVariant v = r.Value(spread);
      return VarIsClear(v) ? VarNull() : QVariant(DecimalRoundDbl(v.toDouble(), 2, KrRound::rcHalfAwayFromZero));
    });
    add("PERMS1", dtBoolean)->SetOnCalc([=](const TKelRecord& r) {
      const QVariant v = r.Value(perms);
      return VarIsClear(v) ? VarNull() : QVariant((v.toLongLong() & 2) != 0);
    });
    add("NETTO", dtFixed, 16)->SetOnCalc([=](const TKelRecord& r) {
      const QVariant a = r.Value(credit), b = r.Value(debit);
      return VarIsClear(a) || VarIsClear(b) ? VarNull() : QVariant(a.toDouble() + b.toDouble());
    });
    TKelTable* bank = Store->FindTable(QStringLiteral("BANKACC"));
    const int pool = bank->ColumnIndex(QStringLiteral("UNIFIEDPOOL"));
    add("UNIFIEDPOOL", dtChar, 1)->SetOnCalc([=](const TKelRecord& r) {
      const TKelRecord b = bank->FindKey({r.Value(bankacc)});
      return b.IsValid() ? b.Value(pool) : VarNull();
    });
    add("BANKACCID.TEXT", dtString, 30)
        ->SetLookup(QStringLiteral("BANKACC"), QStringLiteral("BANKACCID"), QStringLiteral("DESCRIPTION"),
                    QStringLiteral("BANKACCID"));
  }
};

// A value's string or double read in place, without a conversion.
inline const QString* StringIn(const QVariant& v)
{
  return v.typeId() == QMetaType::QString ? static_cast<const QString*>(v.constData()) : nullptr;
}
inline bool DoubleIn(const QVariant& v, double& d)
{
  if (v.typeId() == QMetaType::Double) {
    d = *static_cast<const double*>(v.constData());
    return true;
  }
  if (VarIsClear(v))
    return false;
  d = v.toDouble();
  return true;
}

void TFixture::InstallTuned()
{
  auto add = [&](const char* name, int type, int length = 0) {
    return Table->AddColumn(TKelColumnDef(QLatin1String(name), type, length, QString(), cfVisible | cfClient));
  };
  const int spread = Table->ColumnIndex(QStringLiteral("SPREAD"));
  const int status = Table->ColumnIndex(QStringLiteral("SPREAD_STATUS"));
  const int perms = Table->ColumnIndex(QStringLiteral("PERMSCODE"));
  const int credit = Table->ColumnIndex(QStringLiteral("CREDIT"));
  const int debit = Table->ColumnIndex(QStringLiteral("DEBIT"));
  const int bankacc = BankAccId;
  const QChar d = QLatin1Char('D');
  const QVariant null = VarNull();
  add("DISCOUNT", dtFixed, 16)->SetOnCalc([=](const TKelRecord& r) {
    const QVariant s = r.Value(status);
    if (const QString* t = StringIn(s); t && t->size() == 1 && t->front() == d)
      return null;
    double v;
    return DoubleIn(r.Value(spread), v) ? QVariant(RoundCents(v)) : null;
  });
  add("PERMS1", dtBoolean)->SetOnCalc([=](const TKelRecord& r) {
    const QVariant v = r.Value(perms);
    if (v.typeId() == QMetaType::Int)
      return QVariant((*static_cast<const int*>(v.constData()) & 2) != 0);
    return VarIsClear(v) ? null : QVariant((v.toLongLong() & 2) != 0);
  });
  add("NETTO", dtFixed, 16)->SetOnCalc([=](const TKelRecord& r) {
    double a, b;
    return DoubleIn(r.Value(credit), a) && DoubleIn(r.Value(debit), b) ? QVariant(a + b) : null;
  });
  const QHash<QString, QVariant>* pools = &PoolOf;
  add("UNIFIEDPOOL", dtChar, 1)->SetOnCalc([=](const TKelRecord& r) {
    const QVariant k = r.Value(bankacc);
    const QString* key = StringIn(k);
    if (!key)
      return null;
    const auto it = pools->constFind(*key);
    return it == pools->cend() ? null : *it;
  });
  add("BANKACCID.TEXT", dtString, 30)
      ->SetLookup(QStringLiteral("BANKACC"), QStringLiteral("BANKACCID"), QStringLiteral("DESCRIPTION"),
                  QStringLiteral("BANKACCID"));
}

// The same value: type and content (Null apart from everything else).
bool Same(const QVariant& a, const QVariant& b) { return a.typeId() == b.typeId() && (VarIsClear(a) || a == b); }

// The configured columns and both hand-written sets must compute the same
// figures, or the comparison says nothing: every computed value of every row
// is compared once, before anything is timed, and a few rows with amounts that
// need rounding (three places, halves) are added, compared and removed again.
// A difference stops the program.
void CheckSameFigures(TFixture& expr, TFixture& direct, TFixture& tuned)
{
  const QStringList columns = kComputed + QStringList{QStringLiteral("BANKACCID.TEXT")};
  const double probes[] = {2.675, 1.005, -1.005, 0.125, 99.995, 12.345, -0.005};
  for (TFixture* f : {&expr, &direct, &tuned})
    for (int i = 0; i < int(std::size(probes)); ++i)
      f->Table->ApplyRow({kRows + i, QStringLiteral("BA%1").arg(i), probes[i], VarNull(), i, probes[i], probes[i]});
  int differences = 0;
  for (const quint32 id : expr.Table->RowIds()) {
    const QVariant key = expr.Table->Record(id).Value(0);
    for (TFixture* other : {&direct, &tuned}) {
      const TKelRecord a = expr.Table->Record(id);
      const TKelRecord b = other->Table->FindKey({key});
      for (const QString& c : columns) {
        const QVariant x = a.Value(c), y = b.IsValid() ? b.Value(c) : QVariant();
        if (!Same(x, y) && ++differences <= 10)
          std::fprintf(stderr, "row %s, %s: configured %s, %s %s\n", qPrintable(key.toString()), qPrintable(c),
                       qPrintable(VarToStr(x)), other == &direct ? "plain" : "tuned", qPrintable(VarToStr(y)));
      }
    }
  }
  for (TFixture* f : {&expr, &direct, &tuned})
    for (int i = 0; i < int(std::size(probes)); ++i)
      f->Table->ApplyDelete({kRows + i});
  if (differences) {
    std::fprintf(stderr, "%d computed values differ between the configured and the hand-written columns\n",
                 differences);
    std::exit(1);
  }
}

TFixture& Fixture(int kind)
{
  static TFixture expr(1);
  static TFixture direct(0);
  static TFixture tuned(2);
  static const bool checked = (CheckSameFigures(expr, direct, tuned), true);
  Q_UNUSED(checked);
  return kind == 1 ? expr : kind == 0 ? direct : tuned;
}

const char* Label(int kind, const char* configured)
{
  return kind == 1 ? configured : kind == 0 ? "plain C++" : "tuned C++";
}

// The timed passes, out of line so that an instruction profile can take
// each alone (the fixtures are built on the first call of a benchmark).
__attribute__((noinline)) void EvalPass(TFixture& f, const std::vector<const TKelColumn::TCalcFunc*>& calcs,
                                        const QVector<quint32>& ids)
{
  for (quint32 id : ids) {
    const TKelRecord r = f.Table->Record(id);
    for (const auto* calc : calcs)
      benchmark::DoNotOptimize((*calc)(r));
  }
}

__attribute__((noinline)) void UpdatePass(TFixture& f, const QVector<int>& cols, double bump)
{
  for (int i = 0; i < kRows; ++i)
    f.Table->ApplyRow(cols, {i, bump + i});
}

void BM_Eval(benchmark::State& state)
{
  TFixture& f = Fixture(int(state.range(0)));
  std::vector<const TKelColumn::TCalcFunc*> calcs;
  for (const QString& c : kComputed)
    calcs.push_back(&f.Table->FindColumn(c)->OnCalc());
  const QVector<quint32> ids = f.Table->RowIds();
  for (auto _ : state)
    EvalPass(f, calcs, ids);
  state.SetItemsProcessed(state.iterations() * ids.size());
  state.SetLabel(Label(int(state.range(0)), "configured expressions"));
}

void BM_Update(benchmark::State& state)
{
  TFixture& f = Fixture(int(state.range(0)));
  const QVector<int> cols{f.Table->ColumnIndex(QStringLiteral("ID")), f.Table->ColumnIndex(QStringLiteral("CREDIT"))};
  double bump = 0;
  for (auto _ : state) {
    bump += 1.0;
    UpdatePass(f, cols, bump);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(Label(int(state.range(0)), "configured expressions"));
}

void BM_Lookup(benchmark::State& state)
{
  TFixture& f = Fixture(int(state.range(0)));
  const int text = f.Table->ColumnIndex(QStringLiteral("BANKACCID.TEXT"));
  const QVector<quint32> ids = f.Table->RowIds();
  if (state.range(0) == 2) {
    // The account's text from the hand-kept hash.
    for (auto _ : state)
      for (quint32 id : ids) {
        const QVariant k = f.Table->Record(id).Value(f.BankAccId);
        const QString* key = StringIn(k);
        benchmark::DoNotOptimize(key ? f.TextOf.value(*key) : QVariant());
      }
  } else {
    for (auto _ : state)
      for (quint32 id : ids)
        benchmark::DoNotOptimize(f.Table->Record(id).Value(text));
  }
  state.SetItemsProcessed(state.iterations() * ids.size());
  state.SetLabel(Label(int(state.range(0)), "configured lookup"));
}

BENCHMARK(BM_Eval)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

KR_BENCHMARK_MAIN()
