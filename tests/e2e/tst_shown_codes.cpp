// Every window a user of the demo market opens, as each of its roles: the grid headers are captions, not field
// names, and a coded column shows its words, not the trading system's letters.

#include "cuSettings.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBrowseMenu.h"
#include "krDialogService.h"
#include "krGlobalFilter.h"
#include "krTestMenus.h"
#include "krTestPackage.h"
#include "krTestPrint.h"
#include "qwData.h"
#include "qwGrid.h"
#include "qwKelGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

namespace shown_codes {

// Declines every prompt, so that nothing the walk runs is sent.
class TDeclineAll : public IDialogService
{
public:
  int MessageDlg(QWidget*, const QString&, int, const QList<int>& buttons, int, const QString&) override
  {
    for (int b : {mrCancel, mrNo})
      if (buttons.contains(b))
        return b;
    return buttons.value(0, mrOk);
  }
  int TaskDialog(const TTaskDialogRequest&) override { return mrCancel; }
};

// A header that reads as the field it shows ("TRADENO", "SECBOARD.TEXT"): a name, not a caption.
bool IsFieldName(const QString& header, const QString& field)
{
  static const QRegularExpression name(QStringLiteral("^[A-Z][A-Z0-9_]*(\\.TEXT)?$"));
  return header.compare(field, Qt::CaseInsensitive) == 0 && name.match(header).hasMatch();
}

// What a grid shows that is a name or a code: headers that are field names, and the cells of one-letter code
// columns that show the letter itself (but for a code shown beside its text).
QStringList RawTexts(const QTableView* grid, const QString& where)
{
  QStringList out;
  const auto* model = qobject_cast<const TKelGridModel*>(grid->model());
  if (!model || !model->Table())
    return out;
  const TKelTable* table = model->Table();
  for (int c = 0; c < model->GridColumnCount(); ++c) {
    if (grid->isColumnHidden(c))
      continue;
    const TKelGridColumn& g = model->GridColumn(c);
    const QString header = model->headerData(c, Qt::Horizontal).toString();
    if (IsFieldName(header, g.FieldName))
      out << QStringLiteral("%1: header %2").arg(where, header);
    const TKelColumn* column = g.DataColumn >= 0 ? table->Column(g.DataColumn) : nullptr;
    if (!column || column->IsLookupField() || column->DataType() != dtChar)
      continue;
    // A code beside its own text column is the code column of the two ("Type" and "Type Name").
    const int text = model->ColumnOfField(column->Name() + QStringLiteral(".TEXT"));
    if (text >= 0 && !grid->isColumnHidden(text))
      continue;
    QSet<QString> codes;
    for (int r = 0; r < model->rowCount(); ++r) {
      const TKelRecord row = model->RecordAt(r);
      const QString code = row.IsValid() ? row.AsString(column->Index()) : QString();
      if (!code.trimmed().isEmpty() && model->data(model->index(r, c)).toString() == code)
        codes.insert(code);
    }
    if (!codes.isEmpty()) {
      QStringList sorted(codes.begin(), codes.end());
      sorted.sort();
      out << QStringLiteral("%1: %2.%3 shows \"%4\"")
                 .arg(where, table->Name(), column->Name(), sorted.join(QStringLiteral("\", \"")));
    }
  }
  return out;
}

// The grids a window shows, its caption and its buttons: a mnemonic mark in a window's caption, or a button
// reading as a code name ("TurnOn").
QStringList RawTextsOf(QWidget* window, const QString& where)
{
  QStringList out;
  static const QRegularExpression mark(QStringLiteral("&[^& ]"));
  if (window->windowTitle().contains(mark))
    out << QStringLiteral("%1: caption \"%2\"").arg(where, window->windowTitle());
  static const QRegularExpression codeName(QStringLiteral("^&?[A-Z][a-z]+&?[A-Z][A-Za-z]*$"));
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(window) && codeName.match(b->text()).hasMatch())
      out << QStringLiteral("%1: button \"%2\"").arg(where, b->text());
  for (QTableView* grid : window->findChildren<QTableView*>())
    if (grid->isVisibleTo(window))
      out << RawTexts(grid, where);
  return out;
}

struct TRole
{
  const char* name;
  const char* user;
};

class ShownCodes : public ::testing::TestWithParam<TRole>
{
};

}  // namespace shown_codes

using shown_codes::RawTextsOf;
using shown_codes::ShownCodes;
using shown_codes::TDeclineAll;
using shown_codes::TRole;

