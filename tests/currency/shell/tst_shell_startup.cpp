#include "cuCalculatorDialogs.h"
#include "cuLoader.h"
#include "cuMainForm.h"
#include "cuPositionsModule.h"
#include "cuReports.h"
#include "krAdministrationModule.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krFormLoader.h"
#include "krFrameworkServices.h"
#include "krLiquidationNettingDialog.h"
#include "krMMStatsModule.h"
#include "krSettings.h"
#include "krTestPrint.h"
#include "krTestScopes.h"
#include "krTransValidator.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

class ShellStartup : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    static QTemporaryDir dir;
    qputenv(kSettingsDirEnv, dir.path().toUtf8());
  }
  void SetUp() override
  {
    fSaved = {InterfaceID, SoftwareID, RiskIfaceID, SupportedMarketTypes};
    SetDialogService(&fPrompts);
    cuLoader::StartPermission = {};
    cuLoader::MainFormFactory = {};
  }
  void TearDown() override
  {
    for (const QString& cls : fUnregister)
      TClassRegistry::Instance().Unregister(cls);
    delete fmMain;
    // A start's resources module outlives its window; the next test's start makes its own.
    delete mdlBaseResources;
    cuLoader::StartPermission = {};
    cuLoader::MainFormFactory = {};
    SetDialogService(nullptr);
    InterfaceID = fSaved.InterfaceID;
    SoftwareID = fSaved.SoftwareID;
    RiskIfaceID = fSaved.RiskIfaceID;
    SupportedMarketTypes = fSaved.MarketTypes;
  }
  static bool Start(const char* iface, const char* title = "Vexal Trade Currency", const char* roles = "")
  {
    return VexalInitialize(0, title, iface, "help.chm", roles);
  }
  static void Refuse()
  {
    cuLoader::StartPermission = [](quintptr) { return false; };
  }

  TScriptedDialogService fPrompts;
  QStringList fUnregister;  // classes a test registered
  // Globals the tests set, put back so that a failed test leaves them as they were.
  struct
  {
    QString InterfaceID, SoftwareID, RiskIfaceID;
    quint16 MarketTypes = 0;
  } fSaved;
};

struct TIdCase
{
  const char* name;
  const char* iface;
  const char* title;
  const char* softwareId;  // expected; "keep" = left as it was
  const char* riskIfaceId;
  quint16 marketTypes;
};

// Guards the software-id table, the risk interface id and the market type:
// exact, case-sensitive matches only, "Trov" case-sensitive, the market type
// by the last character alone.
TEST_F(ShellStartup, SoftwareIdRiskIfaceAndMarketTypes)
{
  const TIdCase cases[] = {
      {"trading", "IFC_TradeXX", "Vexal Trade Currency", "01", "IFC_TradeXXR", 0x8},
      {"trading Trov", "IFC_TradeXX", "Vexal Trov Currency", "11", "IFC_TradeXXR", 0x8},
      {"trading lower-case trov", "IFC_TradeXX", "Vexal trov", "01", "IFC_TradeXXR", 0x8},
      {"analytic", "IFC_Analytic", "Vexal", "02", "IFC_TradeXXR", 0x8},
      {"analytic Trov", "IFC_Analytic", "Trov", "12", "IFC_TradeXXR", 0x8},
      {"risk", "IFC_TradeXXR", "Vexal Trade Currency", "03", "keep", 0x200},
      {"risk Trov", "IFC_TradeXXR", "xTrovx", "13", "keep", 0x200},
      {"other case", "ifc_tradexx", "Vexal", "keep", "IFC_TradeXXR", 0x8},
      {"other case ending R", "IFC_TRADEXXR", "Vexal", "keep", "IFC_TradeXXR", 0x200},
      {"lower-case r", "IFC_TradeXXr", "Vexal", "keep", "IFC_TradeXXR", 0x8},
      {"unknown", "IFC_Other", "Trov", "keep", "IFC_TradeXXR", 0x8},
  };
  for (const TIdCase& c : cases) {
    SCOPED_TRACE(c.name);
    SoftwareID = QStringLiteral("keep");
    RiskIfaceID = QStringLiteral("keep");
    SupportedMarketTypes = 0;
    Refuse();
    EXPECT_FALSE(Start(c.iface, c.title));
    EXPECT_EQ(InterfaceID, QString::fromLatin1(c.iface));
    EXPECT_EQ(SoftwareID, QString::fromLatin1(c.softwareId));
    EXPECT_EQ(RiskIfaceID, QString::fromLatin1(c.riskIfaceId));
    EXPECT_EQ(SupportedMarketTypes, c.marketTypes);
  }
}

