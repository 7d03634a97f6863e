// One security's order book of about 200 levels under a stream of quote
// updates (levels changed, added and deleted), at 10^4 updates per second
// in turns of 100 (one turn of the event loop at 100 turns a second).
//
//   Book_Turn: the whole path of a turn in the framework's quotes window:
//     100 row changes into the store (the view and the grid model follow
//     each), then the turn ends: the model tells its collected changes, the
//     quote index is rebuilt once and one walk runs over it.
//   Std_Turn: the same 100 updates on a QStandardItemModel holding the book
//     sorted by price (a found row's cell set, a row inserted at its place or
//     removed) with a table view on it, as the book has its grid; no index and
//     no walk.
// Both report the time per update (the turn's time over its 100 updates).
//
//   Client_BookChange: through the real gateway client on the embedded
//     trading system (demo market): another firm's order placed or withdrawn
//     changes a level of the simulator's book; the event loop is run one turn
//     (one processEvents pass) at a time from the arrival of the row in the
//     client's store until the book window's grid model tells the change.
//     Counters: the turns from the row's arrival to the model's update (most
//     and mean; 0: the same turn, 1: the turn after the one that brought
//     the row), and the turns from the change to the row's arrival.

#include "krBenchMain.h"
#include "krDovrManager.h"
#include "krQuotesBrowse.h"
#include "krTestPaths.h"
#include "krTransportEmbedded.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace {

constexpr int kLevels = 200;
constexpr int kUpdatesPerTurn = 100;

QApplication* App()
{
  static int argc = 1;
  static char name[] = "bench_orderbook";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return app;
}

// One quote update: the level (side, price in steps) and its new volume (0: deleted).
struct TUpdate
{
  char Side;
  int Step;
  qint64 Volume;
};

// Levels on both sides of 91.50 in steps of 0.0025; 70% of the updates change
// a level, 30% add or delete one (whichever keeps a side near its 100 levels).
class TStream
{
public:
  TStream()
  {
    for (int i = 0; i < kLevels / 2; ++i) {
      fLive['B'][-1 - i] = 1 + i;
      fLive['S'][1 + i] = 1 + i;
    }
  }
  std::vector<TUpdate> Start() const
  {
    std::vector<TUpdate> out;
    for (const auto& [side, levels] : fLive)
      for (const auto& [step, volume] : levels)
        out.push_back({side, step, volume});
    return out;
  }
  TUpdate Next()
  {
    const char side = fRnd() % 2 ? 'B' : 'S';
    std::map<int, qint64>& levels = fLive[side];
    const int what = int(fRnd() % 100);
    auto pick = [&] {
      auto it = levels.begin();
      std::advance(it, long(fRnd() % levels.size()));
      return it;
    };
    // A side below its 100 levels gains one, above them loses one.
    const bool remove = what < 15 ? levels.size() > kLevels / 2 - 5 : what < 30 && levels.size() > kLevels / 2 + 5;
    if (remove) {
      const auto it = pick();
      const int step = it->first;
      levels.erase(it);
      return {side, step, 0};
    }
    if (what < 30) {
      // A new level within the side's 300 best steps.
      int step = 1 + int(fRnd() % 300);
      while (levels.count(side == 'B' ? -step : step))
        step = 1 + int(fRnd() % 300);
      if (side == 'B')
        step = -step;
      const qint64 v = 1 + qint64(fRnd() % 50);
      levels[step] = v;
      return {side, step, v};
    }
    const auto it = pick();
    it->second = 1 + qint64(fRnd() % 50);
    return {side, it->first, it->second};
  }

private:
  std::map<char, std::map<int, qint64>> fLive;
  std::mt19937 fRnd{20240315};
};

double PriceOf(int step) { return 91.5 + step * 0.0025; }

// The updates, made once and read by both fixtures alike, so the stream's own
// cost stays out of the timing.
const std::vector<TUpdate>& Updates()
{
  static const std::vector<TUpdate> updates = [] {
    TStream s;
    std::vector<TUpdate> out(2000000);
    for (TUpdate& u : out)
      u = s.Next();
    return out;
  }();
  return updates;
}

