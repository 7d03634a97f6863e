#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>

#include <cstdio>

namespace krtest {

// The environment of a child process that runs one of this binary's tests: the test runs whole in the child,
// whichever share of the tests this process runs.
inline QProcessEnvironment ChildTestEnvironment()
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* shard : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"})
    env.remove(QLatin1String(shard));
  return env;
}

// A line a child test tells its parent ("e2e: deal 12").
inline void TellParent(const QString& what, qlonglong n)
{
  std::printf("e2e: %s %lld\n", what.toUtf8().constData(), n);
  std::fflush(stdout);
}

// Reads a process's output into `seen` until it matches `pattern` (one number captured) and returns that number;
// 0 at the cap or when the process ended first.
inline qlonglong AwaitChildLine(QProcess& p, QByteArray& seen, const QString& pattern, int capMs)
{
  const QRegularExpression re(pattern);
  QElapsedTimer t;
  t.start();
  for (;;) {
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(seen));
    if (m.hasMatch())
      return m.captured(1).toLongLong();
    if (t.elapsed() > capMs || p.state() == QProcess::NotRunning)
      return 0;
    p.waitForReadyRead(100);
    seen += p.readAll();
  }
}

}  // namespace krtest