// Guards the refusal: no resources module and no window (an earlier package of this process left none either),
// and the layer options as they were, yet the framework configuration is already in place.
TEST_F(ShellStartup, RefusedStartLeavesConfigurationWithoutWindow)
{
  Refuse();
  ASSERT_EQ(fmMain, nullptr);
  ASSERT_EQ(mdlBaseResources, nullptr);
  const TLayerOptions before = TDovrManager::LayerOptions();
  ASSERT_FALSE(Start("IFC_TradeXX", "Vexal", "Trader,Admin"));
  EXPECT_EQ(fmMain, nullptr);
  EXPECT_EQ(mdlBaseResources, nullptr);
  EXPECT_EQ(TDovrManager::LayerOptions().Differences(before), "");
  EXPECT_EQ(AllowedUserRoles, QStringLiteral("Trader,Admin"));
  EXPECT_EQ(InterfaceVersion, 57);
  EXPECT_EQ(PrevRiskIfaceVersion, 56);
  EXPECT_EQ(KnownMarketTypes, 0x208);
  EXPECT_EQ(DefaultCpFirmTypeMask, 129);
  EXPECT_EQ(YRBTradeEngineID, 2);
  EXPECT_EQ(AutoSelectBoards, QStringLiteral("RFSM,CPCL,SDBP,OTCT,OTCF,FIXS"));
  // The terminal's classes are made by name.
  for (const char* cls : {"TdlgTransSetFirmLimitInternal", "TdlgTransSetUserLimit", "TdlgPartners", "TfrmTransElemQtyC",
                          "TfrmTransElemSecC"}) {
    std::unique_ptr<QObject> made(TClassRegistry::Instance().Create(QLatin1String(cls), nullptr));
    ASSERT_NE(made, nullptr) << cls;
    EXPECT_STREQ(made->metaObject()->className(), cls);
  }
  // The dialogs that stay open beside the window: start-up's, the reports unit's, the unsettled trades' and the
  // sponsored-access limits editor.
  const QStringList nonModal = TdlgBaseTransaction::NonModalDialogs();
  for (const char* cls : {"TdlgTransOrder",
                          "TdlgTransOrderSwap",
                          "TdlgTransNegdeal",
                          "TdlgTransNegdealSwap",
                          "TdlgTransNegdealComplex",
                          "TdlgTransNegdealSwapComplex",
                          "TdlgTransNegdealComplexCP",
                          "TdlgTransNegdealSwapComplexCP",
                          "TdlgTransTransfer",
                          "TdlgTransTransferComplex",
                          "TdlgTransRiskTransfer",
                          "TdlgTransWdOrders",
                          "TdlgTransWdNegdeals",
                          "TdlgTransRejectNegdeals",
                          "TdlgDualOrder",
                          "TdlgDualNegdeal",
                          "TdlgDualOrderSwap",
                          "TdlgDualNegdealSwap",
                          "TdlgPlannedOpsEx",
                          "TdlgWdAssetsMultipleCurrs",
                          "TdlgWdAssetsSingleCurr",
                          "TdlgPosByCurr",
                          "TdlgTOMProvision",
                          "TdlgRiskChangeProvision",
                          "TdlgDisplayUTL",
                          "TdlgTransReport",
                          "TdlgTransCancelUsTrade",
                          "TdlgTransEarlySettleUsTrade",
                          "TdlgTransOpenRepoSettleUsTrade",
                          "TdlgTransTransferSettleUsTrade",
                          "TdlgTransSMALimits"}) {
    EXPECT_TRUE(nonModal.contains(QLatin1String(cls))) << cls << " is not registered as non-modal";
  }
}