class TFeed
{
public:
  TFeed() { Updates(); }
  const TUpdate& Next()
  {
    const std::vector<TUpdate>& all = Updates();
    const TUpdate& u = all[fAt];
    fAt = (fAt + 1) % all.size();
    return u;
  }

private:
  size_t fAt = 0;
};

struct TBookFixture
{
  TKelStore store{"BENCH"};
  TKelTable* table = nullptr;
  std::unique_ptr<TfrBrowseOrderbook> book;
  TStream stream;
  TFeed feed;
  qint64 walked = 0;

  // window: the book's window on the table; sideColumns: its buy- and sell-side columns.
  explicit TBookFixture(bool window = true, bool sideColumns = true)
  {
    App();
    table = store.CreateTable("EXT_ORDERBOOK",
                              {{"SECBOARD", dtString},
                               {"SECCODE", dtString},
                               {"BUYSELL", dtChar},
                               {"PRICE", dtFloat},
                               {"QUANTITY", dtInteger}},
                              {"SECBOARD", "SECCODE", "BUYSELL", "PRICE"});
    if (sideColumns)
      TfrBrowseQuotes::AddSideColumns(table);
    for (const TUpdate& u : stream.Start())
      Apply(u);
    if (!window)
      return;
    TBrowseConfig c;
    c.Code = "Orderbook";
    c.Table = "EXT_ORDERBOOK";
    c.Fields =
        sideColumns ? QStringList{"QUANTITYB", "PRICE", "QUANTITYS"} : QStringList{"BUYSELL", "PRICE", "QUANTITY"};
    c.Params.Put("SECBOARD", "XOMB");
    c.Params.Put("SECCODE", "USD000UTSTOM");
    book = std::make_unique<TfrBrowseOrderbook>();
    book->Open(c, &store);
    QObject::connect(book.get(), &TfrBrowseQuotes::QuotesReady,
                     [this] { walked += WalkQuotes(book->Quotes(), 'S', 60).Quantity; });
    QCoreApplication::processEvents();
  }
  void Apply(const TUpdate& u)
  {
    const QVariantList key{QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"), QString(QLatin1Char(u.Side)),
                           PriceOf(u.Step)};
    if (u.Volume == 0)
      table->ApplyDelete(key);
    else
      table->ApplyRow(key + QVariantList{u.Volume});
  }
  void Turn()
  {
    for (int i = 0; i < kUpdatesPerTurn; ++i)
      Apply(feed.Next());
    if (!book)
      return;
    // The end of the turn: the index and its walk, the model's changes told.
    QCoreApplication::sendPostedEvents();
    book->MakeQuotes();
    book->Model()->FlushChanges();
  }
};

struct TStdFixture
{
  std::unique_ptr<QStandardItemModel> model;
  std::map<std::pair<char, int>, QStandardItem*> rows;  // the level's price cell
  std::unique_ptr<QTableView> grid;                     // the window's grid, as the book has one
  TStream stream;
  TFeed feed;

