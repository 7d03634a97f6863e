// Trading-engine configuration resources: the reader never throws and never
// crashes, whatever the bytes; faults become diagnostics.

#include "krTEConfigReader.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const TTEConfigReader reader;
    reader.Read(xml, QStringLiteral("FUZZ"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the configuration reader threw: %s\n", e.what());
    std::abort();
  }
  return 0;
}