// Guards against grids that show the trading system's field names as headers ("TRADENO", "SECCODE.TEXT") or a
// one-letter code where the column stands for a word ("A" for an active status, "M" for a clearing type), in the
// browse windows, their context windows and the dialogs a role opens.
TEST_P(ShownCodes, NoHeaderIsAFieldNameAndNoCodedCellItsCode)
{
  TDeclineAll prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore() { SetDialogService(nullptr); }
  } restore;
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  ASSERT_TRUE(app.Login(QLatin1String(GetParam().user)));

  QStringList faults;
  QSet<QString> seen;  // windows looked at, by class and caption
  auto look = [&](QWidget* w, const QString& where) {
    const QString key = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('/') + where;
    if (!seen.contains(key)) {
      seen.insert(key);
      faults << RawTextsOf(w, where);
    }
  };
  // A modal dialog runs its own loop: it is looked at once its loads are in, then closed.
  bool inModal = false;
  QTimer closer;
  closer.setInterval(20);
  QString running;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d || inModal)
      return;
    inModal = true;
    app.Settle(5000);
    look(d, running + QStringLiteral(" > ") + d->windowTitle());
    d->reject();
    inModal = false;
  });
  closer.start();
  struct TStop
  {
    QTimer& t;
    ~TStop() { t.stop(); }
  } stop{closer};

  // Runs an action (on a window's row when source is given) and looks at what it opened.
  auto run = [&](TKelContextAction* a, IKelContext* source, const QString& where) {
    running = where;
    const QList<QWidget*> tops = QApplication::topLevelWidgets();
    const QList<QMdiSubWindow*> windows = main->MdiArea()->subWindowList();
    if (source) {
      a->ExecuteAction(source);
    } else {
      app.Open(a);
    }
    app.Settle(5000);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (!tops.contains(w) && qobject_cast<QDialog*>(w) && w->isVisible()) {
        look(w, where + QStringLiteral(" > ") + w->windowTitle());
        w->close();
      }
    // Browse windows are walked on; other windows (a packet's sheets) are looked at here.
    QList<TfrBaseBrowse*> opened;
    for (QMdiSubWindow* w : main->MdiArea()->subWindowList())
      if (!windows.contains(w) && w->widget()) {
        if (auto* b = qobject_cast<TfrBaseBrowse*>(w->widget()))
          opened << b;
        else
          look(w->widget(), where);
      }
    return opened;
  };

  QList<QPointer<TfrBaseBrowse>> browsers;
  for (TKelContextAction* a : krtest::DeclaredActions(main)) {
    if (a == main->ConnectAction() || a->objectName() == QLatin1String("Exit"))
      continue;
    TIdleService::Instance().Tick();
    if (!a->isVisible() || !a->isEnabled())
      continue;
    for (TfrBaseBrowse* b : run(a, nullptr, a->objectName())) {
      look(b, a->objectName());
      browsers << b;
    }
  }
  // The windows a row opens: the context items of each window on its first row.
  for (const QPointer<TfrBaseBrowse>& b : browsers) {
    if (!b || b->Model()->rowCount() == 0)
      continue;
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
    b->Grid()->setCurrentIndex(b->Model()->index(0, 0));
    QMenu context;
    FillBrowseContextMenu(b, &context);
    QList<QPointer<QAction>> items;
    for (QAction* a : context.actions())
      items << a;
    const QList<QMdiSubWindow*> windows = main->MdiArea()->subWindowList();
    for (const QPointer<QAction>& item : items) {
      auto* k = qobject_cast<TKelContextAction*>(item.data());
      if (!b || !k || !k->isVisible() || !k->isEnabled())
        continue;
      main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
      for (TfrBaseBrowse* opened : run(k, b, b->Source() + QLatin1Char('/') + k->objectName()))
        look(opened, b->Source() + QLatin1Char('/') + k->objectName());
    }
    for (QMdiSubWindow* w : main->MdiArea()->subWindowList())
      if (!windows.contains(w))
        w->close();
    QApplication::processEvents();
  }
  EXPECT_FALSE(seen.isEmpty());
  faults.removeDuplicates();
  EXPECT_EQ(faults.join(QLatin1Char('\n')), "");
}

INSTANTIATE_TEST_SUITE_P(Roles, ShownCodes,
                         ::testing::Values(TRole{"TechAdmin", "ADMIN"}, TRole{"Makler", "MAKLER"},
                                           TRole{"RegMakler", "REGMAKLER"}, TRole{"ObserverExch", "OBS_EXCH"},
                                           TRole{"ObserverMM", "OBS_MM"}, TRole{"TechCenter", "TECHCENTER"},
                                           TRole{"ClearAdmin", "CLEARADMIN"}, TRole{"RiskAdmin", "RISKADMIN"},
                                           TRole{"TreasurAdmin", "TREASURY"}, TRole{"ClearWatch", "CLEARWATCH"},
                                           TRole{"CentralBank", "CB_INSPECTOR"}, TRole{"FirmAdmin", "ALPHA_ADMIN"},
                                           TRole{"FirmManager", "ALPHA_MGR"}, TRole{"GroupManager", "ALPHA_GROUP"},
                                           TRole{"Trader", "ALPHA_TR1"}, TRole{"ClearManager", "ALPHA_CLEAR"},
                                           TRole{"UserTrdAcc", "ALPHA_UTA"}, TRole{"Investor", "BETA_INV"},
                                           TRole{"Analytic", "BETA_ANALYST"}, TRole{"UserSACL", "ALPHA_SACL"}),
                         [](const ::testing::TestParamInfo<TRole>& p) { return std::string(p.param.name); });
