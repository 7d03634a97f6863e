// Every window a role opens in Russian on the demo market: the dialogs and input frames the terminal registers,
// the options, the books with their strips and sheets, the login's refusals, the plug-ins' frames and dialogs; no
// caption, button, group, title, tool tip, placeholder, item or header is left in English.

#include "cuBrowseOrderbookCXFrame.h"
#include "cuSettings.h"
#include "cuSetupDialog.h"
#include "cuTurboOrderFrame.h"
#include "krBaseActions.h"
#include "krBaseMainForm.h"
#include "krBaseTransElem.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDialogShow.h"
#include "krDovrManager.h"
#include "krEnglishCaptions.h"
#include "krLoginDialog.h"
#include "krModules.h"
#include "krPropertySheet.h"
#include "krQorClient.h"
#include "krScreenshot.h"
#include "krSetupDialog.h"
#include "krSignalReminderDialog.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPlugins.h"
#include "krTestPrint.h"
#include "krTestSession.h"
#include "krTranslateClasses.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "qwData.h"
#include "qwParams.h"
#include "tradesim/tsMarket.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Answers every prompt a dialog raises while it opens (none should), and keeps what they said.
class TAnswering : public IDialogService
{
public:
  QStringList Texts;
  int MessageDlg(QWidget*, const QString& text, int, const QList<int>& buttons, int, const QString&) override
  {
    Texts << text;
    return buttons.contains(mrCancel) ? mrCancel : buttons.value(0, mrOk);
  }
  int TaskDialog(const TTaskDialogRequest&) override { return mrCancel; }
};

// The demo market's proper names and own texts: every name and description its tables and its services' tables
// hold (firms, users, securities, boards, accounts), the texts of its enumerations and its users' names, data a
// window shows as the trading system gives them.
QStringList MarketNames()
{
  QStringList out;
  std::function<void(const tradesim::Market&)> add = [&](const tradesim::Market& m) {
    for (const tradesim::UserDesc& u : m.users)
      out << u.name;
    for (const tradesim::Table& t : m.tables)
      for (int f = 0; f < t.desc().fields.size(); ++f)
        if (t.desc().fields[f].name.endsWith(QLatin1String("NAME")) ||
            t.desc().fields[f].name == QLatin1String("DESCRIPTION") ||
            (t.desc().name.startsWith(QLatin1String("ENUM_")) && t.desc().fields[f].name == QLatin1String("TEXT")))
          for (const tradesim::Row& r : t.rows())
            out << r.value(f).toString();
    for (const tradesim::Market& service : m.services)
      add(service);
  };
  add(tradesim::Market::load(krtest::DemoMarketPath()));
  return out;
}

// A named action of the plug-ins' modules (null when none has it).
TKelContextAction* ModuleAction(const QString& name)
{
  for (TmdlBaseActions* m : BroadcastManager().Modules())
    if (TKelContextAction* a = m->LookupAction(name))
      return a;
  return nullptr;
}

// Runs an action as its menu item does and looks at every window it opens: a modal dialog from its own loop, a
// non-modal dialog, an MDI window or a child window; each is closed once looked at. Answers what is in English.
QStringList WalkAction(TTestPackage& app, TKelContextAction* action, IKelContext* source, const QString& where)
{
  QStringList faults;
  TfmBaseMain* main = app.Main();
  if (!action) {
    faults << where + QStringLiteral(": no such action");
    return faults;
  }
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d)
      return;
    if (!d->property("captionsChecked").toBool()) {
      d->setProperty("captionsChecked", true);
      faults << EnglishTexts(d, where);
    }
    d->reject();
  });
  const QList<TdlgBaseTransaction*> dialogsBefore = TdlgBaseTransaction::OpenDialogs();
  const QList<QMdiSubWindow*> windowsBefore = main->MdiArea()->subWindowList();
  closer.start();
  action->ExecuteAction(source);
  app.Settle(5000);
  closer.stop();
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    if (!dialogsBefore.contains(d) && d->isVisible()) {
      faults << EnglishTexts(d, where);
      d->setProperty("walked", true);
    }
  for (QMdiSubWindow* w : main->MdiArea()->subWindowList())
    if (!windowsBefore.contains(w) && w->widget())
      faults << EnglishTexts(w->widget(), where);
  return faults;
}

