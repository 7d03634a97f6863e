// Market files of the simulated trading system: any bytes either load or
// raise MarketError; nothing else escapes and nothing crashes.

#include "tradesim/tsMarket.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    tradesim::Market::loadFromData(xml, QStringLiteral("fuzz.xml"));
  } catch (const tradesim::MarketError&) {
  }
  return 0;
}
