// The network transport beside the embedded one, in one run.
//
// kind 0: embedded; 1: network, the served trading system in this process on
// loopback (as the test harness serves it: server and clients share one
// thread and its event loop, so a figure holds both ends' work, TLS
// included); 2: network, the trading system served by a child process (this
// program run again) and, in BM_Stream, each client a process of its own, as
// each terminal is, so the figures of the clients and of the server are
// apart. KR_BENCH_SERVER_CPU pins the serving child to that core and keeps this
// process and the clients off it (every process inherits this one's cores
// otherwise).
//
// BM_RoundTrip/kind: one order at a time, timed from Execute until its answer
// is handled (the event loop running, as in the terminal); the order is then
// withdrawn untimed, so the book stays empty. p50_us and p99_us.
//
// BM_Stream/kind/clients: a driver on the trading system itself trades pairs
// of orders that fill (two firms, so ORDERS, TRADES and the security's quotes
// change); every client (the first firm's manager) has ORDERS, TRADES and
// SECURITIES loaded. After each batch the driver marks the security, and each
// client's lag is the time from the mark until the client shows it. rows_per_s:
// rows applied by all clients; max_lag_ms: the longest lag; lagged: clients
// over 1 s behind at some mark; missed: clients whose ORDERS lack a row of
// their firm's or hold one too many at the end; stalled: clients either lagged
// or missed. Clients of kind 2 tell the moment they show each mark, read on
// the steady clock every process shares.
//
// BM_Crossing/market/pace: two network clients (the demo's two traders of two firms, in this process) send orders
// of one lot at one price that cross each other, each client alternating buys and sells, to the trading system
// served by a child process on the generated market (0: the test market, 1: ten times the demo, 2: a hundred
// times), every change of their firms streamed to them. Pace 0: as fast as the server answers, each client keeping
// 64 orders in flight, 20,000 orders in all; else that many orders a second in all for 5 s. orders_per_s: orders
// answered as done over the wall time from the first sent to the last answered; busy: refused as busy; unknown:
// ended without an answer ("its outcome is unknown"); failed: any other refusal; p50_us / p99_us: round trip from
// Execute to the answer handled; server_us_per_order: the serving process's CPU per order sent.
//
// Each benchmark also prints a plain line: the round trip's p50 and p99, and
// each client's longest lag in order.

#include "krBenchMain.h"
#include "krBenchMarket.h"
#include "krDovrManager.h"
#include "krTestSession.h"
#include "krTransport.h"
#include "qwData.h"
#include "tradesim/server/tsNetServer.h"
#include "tradesim/tsConsts.h"
#include "tradesim/tsServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBatches = 20;
constexpr int kFillsPerBatch = 50;
const char* const kChildVariable = "KR_BENCH_NETWORK_SERVE";
const char* const kClientVariable = "KR_BENCH_NETWORK_CLIENT";  // "HOSTS FINGERPRINT"
const char* const kMarketVariable = "KR_BENCH_NETWORK_MARKET";  // the serving child's market file

enum EKind
{
  kEmbedded = 0,
  kInProcess = 1,
  kChild = 2,
};

const char* KindName(int kind)
{
  return kind == kEmbedded    ? "embedded"
         : kind == kInProcess ? "network, server in this process"
                              : "network, server and each client apart";
}

