// Layout sheets: whatever the bytes, the reader answers with a sheet or with
// an error naming the source.

#include "krErrors.h"
#include "krLayoutSheet.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const TLayoutSheet sheet = ReadLayoutSheet(xml, QStringLiteral("FUZZ"));
    for (const TLayoutWindow& w : sheet.Windows)
      if (w.Code.isEmpty())
        std::fprintf(stderr, "a window without its code was read\n"), std::abort();
  } catch (const EKrError& e) {
    if (!e.Message().startsWith(QStringLiteral("FUZZ")))
      std::fprintf(stderr, "a layout error without its source: %s\n", qPrintable(e.Message())), std::abort();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the layout reader threw: %s\n", e.what());
    std::abort();
  }
  return 0;
}
