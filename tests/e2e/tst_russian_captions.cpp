// Every dialog and input frame the terminal registers, opened in Russian on the
// demo market: no caption, button, group or title is left in English.

#include "cuBrowseOrderbookCXFrame.h"
#include "cuSettings.h"
#include "cuTurboOrderFrame.h"
#include "krBaseMainForm.h"
#include "krBaseTransElem.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDialogShow.h"
#include "krEnglishCaptions.h"
#include "krLoginDialog.h"
#include "krPropertySheet.h"
#include "krScreenshot.h"
#include "krSetupDialog.h"
#include "krTestPackage.h"
#include "krTranslateClasses.h"
#include "krTranslator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Answers every prompt a dialog raises while it opens (none should).
class TAnswering : public IDialogService
{
public:
  int MessageDlg(QWidget*, const QString&, int, const QList<int>& buttons, int, const QString&) override
  {
    return buttons.contains(mrCancel) ? mrCancel : buttons.value(0, mrOk);
  }
  int TaskDialog(const TTaskDialogRequest&) override { return mrCancel; }
};

}  // namespace

// Guards against captions left in English with Russian chosen: every
// registered dialog (opened as the main window opens it, for the trader and
// for the exchange administrator) and every registered input frame.
TEST(RussianCaptions, EveryDialogAndFrameIsInRussian)
{
  QTemporaryDir dir;
  QFile config(dir.filePath(QStringLiteral("config.xml")));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><options><Language>Russian</Language></options></config>\n");
  config.close();
  TAnswering prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore()
    {
      SetDialogService(nullptr);
      FreeSettings();
    }
  } restore;
  FreeSettings();

  QStringList faults;
  QSet<QString> framesSeen;
  for (const char* user : {"ALPHA_TR1", "ADMIN"}) {
    FreeSettings();
    TTestPackage app(dir.path());
    ASSERT_TRUE(app.Started());
    ASSERT_EQ(Translator().Language(), QStringLiteral("Russian"));
    TfmBaseMain* main = app.Main();
    {
      TdlgLogin login(main);
      faults << EnglishCaptions(&login, QStringLiteral("TdlgLogin"));
      if (auto* status = main->findChild<QLabel*>(QStringLiteral("StatusText")); status && status->text().size())
        if (!EnglishWords(status->text()).isEmpty())
          faults << QStringLiteral("status bar: \"%1\"").arg(status->text());
    }
    ASSERT_TRUE(app.Login(QLatin1String(user)));
    // A modal dialog is looked at once and closed from its own loop; a busy one (waiting for its rows) refuses to
    // close, so it is asked again until it goes.
    QString current;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!d)
        return;
      if (!d->property("captionsChecked").toBool()) {
        d->setProperty("captionsChecked", true);
        faults << EnglishCaptions(d, current);
        for (auto* f : d->findChildren<TfrmBaseTransElem*>())
          framesSeen.insert(QString::fromLatin1(f->metaObject()->className()));
      }
      d->reject();
    });
    closer.start();
    QStringList names = TClassRegistry::Instance().Names();
    names.sort();
    for (const QString& name : names) {
      TMetaClass* meta = TClassRegistry::Instance().Find(name);
      if (!meta || !meta->MetaObject()->inherits(&QDialog::staticMetaObject) || !meta->Available(main->DovrManager()))
        continue;
      current = QStringLiteral("%1 (%2)").arg(name, QLatin1String(user));
      const QList<TdlgBaseTransaction*> before = TdlgBaseTransaction::OpenDialogs();
      try {
        main->ShowDialog(name, TKelParams(), dmNew);
      } catch (const std::exception&) {
        continue;  // a dialog this user cannot open (its store or table is missing)
      }
      app.Settle(5000);
      for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs()) {
        if (before.contains(d) || !d->isVisible())
          continue;
        faults << EnglishCaptions(d, current);
        for (auto* f : d->findChildren<TfrmBaseTransElem*>())
          framesSeen.insert(QString::fromLatin1(f->metaObject()->className()));
        d->close();
      }
      QApplication::processEvents();
    }
    closer.stop();
  }
  // Frames no dialog showed, on their own as a dialog localizes them.
  QStringList names = TClassRegistry::Instance().Names();
  names.sort();
  for (const QString& name : names) {
    TMetaClass* meta = TClassRegistry::Instance().Find(name);
    if (!meta || !meta->MetaObject()->inherits(&TfrmBaseTransElem::staticMetaObject) || framesSeen.contains(name))
      continue;
    std::unique_ptr<QObject> o(meta->Create(nullptr));
    auto* frame = qobject_cast<TfrmBaseTransElem*>(o.get());
    if (!frame)
      continue;
    TranslateClassSections(frame);
    frame->setWindowTitle(QString());
    faults << EnglishCaptions(frame, name);
  }
  // Data, not captions: the report dialog's header shows the user's firm by its name in the market's FIRMS table.
  const QStringList firmNames{QStringLiteral("\"Alpha Bank\""), QStringLiteral("\"Exchange\"")};
  faults.removeIf([&](const QString& f) {
    return f.startsWith(QLatin1String("TdlgTransReport ")) &&
           std::any_of(firmNames.begin(), firmNames.end(), [&](const QString& n) { return f.endsWith(n); });
  });
  faults.removeDuplicates();
  EXPECT_EQ(faults.join(QLatin1Char('\n')).toStdString(), "");
}