// This process's CPU time.
qint64 CpuNs()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The one clock both processes read.
qint64 SteadyNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs the event loop until done() or the cap; false at the cap.
template <class F> bool Spin(F done, int capMs = 30000)
{
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > capMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

// Runs the event loop, sleeping between events, until done() or the cap: a
// process that waits on others leaves them the core.
template <class F> bool Wait(F done, int capMs = 60000)
{
  QElapsedTimer t;
  t.start();
  QTimer wake;  // the cap is checked even when nothing arrives
  wake.start(50);
  while (!done()) {
    if (t.elapsed() > capMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Answers each line that arrives on standard input; ends the event loop when the input closes.
class TStdinLines
{
public:
  explicit TStdinLines(std::function<void(const QList<QByteArray>&)> answer) : fAnswer(std::move(answer))
  {
    QObject::connect(&fInput, &QSocketNotifier::activated, [this] {
      char buf[256];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        QCoreApplication::exit(0);
        return;
      }
      fPending.append(buf, n);
      for (qsizetype end = fPending.indexOf('\n'); end >= 0; end = fPending.indexOf('\n')) {
        const QList<QByteArray> words = fPending.left(end).split(' ');
        fPending.remove(0, end + 1);
        fAnswer(words);
        std::fflush(stdout);
      }
    });
  }

private:
  std::function<void(const QList<QByteArray>&)> fAnswer;
  QSocketNotifier fInput{STDIN_FILENO, QSocketNotifier::Read};
  QByteArray fPending;
};

double Percentile(std::vector<double> v, double p)
{
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The driver of the stream, on the trading system itself: pairs of orders of two firms that fill, then the mark.
class TDriver
{
public:
  explicit TDriver(tradesim::Server& server) : fServer(server)
  {
    QString error;
    fSeller = server.login(QStringLiteral("T1A"), TTestMarket::PasswordOf(QStringLiteral("T1A")), &error);
    fBuyer = server.login(QStringLiteral("T2"), TTestMarket::PasswordOf(QStringLiteral("T2")), &error);
  }
  // One batch, then the mark "mark N"; false when an order was refused.
  bool Batch(int mark)
  {
    auto order = [](const char* account, const char* side) {
      return QVariantMap{{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", side}, {"PRICE", 80.0},
                         {"QUANTITY", 1},      {"ACCOUNT", account}};
    };
    static const QVariantMap buy = order("MB0002TA1", "B"), sell = order("MB0001TA1", "S");
    bool ok = true;
    for (int i = 0; i < kFillsPerBatch; ++i) {
      ok = fServer.execute(fBuyer, QStringLiteral("ORDER"), buy).ok && ok;
      ok = fServer.execute(fSeller, QStringLiteral("ORDER"), sell).ok && ok;
    }
    fServer.setRowValues(QStringLiteral("SECURITIES"), {QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM")},
                         {{QStringLiteral("SECNAME"), MarkText(mark)}});
    return ok;
  }
  // The first firm's orders: what each client must hold at the end.
  int FirmOrders() const
  {
    const tradesim::Table* orders = fServer.table(QStringLiteral("ORDERS"));
    int mine = 0;
    for (int i = 0; i < orders->size(); ++i)
      mine += orders->value(i, QStringLiteral("FIRMID")).toString() == QLatin1String("MB0001");
    return mine;
  }
  static QString MarkText(int mark) { return QStringLiteral("mark %1").arg(mark); }

private:
  tradesim::Server& fServer;
  tradesim::SessionId fSeller = 0, fBuyer = 0;
};

// The program run again as the trading system's own process: it serves a test market on loopback, says where
// ("ready HOSTS FINGERPRINT"), and answers lines on its input: "batch N" ("marked N NS": the mark's time on the
// steady clock), "orders" ("orders N"). It ends when its input closes.
int ServeChild()
{
  if (const QByteArray cpu = qgetenv("KR_BENCH_SERVER_CPU"); !cpu.isEmpty()) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu.toInt(), &set);
    sched_setaffinity(0, sizeof(set), &set);
  }
  // As the server program does.
  tradesim::PinLocalZone();
  const QString file = qEnvironmentVariable(kMarketVariable);
  TTestMarket market(file.isEmpty() ? QStringLiteral("test-small.xml") : file);
  market.Serve();
  TDriver driver(market.Server());
  std::printf("ready %s %s\n", qPrintable(market.Hosts()), qPrintable(market.Fingerprint()));
  std::fflush(stdout);
  TStdinLines input([&](const QList<QByteArray>& words) {
    if (words.value(0) == "batch") {
      const int mark = words.value(1).toInt();
      const bool ok = driver.Batch(mark);
      std::printf("marked %d %lld %d\n", mark, static_cast<long long>(SteadyNs()), ok ? 1 : 0);
    } else if (words.value(0) == "orders") {
      std::printf("orders %d\n", driver.FirmOrders());
    } else if (words.value(0) == "cpu") {
      std::printf("cpu %lld\n", static_cast<long long>(CpuNs()));
    }
  });
  return QCoreApplication::exec();
}

// Keeps this process (and the clients it starts) off the serving child's core, when that has one.
void LeaveTheServerItsCore()
{
  const QByteArray cpu = qgetenv("KR_BENCH_SERVER_CPU");
  cpu_set_t set;
  if (cpu.isEmpty() || sched_getaffinity(0, sizeof(set), &set) != 0 || !CPU_ISSET(cpu.toInt(), &set) ||
      CPU_COUNT(&set) < 2)
    return;
  CPU_CLR(cpu.toInt(), &set);
  sched_setaffinity(0, sizeof(set), &set);
}

// A child process of this program, from the parent's side: lines on its input and output.
class TChild
{
public:
  void Start(const char* variable, const QByteArray& value)
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(variable), QString::fromLatin1(value));
    fProcess.setProcessEnvironment(env);
    fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fProcess.start(QCoreApplication::applicationFilePath(), {});
  }
  ~TChild()
  {
    fProcess.closeWriteChannel();
    if (!fProcess.waitForFinished(10000))
      fProcess.kill();
  }
  void Send(const QByteArray& line)
  {
    fProcess.write(line + '\n');
    fProcess.waitForBytesWritten(1000);
  }
  // The next line the child wrote, the event loop running meanwhile; empty at the cap.
  QByteArray Line(int capMs = 60000)
  {
    Wait([&] { return HasLine() || fProcess.state() == QProcess::NotRunning; }, capMs);
    return HasLine() ? fProcess.readLine().trimmed() : QByteArray();
  }
  // Whether the child has written a line, without waiting.
  bool HasLine() { return fProcess.canReadLine(); }

private:
  QProcess fProcess;
};

// The child process serving the market, from the parent's side.
class TServerChild : public TChild
{
public:
  bool Start()
  {
    TChild::Start(kChildVariable, "1");
    const QList<QByteArray> ready = Line().split(' ');
    if (ready.value(0) != "ready" || ready.size() < 3)
      return false;
    fServed = {QString::fromLatin1(ready[1]), QString::fromLatin1(ready[2])};
    return true;
  }
  const TTestSession::TServedElsewhere& Served() const { return fServed; }

private:
  TTestSession::TServedElsewhere fServed;
};

// Where the clients of a benchmark connect: a test market in this process (either transport) or a child's.
class TMarketPlace
{
public:
  explicit TMarketPlace(int kind) : fKind(kind)
  {
    if (kind == kChild) {
      fChild = std::make_unique<TServerChild>();
      if (!fChild->Start())
        fError = "the serving child did not start";
      return;
    }
    fMarket = std::make_unique<TTestMarket>();
    if (kind == kInProcess)
      fMarket->Serve();
  }
  const char* Error() const { return fError; }
  std::unique_ptr<TTestSession> Session()
  {
    if (fChild)
      return std::make_unique<TTestSession>(fChild->Served());
    return std::make_unique<TTestSession>(*fMarket, fKind == kEmbedded ? kConnKindEmbedded : kConnKindNetwork);
  }
  TTestMarket* Market() { return fMarket.get(); }
  TServerChild* Child() { return fChild.get(); }

private:
  int fKind;
  const char* fError = nullptr;
  std::unique_ptr<TTestMarket> fMarket;
  std::unique_ptr<TServerChild> fChild;
};

void BM_RoundTrip(benchmark::State& state)
{
  const int kind = int(state.range(0));
  TMarketPlace place(kind);
  if (place.Error()) {
    state.SkipWithError(place.Error());
    return;
  }
  std::unique_ptr<TTestSession> s = place.Session();
  if (!s->Connect(QStringLiteral("T1A"))) {
    state.SkipWithError("no session");
    return;
  }
  s->Manager().LoadTable(QStringLiteral("ORDERS"));
  s->Settle();
  const TKelParams order = TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 70.0, 1);
  std::vector<double> us;
  bool ok = true;
  // Over the network the client sleeps in its event loop as the terminal does, so a server apart on the same core
  // runs at once rather than when this process's turn ends.
  auto until = [kind](auto done) { return kind == kEmbedded ? Spin(done) : Wait(done); };
  for (auto _ : state) {
    const qint64 start = SteadyNs();
    TVexalJobPtr job = s->Manager().Execute(QStringLiteral("ORDER"), order);
    ok = until([&] { return job->Done(); }) && job->Success() && ok;
    us.push_back(double(SteadyNs() - start) / 1000.0);
    state.PauseTiming();
    const auto* e = dynamic_cast<const TVexalExecuteJob*>(job.get());
    TKelParams wd;
    wd.Put(QStringLiteral("ORDERNO"), e ? e->Reply().GetParam(QStringLiteral("ON")) : QVariant());
    TVexalJobPtr back = s->Manager().Execute(QStringLiteral("WD_ORDER_BY_NUMBER"), wd);
    ok = until([&] { return back->Done(); }) && back->Success() && ok;
    state.ResumeTiming();
  }
  if (!ok)
    state.SkipWithError("an order or its withdrawal failed");
  const double p50 = Percentile(us, 0.50), p99 = Percentile(us, 0.99);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  std::printf("round trip (%s): p50 %.0f us, p99 %.0f us, max %.0f us over %zu orders\n", KindName(kind), p50, p99,
              Percentile(us, 1.0), us.size());
}

// A client of the stream: the first firm's manager with ORDERS, TRADES and SECURITIES loaded, counting the rows
// it applies.
struct TClient
{
  std::unique_ptr<TTestSession> Session;
  qint64 Rows = 0;
  double WorstLagMs = 0;
  bool Late = false;  // over 1 s behind at some mark, or never showing one within the cap
  int Held = -1;      // the first firm's orders it holds at the end
  double CpuMs = 0;   // kind 2: the client's CPU time over the batches
  std::vector<std::unique_ptr<TMessageObserver>> Observers;
  std::unique_ptr<TChild> Process;  // kind 2: the client is that process

  // Connects and loads; onSecurity runs after each change of SECURITIES is applied.
  bool Open(std::unique_ptr<TTestSession> session, std::function<void()> onSecurity = {})
  {
    Session = std::move(session);
    if (!Session->Connect(QStringLiteral("T1B")))
      return false;
    for (const char* t : {"ORDERS", "TRADES", "SECURITIES"})
      Session->Manager().LoadTable(QLatin1String(t));
    Session->Settle();
    for (const char* t : {"ORDERS", "TRADES", "SECURITIES"}) {
      const bool securities = qstrcmp(t, "SECURITIES") == 0;
      Observers.push_back(std::make_unique<TMessageObserver>(
          [this, securities, onSecurity](TVexalMessage*, TKelRecord&, int, int moment, unsigned) {
            if (moment != umAfter)
              return;
            ++Rows;
            if (securities && onSecurity)
              onSecurity();
          }));
      Observers.back()->Attach(Session->Manager().GetMarket().Find(QLatin1String(t)));
    }
    return true;
  }
  // The mark the client shows (0 before the first).
  int Mark() const
  {
    TKelTable* t = Session->Manager().GetTable(QStringLiteral("SECURITIES"));
    const TKelRecord r = t ? t->FindKey({QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM")}) : TKelRecord();
    const QString text = r.IsValid() ? r.AsString(QStringLiteral("SECNAME")) : QString();
    return text.startsWith(QLatin1String("mark ")) ? text.mid(5).toInt() : 0;
  }
  // The first firm's orders it holds (-1 without the table).
  int FirmOrders() const
  {
    TKelTable* t = Session->Manager().GetTable(QStringLiteral("ORDERS"));
    int held = 0;
    if (!t)
      return -1;
    t->ForEachRow(
        [&](const TKelRecord& r) { held += r.AsString(QStringLiteral("FIRMID")) == QLatin1String("MB0001"); });
    return held;
  }
  void Close()
  {
    for (auto& o : Observers)
      o->Attach(nullptr);
  }
};

// The program run again as one client of a served trading system: "ready" once loaded, "shown N NS" the moment it
// shows mark N, and on "count" its rows and its firm's orders ("held ORDERS ROWS"). It ends when its input closes.
int ClientChild()
{
  const QList<QByteArray> served = qgetenv(kClientVariable).split(' ');
  TClient c;
  int shown = 0;
  const bool open = c.Open(std::make_unique<TTestSession>(TTestSession::TServedElsewhere{
                               QString::fromLatin1(served.value(0)), QString::fromLatin1(served.value(1))}),
                           [&] {
                             const int mark = c.Mark();
                             if (mark == shown)
                               return;
                             shown = mark;
                             std::printf("shown %d %lld\n", mark, static_cast<long long>(SteadyNs()));
                             std::fflush(stdout);
                           });
  shown = open ? c.Mark() : 0;
  std::printf("%s\n", open ? "ready" : "failed");
  std::fflush(stdout);
  const qint64 readyCpuNs = CpuNs();
  TStdinLines input([&](const QList<QByteArray>& words) {
    if (words.value(0) == "count")
      std::printf("held %d %lld %lld\n", c.FirmOrders(), static_cast<long long>(c.Rows),
                  static_cast<long long>(CpuNs() - readyCpuNs));
  });
  const int rc = QCoreApplication::exec();
  c.Close();
  return rc;
}

void BM_Stream(benchmark::State& state)
{
  const int kind = int(state.range(0));
  TMarketPlace place(kind);
  if (place.Error()) {
    state.SkipWithError(place.Error());
    return;
  }
  std::vector<TClient> clients(size_t(state.range(1)));
  if (kind == kChild) {
    // Every client its own process, all starting at once.
    const QByteArray served =
        place.Child()->Served().Hosts.toLatin1() + ' ' + place.Child()->Served().Fingerprint.toLatin1();
    for (TClient& c : clients) {
      c.Process = std::make_unique<TChild>();
      c.Process->Start(kClientVariable, served);
    }
    for (TClient& c : clients)
      if (c.Process->Line(120000) != "ready") {
        state.SkipWithError("a client did not connect");
        return;
      }
  } else {
    for (TClient& c : clients)
      if (!c.Open(place.Session())) {
        state.SkipWithError("a client did not connect");
        return;
      }
  }
  std::unique_ptr<TDriver> driver = place.Market() ? std::make_unique<TDriver>(place.Market()->Server()) : nullptr;
  double maxLagMs = 0;
  int mark = 0;
  bool ok = true;
  for (auto _ : state) {
    for (int b = 0; b < kBatches; ++b) {
      ++mark;
      // The mark's moment on the steady clock, which the children read too.
      qint64 markedNs = 0;
      if (driver) {
        ok = driver->Batch(mark) && ok;
        markedNs = SteadyNs();
      } else {
        place.Child()->Send("batch " + QByteArray::number(mark));
        const QList<QByteArray> marked = place.Child()->Line().split(' ');
        if (marked.value(0) != "marked" || marked.value(1).toInt() != mark) {
          state.SkipWithError("the serving child did not drive its batch");
          return;
        }
        markedNs = marked.value(2).toLongLong();
        ok = marked.value(3) == "1" && ok;
      }
      std::vector<bool> there(clients.size(), false);
      size_t caughtUp = 0;
      auto shows = [&](size_t i, qint64 shownNs) {
        there[i] = true;
        ++caughtUp;
        const double lag = double(shownNs - markedNs) / 1e6;
        maxLagMs = std::max(maxLagMs, lag);
        clients[i].WorstLagMs = std::max(clients[i].WorstLagMs, lag);
        clients[i].Late = clients[i].Late || lag > 1000.0;
      };
      if (kind == kChild) {
        Wait([&] {
          for (size_t i = 0; i < clients.size(); ++i)
            while (!there[i] && clients[i].Process->HasLine()) {
              const QList<QByteArray> shown = clients[i].Process->Line().split(' ');
              if (shown.value(0) == "shown" && shown.value(1).toInt() == mark)
                shows(i, shown.value(2).toLongLong());
            }
          return caughtUp == clients.size();
        });
      } else {
        Spin([&] {
          for (size_t i = 0; i < clients.size(); ++i)
            if (!there[i] && clients[i].Mark() == mark)
              shows(i, SteadyNs());
          return caughtUp == clients.size();
        });
      }
      for (size_t i = 0; i < clients.size(); ++i)
        clients[i].Late = clients[i].Late || !there[i];
    }
  }
  // Every client has every row of its firm's orders.
  int mine = -1;
  if (driver) {
    mine = driver->FirmOrders();
  } else {
    place.Child()->Send("orders");
    const QList<QByteArray> line = place.Child()->Line().split(' ');
    mine = line.value(0) == "orders" ? line.value(1).toInt() : -1;
  }
  for (TClient& c : clients) {
    if (!c.Process) {
      c.Held = c.FirmOrders();
      continue;
    }
    c.Process->Send("count");
    for (QList<QByteArray> line; line.value(0) != "held";) {
      line = c.Process->Line().split(' ');
      if (line.value(0).isEmpty())
        break;
      if (line.value(0) == "held") {
        c.Held = line.value(1).toInt();
        c.Rows = line.value(2).toLongLong();
        c.CpuMs = double(line.value(3).toLongLong()) / 1e6;
      }
    }
  }
  qint64 rows = 0;
  int lagged = 0, missed = 0, stalled = 0;
  double cpuMs = 0;
  QStringList lags;
  for (TClient& c : clients) {
    rows += c.Rows;
    cpuMs += c.CpuMs;
    const bool miss = c.Held < 0 || c.Held != mine;
    lagged += c.Late;
    missed += miss;
    stalled += miss || c.Late;
    lags << QString::number(c.WorstLagMs, 'f', 0) + (miss ? QStringLiteral("(missed)") : QString());
    if (c.Session)
      c.Close();
  }
  if (!ok)
    state.SkipWithError("an order was refused");
  state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
  state.counters["max_lag_ms"] = maxLagMs;
  state.counters["lagged"] = lagged;
  state.counters["missed"] = missed;
  state.counters["stalled"] = stalled;
  if (kind == kChild) {
    // What one client spends on a batch: 50 of them on one core lag by their sum.
    const double perBatch = cpuMs / double(clients.size()) / double(kBatches * state.iterations());
    state.counters["client_cpu_ms_per_batch"] = perBatch;
    std::printf("stream (%s), %zu clients: each client's CPU per batch %.1f ms on average\n", KindName(kind),
                clients.size(), perBatch);
  }
  std::printf("stream (%s), %zu clients: longest lag %.0f ms; lagged %d, missed %d, stalled %d; each client's "
              "longest lag (ms): %s\n",
              KindName(kind), clients.size(), maxLagMs, lagged, missed, stalled, qPrintable(lags.join(' ')));
}

// Two crossing clients against the served trading system apart (see the head of the file).
void BM_Crossing(benchmark::State& state)
{
  const int market = int(state.range(0));
  const int pace = int(state.range(1));
  const QString file = market == 0 ? QString() : market == 1 ? BenchLargeMarketFile() : BenchHugeMarketFile();
  if (market != 0 && file.isEmpty()) {
    state.SkipWithError("no generated market");
    return;
  }
  qputenv(kMarketVariable, file.toLocal8Bit());
  TServerChild child;
  const bool started = child.Start();
  qunsetenv(kMarketVariable);
  if (!started) {
    state.SkipWithError("the serving child did not start");
    return;
  }
  // The demo's traders on the generated markets, the test market's own on it.
  const bool demo = market != 0;
  struct TSide
  {
    QString User, Password, Account;
    std::unique_ptr<TTestSession> Session;
    bool Buy = true;
  } sides[2] = {
      {demo ? QStringLiteral("ALPHA_TR1") : QStringLiteral("T1A"),
       demo ? QStringLiteral("alpha_tr1-demo") : TTestMarket::PasswordOf(QStringLiteral("T1A")),
       QStringLiteral("MB0001TA1"), nullptr, true},
      {demo ? QStringLiteral("BETA_TR") : QStringLiteral("T2"),
       demo ? QStringLiteral("beta_tr-demo") : TTestMarket::PasswordOf(QStringLiteral("T2")),
       QStringLiteral("MB0002TA1"), nullptr, false},
  };
  for (TSide& side : sides) {
    side.Session = std::make_unique<TTestSession>(child.Served());
    if (!side.Session->Connect(side.User, side.Password)) {
      state.SkipWithError("no session");
      return;
    }
  }
  constexpr int kWindow = 64, kFlatOut = 20000, kPacedMs = 5000;
  const int total = pace > 0 ? pace * kPacedMs / 1000 : kFlatOut;
  int sent = 0, answered = 0, done = 0, busy = 0, unknown = 0, failed = 0;
  std::vector<double> us;
  us.reserve(size_t(total));
  auto send = [&](TSide& side) {
    TKelParams order = TestBuyOrder(side.Account, QStringLiteral("USD000UTSTOM"), 91.6, 1);
    order.Put(QStringLiteral("BUYSELL"), side.Buy ? QStringLiteral("B") : QStringLiteral("S"));
    side.Buy = !side.Buy;
    const qint64 at = SteadyNs();
    ++sent;
    side.Session->Manager().Execute(QStringLiteral("ORDER"), order, [&, at](QObject*, TVexalJob* job) {
      us.push_back(double(SteadyNs() - at) / 1000.0);
      ++answered;
      if (job->Success())
        ++done;
      else if (job->ResultCode() == tradesim::kReplyBusy)
        ++busy;
      else if (job->ResultCode() == rcTimeout || job->ResultCode() == rcConnectionLost)
        ++unknown;
      else if (++failed == 1)
        std::printf("crossing: refused: %s\n", qPrintable(job->ResultText()));
    });
  };
  child.Send("cpu");
  const qint64 serverCpuBefore = child.Line().split(' ').value(1).toLongLong();
  const qint64 clientCpuBefore = CpuNs();
  const qint64 start = SteadyNs();
  for (auto _ : state) {
    if (pace == 0) {
      for (TSide& side : sides)
        for (int i = 0; i < kWindow / 2 && sent < total; ++i)
          send(side);
      // Each answer lets its client send the next one.
      int turn = 0;
      Wait(
          [&] {
            while (sent < total && sent - answered < kWindow)
              send(sides[turn++ % 2]);
            return answered == total;
          },
          120000);
    } else {
      QTimer tick;  // the pace is kept by the steady clock, looked at every millisecond
      tick.start(1);
      Wait(
          [&] {
            const qint64 due = std::min<qint64>(total, (SteadyNs() - start) * pace / 1000000000);
            while (sent < due)
              send(sides[sent % 2]);
            return sent == total && answered == total;
          },
          kPacedMs + 120000);
    }
  }
  const double wallS = double(SteadyNs() - start) / 1e9;
  const qint64 clientCpu = CpuNs() - clientCpuBefore;
  child.Send("cpu");
  const qint64 serverCpu = child.Line().split(' ').value(1).toLongLong() - serverCpuBefore;
  if (answered < sent)
    state.SkipWithError("answers missing at the cap");
  const double p50 = Percentile(us, 0.50), p99 = Percentile(us, 0.99);
  state.counters["orders_per_s"] = double(done) / wallS;
  state.counters["busy"] = busy;
  state.counters["unknown"] = unknown;
  state.counters["failed"] = failed;
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  state.counters["server_us_per_order"] = double(serverCpu) / 1000.0 / std::max(1, sent);
  state.counters["clients_us_per_order"] = double(clientCpu) / 1000.0 / std::max(1, sent);
  std::printf("crossing (market %d, %s): %d sent, %d done, %d busy, %d unknown, %d failed in %.2f s: %.0f done/s; "
              "round trip p50 %.0f us, p99 %.0f us; server CPU %.1f us, clients %.1f us an order\n",
              market, pace ? qPrintable(QStringLiteral("%1 a second").arg(pace)) : "flat out", sent, done, busy,
              unknown, failed, wallS, double(done) / wallS, p50, p99, double(serverCpu) / 1000.0 / std::max(1, sent),
              double(clientCpu) / 1000.0 / std::max(1, sent));
}

}  // namespace

BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_Stream)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 50})
    ->Args({1, 50})
    ->Args({2, 50})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK(BM_Crossing)
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({2, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

KR_BENCHMARK_MAIN(.Before = []() -> std::optional<int> {
  if (qEnvironmentVariableIsSet(kChildVariable))
    return ServeChild();
  if (qEnvironmentVariableIsSet(kClientVariable))
    return ClientChild();
  LeaveTheServerItsCore();
  return std::nullopt;
})