// Closes what a walk left open: its non-modal dialogs and the MDI windows opened since.
void CloseWalked(TTestPackage& app, const QList<QMdiSubWindow*>& keep)
{
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    if (d->property("walked").toBool())
      d->done(QDialog::Rejected);
  for (QMdiSubWindow* w : app.Main()->MdiArea()->subWindowList())
    if (!keep.contains(w))
      w->close();
  app.Settle(2000);
}

}  // namespace

// Guards against captions left in English with Russian chosen: every
// registered dialog (opened as the main window opens it, for the trader and
// for the exchange administrator) and every registered input frame.
TEST(RussianCaptions, EveryDialogAndFrameIsInRussian)
{
  QTemporaryDir dir;
  // The terminal's own dialogs: the plug-ins stay out (a plug-in folder that does not exist).
  ASSERT_TRUE(krtest::WriteConfig(dir.path(), QString(), QStringLiteral("Russian")));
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
      faults << EnglishTexts(&login, QStringLiteral("TdlgLogin"));
      if (auto* status = main->findChild<QLabel*>(QStringLiteral("StatusText")); status && status->text().size())
        if (!EnglishWords(status->text()).isEmpty())
          faults << QStringLiteral("status bar: \"%1\"").arg(status->text());
    }
    ASSERT_TRUE(app.Login(QLatin1String(user)));
    const TProperNames marketNames(MarketNames());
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
        faults << EnglishTexts(d, current);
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
        faults << EnglishTexts(d, current);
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
    faults << EnglishTexts(frame, name);
  }
  // Data, not captions: the report dialog's header shows the user's firm by its name in the market's FIRMS table.
  const QStringList firmNames{QStringLiteral("\"Alpha Bank\""), QStringLiteral("\"Exchange\"")};
  faults.removeIf([&](const QString& f) {
    return f.startsWith(QLatin1String("TdlgTransReport ")) &&
           std::any_of(firmNames.begin(), firmNames.end(), [&](const QString& n) { return f.endsWith(n); });
  });
  faults.removeDuplicates();
  EXPECT_EQ(faults.join(QLatin1Char('\n')), "");
}