  TStdFixture()
  {
    App();
    model = std::make_unique<QStandardItemModel>(0, 3);
    for (const TUpdate& u : stream.Start())
      Apply(u);
    grid = std::make_unique<QTableView>();
    grid->setModel(model.get());
  }
  // Highest price on top, as the book shows it.
  int LineFor(double price) const
  {
    int lo = 0, hi = model->rowCount();
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (model->item(mid, 1)->data(Qt::DisplayRole).toDouble() > price)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  void Apply(const TUpdate& u)
  {
    const auto key = std::make_pair(u.Side, u.Step);
    const auto it = rows.find(key);
    if (u.Volume == 0) {
      if (it != rows.end()) {
        model->removeRow(it->second->row());
        rows.erase(it);
      }
      return;
    }
    const int volumeColumn = u.Side == 'B' ? 0 : 2;
    if (it != rows.end()) {
      model->item(it->second->row(), volumeColumn)->setData(u.Volume, Qt::DisplayRole);
      return;
    }
    QList<QStandardItem*> cells{new QStandardItem, new QStandardItem, new QStandardItem};
    cells[1]->setData(PriceOf(u.Step), Qt::DisplayRole);
    cells[volumeColumn]->setData(u.Volume, Qt::DisplayRole);
    model->insertRow(LineFor(PriceOf(u.Step)), cells);
    rows[key] = cells[1];
  }
  void Turn()
  {
    for (int i = 0; i < kUpdatesPerTurn; ++i)
      Apply(feed.Next());
  }
};

void Book_Turn(benchmark::State& state)
{
  TBookFixture f;
  for (auto _ : state)
    f.Turn();
  benchmark::DoNotOptimize(f.walked);
  state.SetItemsProcessed(int64_t(state.iterations()) * kUpdatesPerTurn);
  state.counters["time_per_update"] = benchmark::Counter(double(state.iterations()) * kUpdatesPerTurn,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["levels"] = double(f.book->View()->Count());
  state.counters["index_builds"] = double(f.book->QuotesBuilt());
}
BENCHMARK(Book_Turn);

// Parts of the path: the store alone (with and without the side columns'
// computed values), to see what the window adds.
void Store_Turn(benchmark::State& state)
{
  TBookFixture f(false, state.range(0) != 0);
  for (auto _ : state)
    f.Turn();
  state.SetItemsProcessed(int64_t(state.iterations()) * kUpdatesPerTurn);
  state.counters["time_per_update"] = benchmark::Counter(double(state.iterations()) * kUpdatesPerTurn,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Store_Turn)->Arg(0)->Arg(1);

// The end of a turn alone: the quote index rebuilt over the book's ~200 rows
// and one walk (time per turn).
void Index_Rebuild(benchmark::State& state)
{
  TBookFixture f;
  for (auto _ : state)
    f.book->MakeQuotes();
  benchmark::DoNotOptimize(f.walked);
}
BENCHMARK(Index_Rebuild);

void Std_Turn(benchmark::State& state)
{
  TStdFixture f;
  for (auto _ : state)
    f.Turn();
  state.SetItemsProcessed(int64_t(state.iterations()) * kUpdatesPerTurn);
  state.counters["time_per_update"] = benchmark::Counter(double(state.iterations()) * kUpdatesPerTurn,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["levels"] = double(f.model->rowCount());
}
BENCHMARK(Std_Turn);

// The demo market's trading system, a client logged in as a dealer with the
// book of USD000UTSTOM on XOMB open, and a second firm's session on the
// trading system itself that changes the book.
struct TClientFixture
{
  std::unique_ptr<tradesim::Server> server;
  std::unique_ptr<TDovrManager> session;
  std::unique_ptr<TfrBrowseOrderbook> book;
  tradesim::SessionId other = 0;
  bool ready = false;

  TClientFixture()
  {
    App();
    tradesim::ServerOptions o;
    o.realClock = false;
    server = std::make_unique<tradesim::Server>(tradesim::Market::load(krtest::DemoMarketPath()), o);
    TTransportEmbedded::RegisterServer(QStringLiteral("bench-orderbook"), server.get());
    session = std::make_unique<TDovrManager>();
    session->SetConnectParam(kConnServer, QStringLiteral("bench-orderbook"));
    session->SetConnectParam(kConnUser, QStringLiteral("BETA_TR"));
    session->SetConnectParam(kConnPassword, QStringLiteral("beta_tr-demo"));
    session->Connect();
    Settle();
    if (session->GetState() != csConnected)
      return;
    session->LoadTable(QStringLiteral("SECURITIES"));
    session->LoadTable(QStringLiteral("EXT_ORDERBOOK"));
    Settle();
    QString err;
    other = server->login(QStringLiteral("GAMMA_UTA"), QStringLiteral("gamma_uta-demo"), &err);
    TBrowseConfig c;
    c.Code = "Orderbook";
    c.Table = "EXT_ORDERBOOK";
    c.Fields = QStringList{"BUYSELL", "PRICE", "QUANTITY"};
    c.Params.Put("SECBOARD", "XOMB");
    c.Params.Put("SECCODE", "USD000UTSTOM");
    book = std::make_unique<TfrBrowseOrderbook>();
    ready = other != 0 && book->Open(c, session->GetMainStore()) && book->View()->Count() > 0;
    for (int i = 0; i < 10; ++i)
      QCoreApplication::processEvents();
  }
  ~TClientFixture()
  {
    book.reset();
    session.reset();
    TTransportEmbedded::UnregisterServer(QStringLiteral("bench-orderbook"));
  }
  void Settle()
  {
    while (session->Client() && session->Client()->HasPendingWork())
      session->ProcessMessages(100);
  }
};

void Client_BookChange(benchmark::State& state)
{
  TClientFixture f;
  if (!f.ready) {
    state.SkipWithError("the client did not log in and open the book");
    return;
  }
  int turn = 0, arrived = -1, told = -1;
  TKelTable* levels = f.session->GetMainStore()->FindTable(QStringLiteral("EXT_ORDERBOOK"));
  const int token = levels->AddRowObserver([&](TKelTable&, TKelRecord&, int, int moment, unsigned) {
    if (moment == umAfter && arrived < 0)
      arrived = turn;
  });
  auto tell = [&] {
    if (arrived >= 0 && told < 0)
      told = turn;
  };
  TKelGridModel* model = f.book->Model();
  const QMetaObject::Connection links[] = {QObject::connect(model, &QAbstractItemModel::dataChanged, tell),
                                           QObject::connect(model, &QAbstractItemModel::rowsInserted, tell),
                                           QObject::connect(model, &QAbstractItemModel::rowsRemoved, tell),
                                           QObject::connect(model, &QAbstractItemModel::layoutChanged, tell),
                                           QObject::connect(model, &QAbstractItemModel::modelReset, tell)};
  qlonglong resting = 0;                     // the order resting now, withdrawn by the next change
  const int base = f.book->View()->Count();  // 91.40 holds no level before the first order
  int most = 0, lost = 0, wrong = 0;
  qint64 sum = 0, changes = 0, toArrival = 0;
  for (auto _ : state) {
    arrived = told = -1;
    turn = 0;
    tradesim::Reply r;
    if (resting) {
      r = f.server->execute(f.other, QStringLiteral("WD_ORDER_BY_NUMBER"), {{QStringLiteral("ORDERNO"), resting}});
      resting = 0;
    } else {
      r = f.server->execute(f.other, QStringLiteral("ORDER"),
                            {{QStringLiteral("SECBOARD"), QStringLiteral("XOMB")},
                             {QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM")},
                             {QStringLiteral("BUYSELL"), QStringLiteral("B")},
                             {QStringLiteral("PRICE"), 91.40},
                             {QStringLiteral("QUANTITY"), qlonglong(1)},
                             {QStringLiteral("MKTLIMIT"), QStringLiteral("L")},
                             {QStringLiteral("ACCOUNT"), QStringLiteral("MB0003TA1")}});
      resting = r.params.value(QStringLiteral("ORDERNO")).toLongLong();
    }
    if (!r.ok) {
      state.SkipWithError("the trading system refused the book change");
      break;
    }
    // Generous cap: a loaded machine may take many turns before the row comes.
    while (told < 0 && turn < 100000) {
      ++turn;
      QCoreApplication::processEvents();
    }
    if (told < 0) {
      ++lost;
      continue;
    }
    // The model told the level the change made: there while the order rests, gone after.
    wrong += f.book->View()->Count() != base + (resting ? 1 : 0) || model->rowCount() != f.book->View()->Count();
    most = std::max(most, told - arrived);
    sum += told - arrived;
    toArrival += arrived;
    ++changes;
  }
  for (const auto& l : links)
    QObject::disconnect(l);
  levels->RemoveRowObserver(token);
  if (lost)
    state.SkipWithError("a book change never reached the model");
  else if (wrong)
    state.SkipWithError("the model does not show the book the changes made");
  state.counters["turns_after_arrival_max"] = most;
  state.counters["turns_after_arrival_mean"] = changes ? double(sum) / double(changes) : 0;
  // Turns from the trading system's change to the row in the store (the client's queue).
  state.counters["turns_to_arrival_mean"] = changes ? double(toArrival) / double(changes) : 0;
}
BENCHMARK(Client_BookChange)->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace
KR_BENCHMARK_MAIN(.App = nullptr)
