#include <QApplication>
#include <gtest/gtest.h>

#ifdef KR_TEST_FRAMEWORK_STATE
#include "krBaseMainForm.h"
#include "krDialogService.h"

namespace {

// Fails a test that leaves the framework's process-wide state other than it
// found it: a dialog service or main window installed by the test and left
// behind (after a failed assertion, say) dangles into the tests that follow.
// The state is put back, so one test's leftovers fail that test only.
class TFrameworkStateCheck : public ::testing::EmptyTestEventListener
{
  void OnTestStart(const ::testing::TestInfo&) override
  {
    fService = &DialogService();
    fMain = TfmBaseMain::MainForm();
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
  }
  IDialogService* fService = nullptr;
  TfmBaseMain* fMain = nullptr;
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
#endif
  return RUN_ALL_TESTS();
}