// Guards the validators and switches of start-up: orders and negotiated deals
// (operator forms included) check quantity and value, transfers value only;
// a refused warning refuses the transaction. The switches are the window's
// layer options (the central counterparty's too), and go with it.
TEST_F(ShellStartup, ValidationOfStartUpRefusesBrokenLimits)
{
  const TLayerOptions before = TDovrManager::LayerOptions();
  ASSERT_TRUE(Start("IFC_TradeXX"));
  EXPECT_EQ(TDovrManager::LayerOptions().CentralCounterpartyFirmID, QStringLiteral("WPL000100000"));
  EXPECT_EQ(TDovrManager::LayerOptions().CentralCounterpartyAccount, QStringLiteral("WPL000199999"));

  TValidationManager vm;
  // PRICE 100 x QUANTITY 5 (no market: lot 1) = VALUE 500 breaks MAX 100; QUANTITY 5 is outside 10..20.
  vm.AddCondition({QString(), QStringLiteral("VALUE"), QStringLiteral("MAX"), TFixed::FromDouble(100), TFixed()});
  vm.AddCondition(
      {QString(), QStringLiteral("QTY"), QStringLiteral("RANGE"), TFixed::FromDouble(10), TFixed::FromDouble(20)});
  QStringList broken;
  int answer = mrYes;
  vm.OnParameterValidationWarning = [&](TValidationManager*, TValidationWarningInfo& info) {
    broken << info.ParamName;
    return answer;
  };
  const struct
  {
    const char* Transaction;
    QStringList Broken;
  } cases[] = {
      {"OPR_ORDER", {"QTY", "VALUE"}},        {"OPR_ORDER_SWAP", {"QTY", "VALUE"}}, {"OPR_NEGDEAL", {"QTY", "VALUE"}},
      {"OPR_NEGDEAL_SWAP", {"QTY", "VALUE"}}, {"OPR_COMPLEX_TRANSFER", {"VALUE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Transaction);
    TKelParams p;
    p.Put(QStringLiteral("PRICE"), 100);
    p.Put(QStringLiteral("QUANTITY"), 5);
    broken.clear();
    answer = mrYes;
    EXPECT_EQ(vm.Validate(QLatin1String(c.Transaction), p, vmdDialog), kValidationAccepted);
    broken.sort();
    EXPECT_EQ(broken, c.Broken);
    answer = mrNo;
    EXPECT_EQ(vm.Validate(QLatin1String(c.Transaction), p, vmdDialog), mrNo);
  }
  delete fmMain;
  EXPECT_EQ(TDovrManager::LayerOptions().Differences(before), "");
}

// Guards the non-modal registry of start-up: a dialog it names opens without
// blocking and stays open; a modal run is closed and counted, so the test
// never hangs.
TEST_F(ShellStartup, RegisteredDialogOpensNonModally)
{
  ASSERT_TRUE(Start("IFC_TradeXX"));
  // The package registers the dialog itself: the test takes out only what it added.
  TScopedClassRegistration<TdlgDisplayUTL> registered;
  int modalRuns = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      ++modalRuns;
      w->close();
    }
  });
  closer.start(50);
  EXPECT_TRUE(fmMain->ShowDialog(QStringLiteral("TdlgDisplayUTL"), TKelParams(), dmView));
  closer.stop();
  EXPECT_EQ(modalRuns, 0);
  auto* dialog = fmMain->findChild<TdlgDisplayUTL*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
}

// Guards the option word of each interface and what form creation hands out:
// the modules in their variables (the reports module of the package's class).
TEST_F(ShellStartup, OptionWordAndModulesOfFormCreation)
{
  struct
  {
    const char* iface;
    quint16 options;
  } cases[] = {{"IFC_TradeXX", 0x098D}, {"IFC_TradeXXR", 0x016F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iface);
    ASSERT_TRUE(Start(c.iface));
    ASSERT_NE(fmMain, nullptr);
    EXPECT_EQ(fmMain->Options(), c.options);
    EXPECT_EQ(TfmMain::MainForm(), fmMain);
    EXPECT_EQ(mdlPositions->parent(), fmMain);
    ASSERT_NE(mdlReports, nullptr);
    EXPECT_STREQ(mdlReports->metaObject()->className(), "TmdlReportsCur");
    EXPECT_NE(mdlAdministration->FindAction(QStringLiteral("AdminBankAccSusp")), nullptr);
    ASSERT_NE(mdlMMStats, nullptr);
    EXPECT_EQ(mdlMMStats->SignalPosition(), 110);
    EXPECT_EQ(mdlMMStats->Browsers().size(), 2);
    EXPECT_NE(mdlMMStats->ContextActions(), nullptr);
    EXPECT_EQ(fmMain->TrdAccOrderTypes(), QStringLiteral("BSW"));
    EXPECT_EQ(fmMain->windowTitle().left(20), QStringLiteral("Vexal Trade Currency"));
    delete fmMain;
    EXPECT_EQ(mdlReports, nullptr);
    EXPECT_EQ(mdlMMStats, nullptr);
  }
}

