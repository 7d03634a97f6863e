#pragma once

#include <QString>

// Where this checkout and its build are. Only one generated source holds the paths, so every other test
// object compiles the same in any clone of the tree and the compile cache serves it.
namespace krtest {

// A path by its name: "source" (the checkout), "build", "markets" (the simulator's market files), a built
// target by its CMake name ("krCurrency", "vexal", "vexalProbe", "QtCore", "krAlgo") or a folder of built
// files ("krAlgoDir", "krRFSDir", "testplugins"). An unknown name is a fault of the test and aborts.
const char* Path(const char* name);

// A file under the checkout, `relative` starting with "/".
inline QString SourcePath(const char* relative)
{
  return QString::fromUtf8(Path("source")) + QString::fromUtf8(relative);
}

inline QString PathText(const char* name) { return QString::fromUtf8(Path(name)); }

// The demo market, the one the terminal starts on unless told another.
inline QString DemoMarketPath() { return SourcePath("/tradesim/markets/demo.xml"); }

}  // namespace krtest