// Guards the windows a trader opens beside the registered dialogs, with Russian chosen: the options dialog with
// its signal reminder, each book (orders, negotiated deals) with its grid, its one-click strip and its set-up
// sheet; no caption, tool tip, list or tab item, header or placeholder is left in English.
TEST(RussianCaptions, OptionsBooksStripsAndSheetsAreInRussian)
{
  QTemporaryDir dir;
  // The terminal's own windows: the plug-ins stay out.
  ASSERT_TRUE(krtest::WriteConfig(dir.path(), QString(), QStringLiteral("Russian")));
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
  const TProperNames marketNames(MarketNames());
  QStringList faults;

  // The options dialog, every page, and the reminder of a signal event that may repeat.
  bool shown = false;
  bool reminded = false;
  OnShowDialogModal = [&](QDialog* d) {
    if (qobject_cast<TdlgSignalReminder*>(d)) {
      reminded = true;
      d->show();
      QApplication::processEvents();
      faults << EnglishTexts(d, QStringLiteral("signal reminder"));
      d->hide();
      return int(QDialog::Rejected);
    }
    shown = true;
    auto* pages = d->findChild<QTabWidget*>(QStringLiteral("Pages"));
    for (int i = 0; pages && i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      faults << EnglishTexts(d, QStringLiteral("options"));
      faults << EnglishTexts(pages->widget(i), QStringLiteral("options page"));
    }
    SaveScreenshot(d, QStringLiteral("options-ru"));
    if (auto* setup = qobject_cast<TdlgSetupCX*>(d); setup && setup->EventCount() > 0) {
      setup->Event(0).SetOptions(1);
      setup->vtEvents->setCurrentItem(setup->vtEvents->topLevelItem(0));
      setup->vtEventsDblClick();
    }
    return int(QDialog::Rejected);
  };
  ShowOptionsDialog(main);
  OnShowDialogModal = nullptr;
  EXPECT_TRUE(shown);
  EXPECT_TRUE(reminded);

  // Each book of a security: its grid, its strip and its property sheet.
  TKelContextAction* secs = main->FindAction(QStringLiteral("Secs"));
  ASSERT_NE(secs, nullptr);
  TfrBaseBrowse* secsBrowse = app.Open(secs);
  ASSERT_NE(secsBrowse, nullptr);
  faults << EnglishTexts(secsBrowse, QStringLiteral("securities"));
  struct TBook
  {
    const char* action;
    const char* board;
    const char* where;
  };
  for (const TBook& b : {TBook{"Orderbook", "XOMB", "order book"}, TBook{"Negdealbook", "CNGD", "negdeal book"},
                         TBook{"NegdealbookAgg", "CNGD", "aggregated negdeal book"}}) {
    const QString where = QLatin1String(b.where);
    const TKelRecord row = secsBrowse->Table()->FindKey({QLatin1String(b.board), QStringLiteral("USD000UTSTOM")});
    ASSERT_TRUE(row.IsValid()) << b.board;
    ASSERT_TRUE(secsBrowse->SetFocusedHandle(row.Handle()));
    TKelContextAction* bookAction = main->FindAction(QLatin1String(b.action));
    ASSERT_NE(bookAction, nullptr) << b.action;
    const QList<QMdiSubWindow*> before = main->MdiArea()->subWindowList();
    bookAction->ExecuteAction(secsBrowse);
    app.Settle(5000);
    TfrBaseBrowse* book = TTestPackage::ActiveBrowse(main);
    ASSERT_TRUE(book && book != secsBrowse) << b.action;
    if (auto* orders = qobject_cast<TfrBrowseOrderbookCX*>(book)) {
      ASSERT_NE(orders->TurboOrder(), nullptr);
      orders->TurboOrder()->VolumeEdit()->setText(QStringLiteral("10"));
      app.Settle(2000);
      faults << EnglishTexts(orders->TurboOrder(), where + QStringLiteral(" strip"));
    }
    faults << EnglishTexts(book, where);
    {
      TdlgPropertySheet sheet(book, main);
      sheet.show();
      QApplication::processEvents();
      auto* pages = sheet.findChild<QTabWidget*>();
      for (int i = 0; pages && i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        faults << EnglishTexts(&sheet, where + QStringLiteral(" sheet"));
      }
      if (qobject_cast<TfrBrowseOrderbookCX*>(book))
        SaveScreenshot(&sheet, QStringLiteral("orderbook-sheet-ru"));
    }
    for (QMdiSubWindow* w : main->MdiArea()->subWindowList())
      if (!before.contains(w))
        w->close();
    app.Settle(2000);
  }
  faults.removeDuplicates();
  EXPECT_EQ(faults.join(QLatin1Char('\n')), "");
}