// Guards the windows a trader opens beside the registered dialogs, with Russian chosen: the options dialog, the
// order book with its one-click strip and its set-up sheet; no caption, hint-free text, list or tab item, header
// or placeholder is left in English.
TEST(RussianCaptions, OptionsBookStripAndSheetAreInRussian)
{
  QTemporaryDir dir;
  QFile config(dir.filePath(QStringLiteral("config.xml")));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><options><Language>Russian</Language></options></config>\n");
  config.close();
  TAnswering prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore()
    {
      OnShowDialogModal = nullptr;
      SetDialogService(nullptr);
      FreeSettings();
    }
  } restore;
  FreeSettings();
  TTestPackage app(dir.path());
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  QStringList faults;

  // The options dialog, every page.
  bool shown = false;
  OnShowDialogModal = [&](QDialog* d) {
    shown = true;
    auto* pages = d->findChild<QTabWidget*>(QStringLiteral("Pages"));
    for (int i = 0; pages && i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      faults << EnglishTexts(d, QStringLiteral("options"));
      faults << EnglishTexts(pages->widget(i), QStringLiteral("options page"));
    }
    SaveScreenshot(d, QStringLiteral("options-ru"));
    return int(QDialog::Rejected);
  };
  ShowOptionsDialog(main);
  OnShowDialogModal = nullptr;
  EXPECT_TRUE(shown);

  // The order book of a security, its strip and its property sheet.
  TKelContextAction* secs = main->FindAction(QStringLiteral("Secs"));
  ASSERT_NE(secs, nullptr);
  TfrBaseBrowse* secsBrowse = app.Open(secs);
  ASSERT_NE(secsBrowse, nullptr);
  const TKelRecord row = secsBrowse->Table()->FindKey({QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM")});
  ASSERT_TRUE(row.IsValid());
  ASSERT_TRUE(secsBrowse->SetFocusedHandle(row.Handle()));
  TKelContextAction* bookAction = main->FindAction(QStringLiteral("Orderbook"));
  ASSERT_NE(bookAction, nullptr);
  bookAction->ExecuteAction(secsBrowse);
  app.Settle(5000);
  auto* book = qobject_cast<TfrBrowseOrderbookCX*>(TTestPackage::ActiveBrowse(main));
  ASSERT_NE(book, nullptr);
  ASSERT_NE(book->TurboOrder(), nullptr);
  book->TurboOrder()->VolumeEdit()->setText(QStringLiteral("10"));
  app.Settle(2000);
  faults << EnglishTexts(book->TurboOrder(), QStringLiteral("order book strip"));
  {
    TdlgPropertySheet sheet(book, main);
    sheet.show();
    QApplication::processEvents();
    faults << EnglishTexts(&sheet, QStringLiteral("order book sheet"));
    SaveScreenshot(&sheet, QStringLiteral("orderbook-sheet-ru"));
  }
  faults.removeDuplicates();
  EXPECT_EQ(faults.join(QLatin1Char('\n')).toStdString(), "");
}