// Guards the colour defaults: the turbo-mode background is set without
// becoming a specified colour, and "Negative" specifies only the text colour.
TEST_F(ShellStartup, ColourDefaultsKeepSpecifiedFlags)
{
  ASSERT_TRUE(Start("IFC_TradeXX"));
  auto* book = FindComponent<TKelBrowseAction>(fmMain, QStringLiteral("Orderbook"));
  ASSERT_NE(book, nullptr);
  const TColorItem* turbo = book->Colors().Find(QStringLiteral("TurboMode"));
  ASSERT_NE(turbo, nullptr);
  EXPECT_EQ(turbo->Color, clWindow);
  EXPECT_FALSE(turbo->ColorSpecified);
  EXPECT_FALSE(turbo->FontColorSpecified);

  auto* positions = FindComponent<TKelBrowseAction>(fmMain, QStringLiteral("FirmRmHold"));
  ASSERT_NE(positions, nullptr);
  const TColorItem* negative = positions->Colors().Find(QStringLiteral("Negative"));
  ASSERT_NE(negative, nullptr);
  EXPECT_EQ(negative->FontColor, 0x00052BFFu);
  EXPECT_TRUE(negative->FontColorSpecified);
  EXPECT_FALSE(negative->ColorSpecified);
  // The pairs view's form gives both colours as the default; the text colour is then set over it.
  const TColorItem* pairs =
      FindComponent<TKelBrowseAction>(fmMain, QStringLiteral("FirmRmHoldDetl"))->Colors().Find("Negative");
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(pairs->Caption, QStringLiteral("Negative values"));
  EXPECT_EQ(pairs->Color, clDefault);
  EXPECT_TRUE(pairs->ColorSpecified);
  EXPECT_EQ(pairs->FontColor, 0x00052BFFu);

  const TColorItem* down = FindComponent<TKelBrowseAction>(fmMain, QStringLiteral("Indexes"))->Colors().Find("Down");
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->Color, 0x00052BFFu);
  EXPECT_EQ(down->FontColor, clWhite);
  EXPECT_TRUE(down->ColorSpecified && down->FontColorSpecified);
}

// Guards destruction: every calculator is freed exactly once, and a store
// reset's DeleteCalculators before it leaves nothing to free twice.
TEST_F(ShellStartup, DestructionFreesEachCalculatorOnce)
{
  ASSERT_TRUE(Start("IFC_TradeXX"));
  int freed[3] = {0, 0, 0};
  ASSERT_NE(fmMain->Calculators(), nullptr);
  for (int& f : freed) {
    auto* calc = new QObject;
    QObject::connect(calc, &QObject::destroyed, [&f] { ++f; });
    fmMain->Calculators()->append(calc);
  }
  fmMain->DeleteCalculators();
  auto* late = new QObject;
  int lateFreed = 0;
  QObject::connect(late, &QObject::destroyed, [&lateFreed] { ++lateFreed; });
  fmMain->Calculators()->append(late);
  delete fmMain;
  for (int f : freed) {
    EXPECT_EQ(f, 1);
  }
  EXPECT_EQ(lateFreed, 1);
}

// Guards the C entry point: an exception while the main window is made is
// reported and answered False instead of crossing it.
TEST_F(ShellStartup, FailureWhileCreatingWindowAnswersFalse)
{
  cuLoader::MainFormFactory = []() -> TfmMain* { throw std::runtime_error("module form is broken"); };
  bool result = true;
  EXPECT_NO_THROW(result = Start("IFC_TradeXX"));
  EXPECT_FALSE(result);
  EXPECT_EQ(fmMain, nullptr);
  EXPECT_EQ(mdlBaseResources, nullptr);
  ASSERT_EQ(fPrompts.Prompts().size(), 1);
  EXPECT_TRUE(fPrompts.Prompts()[0].Text.contains(QStringLiteral("module form is broken")));
}

// Guards the catalogue: every form resource of the package loads, each
// handler and "module.action" reference resolves. A plug-in an earlier test
// ran in this process leaves its library, and so its form, loaded after its
// module's class is gone: the plug-in's own suite checks that form.
TEST(ShellForms, AllFormResourcesLoad)
{
  QStringList errors = CheckAllFormResources();
  for (const auto& [package, form] :
       {std::pair{":/krRFS", ":/forms/mdlRFS.xml:"}, std::pair{":/krAlgo", ":/forms/mdlAlgo.xml:"}})
    if (QDir(QLatin1String(package)).exists())
      errors.removeIf([form = QLatin1String(form)](const QString& e) { return e.startsWith(form); });
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