// Guards the login's refusals left in English with Russian chosen: the trading system's reason shown as it came.
TEST(RussianCaptions, LoginRefusalsAreInRussian)
{
  QTemporaryDir dir;
  ASSERT_TRUE(krtest::WriteConfig(dir.path(), QString(), QStringLiteral("Russian")));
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
  TTestPackage app(dir.path());
  ASSERT_TRUE(app.Started());
  struct TCase
  {
    const char* user;
    const char* password;
    const char* shown;
  };
  const TCase cases[] = {
      {"ALPHA_TR1", "not-the-password", "Не удалось подключиться: Неверный идентификатор пользователя или пароль"},
      {"NOBODY", "nobody-demo", "Не удалось подключиться: Неверный идентификатор пользователя или пароль"},
      {"BETA_OFF", nullptr,
       "Не удалось подключиться: Пользователь BETA_OFF не является активным пользователем торговой системы"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.user);
    prompts.Texts.clear();
    const QString user = QString::fromUtf8(c.user);
    // The login dialog is modal: it is answered from the event loop it runs. A refusal is shown in the
    // open dialog; it is read there, then the dialog is cancelled.
    bool tried = false;
    QString shown;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* dlg = qobject_cast<TdlgLogin*>(QApplication::activeModalWidget());
      if (!dlg || dlg->Busy())
        return;
      if (!tried) {
        tried = true;
        dlg->UserEdit()->setText(user);
        dlg->PasswordEdit()->setText(c.password ? QString::fromUtf8(c.password) : TTestPackage::DemoPassword(user));
        dlg->accept();
      } else if (!dlg->Message().isEmpty()) {
        answer.stop();
        shown = dlg->Message();
        dlg->reject();
      }
    });
    answer.start();
    app.Main()->ConnectAction()->ExecuteAction();
    answer.stop();
    EXPECT_EQ(app.Main()->DovrManager()->GetState(), csDisconnected);
    EXPECT_EQ(shown, c.shown);
  }
}

