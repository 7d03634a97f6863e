// The packet import files (the external order and deal lines, read by the
// terminal's two line importers into a packet table): whatever the bytes, the
// load either takes every line or refuses with a reason, tells the user once
// and leaves the table empty. The first byte picks the importer.

#include "cuImporters.h"
#include "krDialogService.h"
#include "qwConsts.h"
#include "qwData.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static TScriptedDialogService prompts;
  static bool ready = [] {
    SetDialogService(&prompts);
    cuImporters::Initialization();
    return true;
  }();
  (void)ready;
  if (size == 0)
    return 0;
  prompts.Clear();
  const bool deals = data[0] & 1;
  TKelStore store;
  QList<TKelColumnDef> columns{TKelColumnDef(QStringLiteral("LINENO"), dtInteger, 9)};
  for (const char* c : {"SECCODE", "SECBOARD", "ACCOUNT", "BUYSELL", "MKTLIMIT", "SPLITFLAG", "IMMCANCEL",
                        "PRICEYIELDENTERTYPE", "CPFIRMID", "BROKERREF", "MATCHREF"})
    columns.append(TKelColumnDef(QLatin1String(c), dtString, 20));
  for (const char* c : {"PRICE", "QUANTITY", "HIDDEN"})
    columns.append(TKelColumnDef(QLatin1String(c), dtFloat, 16));
  TKelTable* table = store.CreateTable(QStringLiteral("PACKET"), columns, {QStringLiteral("LINENO")});
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
  std::unique_ptr<TKelDovrImporter> importer;
  if (deals)
    importer = std::make_unique<TKelZebNegdealsImporter>(table);
  else
    importer = std::make_unique<TKelZebOrdersImporter>(table);
  try {
    const bool ok = importer->LoadFromText(nullptr, text, QStringLiteral("Packet"), nullptr);
    if (ok != importer->ErrorText().isEmpty())
      std::fprintf(stderr, "the outcome and its reason disagree\n"), std::abort();
    if (!ok && table->RecordCount() != 0)
      std::fprintf(stderr, "a refused file left rows behind\n"), std::abort();
    if (prompts.Prompts().size() != (ok ? 0 : 1))
      std::fprintf(stderr, "the user was told %d times\n", int(prompts.Prompts().size())), std::abort();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the importer threw: %s\n", e.what());
    std::abort();
  }
  return 0;
}
