#include <QApplication>
#include <gtest/gtest.h>

#ifdef KR_TEST_FRAMEWORK_STATE
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseDialog.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krCheck.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDialogShow.h"
#include "krDovrManager.h"
#include "krFrameworkServices.h"
#include "krTestPrint.h"
#include "krTranslateConst.h"

#include <QSet>

#include <utility>

namespace {

// Fails a test that leaves the framework's process-wide state other than it
// found it: a dialog service, browse opener, plug-in manager class or main
// window installed by the test and left behind (after a failed assertion,
// say) dangles into the tests that follow (a plug-in manager class, once the
// package's start set it); layer options it changed and did not put back
// steer the tests after it; a registration the test took out
// (a class, a browse child, a non-modal dialog, a translatable constant it did not add) breaks the
// tests after it. The services are put back, so one test's leftovers fail
// that test only. What a first start of a package adds stays: its
// registrations are the process's.
class TFrameworkStateCheck : public ::testing::EmptyTestEventListener
{
  struct TRegistries
  {
    QSet<QString> Classes, Children, NonModal, Consts;
  };
  static TRegistries Registries()
  {
    const QStringList classes = TClassRegistry::Instance().Names();
    const QStringList children = TfrBaseBrowse::Children().Codes();
    const QStringList nonModal = TdlgBaseTransaction::NonModalDialogs();
    const QStringList consts = TConsts::Instance().Keys();
    return {QSet<QString>(classes.begin(), classes.end()), QSet<QString>(children.begin(), children.end()),
            QSet<QString>(nonModal.begin(), nonModal.end()), QSet<QString>(consts.begin(), consts.end())};
  }
  static QString Missing(const QSet<QString>& before, const QSet<QString>& now)
  {
    QStringList out = QSet<QString>(before).subtract(now).values();
    out.sort();
    return out.join(QLatin1Char(' '));
  }
  void OnTestStart(const ::testing::TestInfo&) override
  {
    fService = &DialogService();
    fMain = TfmBaseMain::MainForm();
    fOpener = TKelActionEnvironment::BrowseOpener();
    fPluginManagerClass = PluginManagerClass;
    fRegistries = Registries();
    fOptions = TDovrManager::LayerOptions();
    fModalHooks = {bool(OnShowDialogModal), bool(TdlgBase::OnExecModal)};
  }
  void OnTestEnd(const ::testing::TestInfo&) override
  {
    IDialogService* service = &DialogService();
    EXPECT_EQ(service, fService) << "the test left another dialog service installed";
    if (service != fService) {
      SetDialogService(nullptr);
      if (&DialogService() != fService)
        SetDialogService(fService);
    }
    EXPECT_EQ(TfmBaseMain::MainForm(), fMain) << "the test left another main window current";
    EXPECT_EQ(TKelActionEnvironment::BrowseOpener(), fOpener) << "the test left another browse opener installed";
    TKelActionEnvironment::SetBrowseOpener(fOpener);
    // The package's first start hands its class over for the process; a test's own class must not stay.
    if (fPluginManagerClass) {
      EXPECT_EQ(PluginManagerClass, fPluginManagerClass) << "the test left another plug-in manager class";
      PluginManagerClass = fPluginManagerClass;
    }
    EXPECT_EQ(TDovrManager::LayerOptions().Differences(fOptions), "") << "layer options the test left changed";
    TDovrManager::SetLayerOptions(fOptions);
    // A test's hook that answers modal dialogs captures the test's own variables: it must not answer the next's.
    if (!fModalHooks.first) {
      EXPECT_FALSE(OnShowDialogModal) << "the test left a modal-dialog hook installed";
      OnShowDialogModal = nullptr;
    }
    if (!fModalHooks.second) {
      EXPECT_FALSE(TdlgBase::OnExecModal) << "the test left a dialog's modal hook installed";
      TdlgBase::OnExecModal = nullptr;
    }
    const TRegistries now = Registries();
    EXPECT_EQ(Missing(fRegistries.Classes, now.Classes), "") << "classes the test unregistered";
    EXPECT_EQ(Missing(fRegistries.Children, now.Children), "") << "browse children it unregistered";
    EXPECT_EQ(Missing(fRegistries.NonModal, now.NonModal), "") << "non-modal dialogs it unregistered";
    EXPECT_EQ(Missing(fRegistries.Consts, now.Consts), "") << "translatable constants it dropped";
  }
  IDialogService* fService = nullptr;
  TfmBaseMain* fMain = nullptr;
  IKelBrowseOpener* fOpener = nullptr;
  const QMetaObject* fPluginManagerClass = nullptr;
  TRegistries fRegistries;
  TLayerOptions fOptions;
  std::pair<bool, bool> fModalHooks;
};

}  // namespace
#endif

// Every suite runs inside one QApplication on the offscreen platform, so
// widget tests need no display.
int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
#ifdef KR_TEST_FRAMEWORK_STATE
  ::testing::UnitTest::GetInstance()->listeners().Append(new TFrameworkStateCheck);
  // A wiring mistake the product only logs (an action name no form declares) fails the test that ran into it.
  SetCheckFailureHook(
      [](const char* file, int line, const QString& what) { ADD_FAILURE_AT(file, line) << what.toStdString(); });
#endif
  return RUN_ALL_TESTS();
}