#ifdef KR_HAVE_RFS
// Guards the plug-ins' windows left in English with Russian chosen, each opened as its role opens it: the
// request-for-stream taker's frame, the maker's frame and dialog on a running auction, the service's browsers and
// the staff's dialogs, the TWAP dialogs of the algorithmic service.
TEST(RussianCaptions, PluginWindowsAreInRussian)
{
  QTemporaryDir dir;
  // The plug-ins load from beside the package, as a user's do.
  ASSERT_TRUE(krtest::WriteConfig(dir.path(), std::nullopt, QStringLiteral("Russian")));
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
  TTestPackage app(dir.path());
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  ASSERT_NE(ModuleAction(QStringLiteral("RfsTakerFrame")), nullptr) << "the plug-ins did not load";
  QStringList faults;
  // Up once the plug-in's service is logged in too.
  auto serviceUp = [&](const QString& action) {
    return TTestPackage::WaitFor(
        [&] {
          TKelContextAction* a = ModuleAction(action);
          if (a)
            a->Update();
          return a && a->isEnabled();
        },
        20000);
  };
  struct TStep
  {
    const char* user;
    QStringList actions;
  };
  const TStep steps[] = {
      {"ALPHA_TR1",
       {QStringLiteral("RfsTakerFrame"), QStringLiteral("RfsAllAuctions"), QStringLiteral("RfsMyAuctions"),
        QStringLiteral("RfsTrades"), QStringLiteral("RfsSecs"), QStringLiteral("AlgoOrderEnterTWAP"),
        QStringLiteral("AlgoOrderSWAPEnterTWAP"), QStringLiteral("AlgoOrders"), QStringLiteral("AlgoOrderIters")}},
      {"MAKLER",
       {QStringLiteral("RfsTimeSet"), QStringLiteral("RfsSetFirmPerms"), QStringLiteral("RfsSetUserPerms"),
        QStringLiteral("RfsFirms"), QStringLiteral("RfsUsers"), QStringLiteral("RfsTradeTime"),
        QStringLiteral("RfsFirmPerms"), QStringLiteral("RfsUserPerms")}},
  };
  for (const TStep& step : steps) {
    const QString user = QString::fromUtf8(step.user);
    ASSERT_TRUE(app.Login(user));
    const TProperNames marketNames(MarketNames());
    // The plug-ins' services are up once the first window of the user's may open.
    EXPECT_TRUE(serviceUp(step.actions.first())) << step.user;
    for (const QString& name : step.actions) {
      const QList<QMdiSubWindow*> keep = main->MdiArea()->subWindowList();
      TKelContextAction* a = ModuleAction(name);
      faults << WalkAction(app, a, nullptr, QStringLiteral("%1 (%2)").arg(name, user));
      CloseWalked(app, keep);
    }
    ASSERT_TRUE(app.Logout());
  }

  // The texts the plug-ins' prompts and menus read, and a TWAP packet's dialog opened to edit it.
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  EXPECT_EQ(TranslateConst(QStringLiteral("AlgoConfirmOrderTWAP")), QString::fromUtf8("алгопакет заявок TWAP"));
  EXPECT_EQ(TranslateConst(QStringLiteral("AlgoConfirmForceOrder")),
            QString::fromUtf8("Вы уверены, что хотите ввести алгопакет?"));
  ASSERT_NE(ModuleAction(QStringLiteral("AlgoOrderWdAllGroup")), nullptr);
  EXPECT_EQ(ModuleAction(QStringLiteral("AlgoOrderWdAllGroup"))->Caption(), QString::fromUtf8("Снять все..."));
  for (const auto& [cls, title] : {std::pair{"TdlgTransAlgoOrder", "Изменение алгопакета заявок TWAP"},
                                   std::pair{"TdlgTransAlgoOrderSwap", "Изменение алгопакета заявок TWAP по свопу"}}) {
    QString shown, question;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        shown = d->windowTitle();
        d->reject();
      }
    });
    const QList<TdlgBaseTransaction*> before = TdlgBaseTransaction::OpenDialogs();
    closer.start();
    main->ShowDialog(QLatin1String(cls), TKelParams(), dmEdit);
    app.Settle(5000);
    closer.stop();
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (!before.contains(d) && d->isVisible()) {
        shown = d->windowTitle();
        question = d->ConfirmText();
        d->done(QDialog::Rejected);
      }
    EXPECT_EQ(shown, QString::fromUtf8(title)) << cls;
    EXPECT_EQ(question, "изменить алгопакет заявок TWAP") << cls;
  }
  ASSERT_TRUE(app.Logout());

  // The maker on an auction another firm's trader asks for: the quoting dialog and the quoting window.
  TTestServiceClient taker(krtest::DemoMarketPath(), QStringLiteral("IFC_RFSCUR"));
  ASSERT_TRUE(app.Login(QStringLiteral("BETA_TR")));
  const TProperNames marketNames(MarketNames());
  ASSERT_TRUE(serviceUp(QStringLiteral("RfsAllAuctions")));
  ASSERT_TRUE(taker.Connect(QStringLiteral("ALPHA_TR1"), TTestPackage::DemoPassword(QStringLiteral("ALPHA_TR1"))));
  TVexalJobPtr start =
      taker.ExecuteAndSettle(QStringLiteral("AUCTION_START"),
                             StrToKelParams(QStringLiteral("SECCODE=USD000000TOD;QUANTITY=1000000;DURATION=120")));
  ASSERT_TRUE(start->Success()) << start->ResultText().toStdString();
  TfrBaseBrowse* auctions = app.Open(ModuleAction(QStringLiteral("RfsAllAuctions")));
  ASSERT_NE(auctions, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return auctions->Model()->rowCount() > 0; }, 20000));
  auctions->Grid()->setCurrentIndex(auctions->Model()->index(0, 0));
  app.Settle(2000);
  for (const QString& name : {QStringLiteral("RfsMakerDialog"), QStringLiteral("RfsMakerFrame")}) {
    const QList<QMdiSubWindow*> keep = main->MdiArea()->subWindowList();
    TKelContextAction* a = ModuleAction(name);
    ASSERT_NE(a, nullptr) << name.toStdString();
    a->Update();
    EXPECT_TRUE(a->isEnabled()) << name.toStdString();
    faults << WalkAction(app, a, auctions, QStringLiteral("%1 (BETA_TR)").arg(name));
    CloseWalked(app, keep);
  }
  faults.removeDuplicates();
  EXPECT_EQ(faults.join(QLatin1Char('\n')), "");
}
#endif
