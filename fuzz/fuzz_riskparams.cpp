// The risk-parameter file (the provision calculator's CSV, read by the
// framework's importer into SYS_CUSTOMRISKPARAMS): whatever the bytes, the
// load either takes every row or refuses with a reason, tells the user once
// and leaves the table empty.

#include "krDialogService.h"
#include "krDovrImporter.h"
#include "qwConsts.h"
#include "qwData.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static TScriptedDialogService prompts;
  static bool ready = [] {
    SetDialogService(&prompts);
    return true;
  }();
  (void)ready;
  prompts.Clear();
  TKelStore store;
  // The table as the configuration makes it: ASSET (Char 12, key), DISCOUNT1..3 (Fixed 6.3).
  TKelTable* table = store.CreateTable(
      QStringLiteral("SYS_CUSTOMRISKPARAMS"),
      {TKelColumnDef(QStringLiteral("ASSET"), dtString, 12), TKelColumnDef(QStringLiteral("DISCOUNT1"), dtFixed, 6),
       TKelColumnDef(QStringLiteral("DISCOUNT2"), dtFixed, 6), TKelColumnDef(QStringLiteral("DISCOUNT3"), dtFixed, 6)},
      {QStringLiteral("ASSET")});
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  TKelDovrImporter importer(table);
  try {
    const bool ok = importer.LoadFromText(nullptr, text, QStringLiteral("Risk-parameters"), nullptr);
    if (ok != importer.ErrorText().isEmpty())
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
