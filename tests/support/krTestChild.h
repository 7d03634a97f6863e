#pragma once

#include <QProcessEnvironment>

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

}  // namespace krtest
