#include "krTestPrint.h"
#include "tsTestMarket.h"

#include "tradesim/tsJournal.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tradesim;

namespace {

QString RowsText(const Table& t)
{
  QStringList rows;
  for (const Row& r : t.rows()) {
    QStringList cells;
    for (const QVariant& v : r)
      cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
    rows << cells.join(QLatin1Char('|'));
  }
  rows.sort();
  return rows.join(QLatin1Char('\n'));
}

// Every data table of the two markets holds the same rows (in any order).
void ExpectSameRows(const Market& want, const Market& got)
{
  for (const Table& t : want.tables) {
    if (t.desc().kind != TableKind::Data)
      continue;
    const Table* other = got.table(t.desc().name);
    ASSERT_NE(other, nullptr) << t.desc().name.toStdString();
    EXPECT_EQ(RowsText(*other), RowsText(t)) << t.desc().name.toStdString();
  }
}

mode_t ModeOf(const QString& path)
{
  struct stat st = {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 0777;
}

}  // namespace

// Guards the journal's replay: the rows, a changed password, the clock and the OTC deals still to settle come back
// as the server had them at its last commit, from the market file or a state alike; a record cut short at the end
// (a stop while it was written) is dropped; the journal and the state written from it are the owner's alone.
TEST(Journal, ReplayBringsBackTheLastCommit)
{
  QTemporaryDir dir;
  const QString state = dir.filePath(QStringLiteral("state.xml"));
  Journal journal;
  QString why;
  ASSERT_TRUE(journal.open(Journal::pathFor(state), &why)) << why.toStdString();
  EXPECT_EQ(ModeOf(Journal::pathFor(state)), 0600u);
  Server live(tstest::demoMarket(), ServerOptions{false});
  live.setJournal(&journal);
  const SessionId admin = live.login(QStringLiteral("ADMIN"), QStringLiteral("admin-demo"), &why);
  const SessionId alpha = live.login(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo"), &why);
  ASSERT_NE(admin, 0);
  ASSERT_NE(alpha, 0);
  const Reply order = live.execute(alpha, QStringLiteral("ORDER"),
                                   {{"SECBOARD", "CETS"},
                                    {"SECCODE", "USD000UTSTOM"},
                                    {"BUYSELL", "B"},
                                    {"PRICE", 90.5},
                                    {"QUANTITY", 3},
                                    {"ACCOUNT", "MB0001TA1"}});
  ASSERT_TRUE(order.ok) << order.text.toStdString();
  live.advanceClock(90);
  const Reply wd = live.execute(alpha, QStringLiteral("WD_ORDER_BY_NUMBER"), {{"ORDERNO", order.params["ORDERNO"]}});
  ASSERT_TRUE(wd.ok) << wd.text.toStdString();
  const Reply password =
      live.execute(admin, QStringLiteral("OPR_USER_PASSWORD"), {{"USERID", "ALPHA_TR2"}, {"PASSWORD", "n3w-Secret"}});
  ASSERT_TRUE(password.ok) << password.text.toStdString();
  EXPECT_GE(journal.records(), 3);  // the three transactions, and what the clock's due work changed
  const Market want = live.state();

  // A stop while the next record was written: the records, then that one cut short.
  {
    QFile f(Journal::pathFor(state));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // Past the records (length, 32-byte checksum, body) to the zeros laid down after them.
    qsizetype end = 0;
    while (end + 36 <= bytes.size() && qFromBigEndian<quint32>(bytes.constData() + end) != 0)
      end += 36 + qsizetype(qFromBigEndian<quint32>(bytes.constData() + end));
    ASSERT_GT(end, 0);
    bytes.truncate(end);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes + QByteArray::fromHex("00000400") + QByteArray(40, 'x'));
  }
  Market resumed;
  int replayed = 0;
  ASSERT_TRUE(resumeMarket(tstest::marketPath("demo.xml"), state, &resumed, &replayed, &why)) << why.toStdString();
  EXPECT_EQ(replayed, journal.records());
  EXPECT_EQ(resumed.settings.openTime, want.settings.openTime);
  EXPECT_EQ(ModeOf(state), 0600u);
  EXPECT_FALSE(QFile::exists(Journal::pathFor(state)));
  Server again(resumed, ServerOptions{false});
  ExpectSameRows(want, again.state());
  EXPECT_NE(again.login(QStringLiteral("ALPHA_TR2"), QStringLiteral("n3w-Secret"), &why), 0);
  EXPECT_EQ(again.systemDateTime(), live.systemDateTime());

  // The state written holds it all.
  ExpectSameRows(want, Server(Market::load(state), ServerOptions{false}).state());
}

namespace {

// One scripted day of two traders on the small market, step by step: an order that rests, its withdrawal, a pair
// that trades. Each reply that leaves is written to fd as "step kind number".
[[noreturn]] void RunDay(const QString& state, int firstStep, int fd)
{
  Market market;
  int replayed = 0;
  QString why;
  if (!resumeMarket(tstest::marketPath("test-small.xml"), state, &market, &replayed, &why))
    ::_exit(2);
  Server server(std::move(market), ServerOptions{false});
  Journal journal;
  if (!journal.open(Journal::pathFor(state), &why))
    ::_exit(3);
  server.setJournal(&journal);
  const SessionId a = server.login(QStringLiteral("T1A"), QStringLiteral("t1a-pass"), &why);
  const SessionId b = server.login(QStringLiteral("T2"), QStringLiteral("t2-pass"), &why);
  if (a == 0 || b == 0)
    ::_exit(4);
  auto order = [](const char* account, const char* bs, double price) {
    return QVariantMap{{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", bs}, {"PRICE", price},
                       {"QUANTITY", 1},      {"ACCOUNT", account}};
  };
  qlonglong resting = 0;
  for (int step = firstStep;; ++step) {
    Reply r;
    char kind = 'O';
    switch (step % 4) {
    case 0:
      r = server.execute(a, QStringLiteral("ORDER"), order("MB0001TA1", "B", 90.0));
      resting = r.params.value("ORDERNO").toLongLong();
      break;
    case 1:
      if (resting > 0) {
        kind = 'W';
        r = server.execute(a, QStringLiteral("WD_ORDER_BY_NUMBER"), {{"ORDERNO", resting}});
        r.params["ORDERNO"] = resting;
      } else {
        r = server.execute(a, QStringLiteral("ORDER"), order("MB0001TA1", "B", 90.0));
      }
      break;
    case 2:
      r = server.execute(b, QStringLiteral("ORDER"), order("MB0002TA1", "S", 91.5));
      break;
    default:
      r = server.execute(a, QStringLiteral("ORDER"), order("MB0001TA1", "B", 91.5));
      break;
    }
    if (!r.ok)
      ::_exit(5);
    const QByteArray line = QStringLiteral("%1 %2 %3\n")
                                .arg(step)
                                .arg(QLatin1Char(kind))
                                .arg(r.params.value("ORDERNO").toLongLong())
                                .toLatin1();
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
      ::_exit(6);
  }
}

}  // namespace

// Guards durability: the trading system is killed at random moments of a scripted day, 100 times, and each start
// replays its journal. Every reply the client received is in the market that comes back (its order, its
// withdrawal), at most the one transaction in flight is there beyond them, and no order number is handed out twice.
TEST(JournalKill, HundredKillsLoseNothingConfirmed)
{
  QTemporaryDir dir;
  const QString state = dir.filePath(QStringLiteral("state.xml"));
  QRandomGenerator random(20240315);
  std::map<qlonglong, char> confirmed;  // order number -> 'O' placed, 'W' withdrawn
  std::set<qlonglong> inFlight;         // orders that came back though their reply never arrived
  const qlonglong before = [] {
    qlonglong most = 0;
    const Table* orders = tstest::smallMarket().table(QStringLiteral("ORDERS"));
    for (int i = 0; orders && i < orders->size(); ++i)
      most = std::max(most, orders->value(i, QStringLiteral("ORDERNO")).toLongLong());
    return most;
  }();
  int step = 0;
  for (int kill = 0; kill < 100; ++kill) {
    SCOPED_TRACE(kill);
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFd[0]);
      RunDay(state, step, pipeFd[1]);
    }
    ::close(pipeFd[1]);
    // Let it answer a few, then kill it wherever it is.
    const int replies = 1 + int(random.bounded(6));
    QByteArray got;
    char buf[4096];
    while (got.count('\n') < replies) {
      const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
      if (n <= 0)
        break;
      got.append(buf, n);
    }
    ::usleep(useconds_t(random.bounded(400)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the day stopped by itself: " << WEXITSTATUS(status);
    for (;;) {
      const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
      if (n <= 0)
        break;
      got.append(buf, n);
    }
    ::close(pipeFd[0]);
    for (const QByteArray& line : got.split('\n')) {
      const QList<QByteArray> f = line.split(' ');
      if (f.size() != 3)
        continue;  // a line cut short was never read by the client
      const qlonglong no = f[2].toLongLong();
      step = f[0].toInt() + 1;
      if (f[1] == "W") {
        EXPECT_EQ(confirmed[no], 'O');
        confirmed[no] = 'W';
      } else {
        EXPECT_EQ(confirmed.count(no) + inFlight.count(no), 0u) << "order number " << no << " handed out twice";
        confirmed[no] = 'O';
      }
    }

    Market back;
    int replayed = 0;
    QString why;
    ASSERT_TRUE(resumeMarket(tstest::marketPath("test-small.xml"), state, &back, &replayed, &why)) << why.toStdString();
    const Table* orders = back.table(QStringLiteral("ORDERS"));
    ASSERT_NE(orders, nullptr);
    int unconfirmed = 0;  // beyond the ones in flight at earlier kills
    for (const auto& [no, what] : confirmed) {
      const int at = orders->find({no});
      ASSERT_GE(at, 0) << "confirmed order " << no << " lost";
      if (what == 'W') {
        EXPECT_EQ(orders->value(at, QStringLiteral("STATUS")).toString(), "W") << no;
      }
    }
    for (int i = 0; i < orders->size(); ++i) {
      const qlonglong no = orders->value(i, QStringLiteral("ORDERNO")).toLongLong();
      if (no > before && !confirmed.count(no) && inFlight.insert(no).second)
        ++unconfirmed;
    }
    EXPECT_LE(unconfirmed, 1) << "more than the transaction in flight came back";
  }
  EXPECT_GT(confirmed.size(), 100u);
}
