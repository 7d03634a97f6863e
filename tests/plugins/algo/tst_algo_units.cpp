#include "krAlgoActionNames.h"
#include "krAlgoFormat.h"
#include "krAlgoModule.h"
#include "krAlgoOrderDialog.h"
#include "krAlgoOrderItersBrowseFrame.h"
#include "krRenderers.h"
#include "krTestPaths.h"
#include "krTestPrint.h"
#include "qwData.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

// Guards a name the module's code looks up (and skips when no action answers) that its form does not declare.
TEST(AlgoUnits, EveryActionNameTheCodeLooksUpIsDeclared)
{
  TmdlAlgo module;
  for (const TActionNameRow& row : AlgoAction::All) {
    EXPECT_EQ(module.objectName(), row.Form);
    EXPECT_NE(module.LookupAction(QLatin1String(row.Name)), nullptr) << row.Name;
  }
}

// Guards: an edit reopening a market or shifted packet with its old limit price, or a limit packet with a stale
// shift.
TEST(AlgoUnits, EditPrepareDropsWhatThePacketDoesNotUse)
{
  const struct
  {
    const char* In;
    bool KeepsLimit, KeepsShift;
  } cases[] = {
      {"MKTLIMIT=L;PRICESHIFTENTRYTYPE= ;PRICELIMIT=91.5;PRICESHIFT=0", true, false},
      {"MKTLIMIT=M;PRICESHIFTENTRYTYPE= ;PRICELIMIT=91.5;PRICESHIFT=0", false, false},
      {"MKTLIMIT=L;PRICESHIFTENTRYTYPE=A;PRICELIMIT=91.5;PRICESHIFT=0.01", false, true},
      {"MKTLIMIT=L;PRICESHIFTENTRYTYPE=P;PRICELIMIT=91.5;PRICESHIFT=0.5", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    TKelParams p = StrToKelParams(QLatin1String(c.In));
    if (p.Find(QStringLiteral("PRICESHIFTENTRYTYPE"))->Value().toString().isEmpty())
      p.Put(QStringLiteral("PRICESHIFTENTRYTYPE"), QStringLiteral(" "));
    TmdlAlgo::PrepareEditParams(p);
    EXPECT_EQ(p.Exists(QStringLiteral("PRICELIMIT")), c.KeepsLimit);
    EXPECT_EQ(p.Exists(QStringLiteral("PRICESHIFT")), c.KeepsShift);
  }
}

// Guards: the iterations window opened without a packet showing some packet's rows, or a chosen packet's number
// thrown away.
TEST(AlgoUnits, ItersPrepareOpensEmptyWithoutAPacket)
{
  TKelParams unresolved;
  unresolved.Put(QStringLiteral("ALGOORDERNO"), QStringLiteral("%ALGOORDERNO"));
  TmdlAlgo::PrepareItersParams(unresolved);
  ASSERT_EQ(unresolved.Count(), 1);
  EXPECT_EQ(unresolved.Get(QStringLiteral("ALGOORDERNO")).toLongLong(), -1);
  EXPECT_EQ(unresolved[0].Options() & 0x40, 0x40u);
  TKelParams chosen;
  chosen.Put(QStringLiteral("ALGOORDERNO"), 7);
  TmdlAlgo::PrepareItersParams(chosen);
  EXPECT_EQ(chosen.Get(QStringLiteral("ALGOORDERNO")).toLongLong(), 7);
}

// Guards: a swap opened in the spot dialog or an unknown instrument opened at all.
TEST(AlgoUnits, DialogClassByInstrumentType)
{
  EXPECT_EQ(TmdlAlgo::GetTwapDialogClass(QStringLiteral("?")), QString());
  EXPECT_EQ(TmdlAlgo::GetTwapDialogClass(QStringLiteral("W")), QStringLiteral("TdlgTransAlgoOrderSwap"));
  for (const char* t : {"C", "M", ""}) {
    EXPECT_EQ(TmdlAlgo::GetTwapDialogClass(QLatin1String(t)), QStringLiteral("TdlgTransAlgoOrder")) << t;
  }
}

// Guards: the forced confirmation showing the service's prefixes, or eating text that only contains them.
TEST(AlgoUnits, ErrorPrefixesAreStrippedRepeatedly)
{
  const struct
  {
    const char* In;
    const char* Out;
  } cases[] = {
      {"ERROR: Only 5 children fit", "Only 5 children fit"},
      {"  error:  ERROR: below one lot ", "below one lot"},
      {"ОШИБКА: ERROR: ниже лота", "ниже лота"},
      {"The ERROR: stays inside", "The ERROR: stays inside"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TdlgTransAlgoOrder::StripErrorPrefixes(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
  }
}

// Guards: a packet or iteration status drawn with the wrong image, or the renderers missing from the registry the
// grid columns name.
TEST(AlgoUnits, StatusRenderersByName)
{
  TKelStore store(QStringLiteral("T"));
  TKelTable* t = store.CreateTable(
      QStringLiteral("S"),
      {TKelColumnDef(QStringLiteral("ID"), dtInteger), TKelColumnDef(QStringLiteral("STATUS"), dtString, 1)},
      {QStringLiteral("ID")});
  const TKelColumn* status = t->FindColumn(QStringLiteral("STATUS"));
  auto packet = std::dynamic_pointer_cast<TAlgoStatusRenderer>(FindKelInterface(QStringLiteral("AlgoOrderStatus")));
  auto iter = std::dynamic_pointer_cast<TAlgoStatusRenderer>(FindKelInterface(QStringLiteral("AlgoIterationStatus")));
  ASSERT_NE(packet, nullptr);
  ASSERT_NE(iter, nullptr);
  const struct
  {
    const char* Status;
    int Packet, Iter;
  } cases[] = {{"I", 5, TAlgoStatusRenderer::OrderStatusImage(QStringLiteral("I"))},
               {"L", 26, 26},
               {"P", TAlgoStatusRenderer::OrderStatusImage(QStringLiteral("P")), 5},
               {"O", TAlgoStatusRenderer::OrderStatusImage(QStringLiteral("O")),
                TAlgoStatusRenderer::OrderStatusImage(QStringLiteral("O"))},
               {"W", TAlgoStatusRenderer::OrderStatusImage(QStringLiteral("W")),
                TAlgoStatusRenderer::OrderStatusImage(QStringLiteral("W"))}};
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    const TKelRecord row = t->Record(t->ApplyRow({++id, QLatin1String(c.Status)}));
    EXPECT_EQ(packet->GetImageIndex(status, row), c.Packet);
    EXPECT_EQ(iter->GetImageIndex(status, row), c.Iter);
  }
  EXPECT_NE(TAlgoStatusRenderer::OrderStatusImage(QStringLiteral("O")), -1);
}

// Guards: the package reaching into the terminal: it may name its frames, groups, interface and validation
// names, never include a terminal header nor link the terminal's library.
TEST(AlgoUnits, PackageNeedsNoTerminalLibrary)
{
  QDirIterator it(krtest::SourcePath("/plugins/algo"),
                  {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("CMakeLists.txt")}, QDir::Files,
                  QDirIterator::Subdirectories);
  const QRegularExpression terminal(QStringLiteral("#include \"cu|krCurrency|#include \"krUTL"));
  int files = 0;
  while (it.hasNext()) {
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(terminal.match(text).hasMatch()) << f.fileName().toStdString();
    ++files;
  }
  EXPECT_GT(files, 5);
  QFile lib(krtest::PathText("krAlgo"));
  ASSERT_TRUE(lib.open(QIODevice::ReadOnly));
  EXPECT_FALSE(lib.readAll().contains("libkrCurrency"));
}
