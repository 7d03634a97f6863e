/*
 * Shows the number of active signals in the status bar and leads from a signalled row to the
 * window that lists it. The signal manager's change callback refreshes the panel, and the menu is
 * rebuilt from the active events as it opens. A chosen entry goes to OpenSignalRow, which first
 * looks for the row in the open browsers, then runs the row's action and polls until the row turns
 * up or the tries run out.
 */
#include "krMainFormSignals.h"

#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBrowseOpener.h"
#include "krFrameworkTexts_p.h"
#include "krModules.h"
#include "krSignals.h"
#include "krTranslateConst.h"
#include "qwGrid.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

namespace {

// Up to three values of the row's visible columns: enough to tell rows apart in a menu.
QString RowText(const TKelRowHandle& row)
{
  if (!row.IsValid())
    return QString();
  const TKelRecord r = row.Record();
  QStringList parts;
  const TKelTable* t = row.Table;
  // Empty values are skipped without counting towards the three: visible values "", "A", "B", "C",
  // "D" give "A B C".
  for (int i = 0; i < t->ColumnCount() && parts.size() < 3; ++i)
    if (t->Column(i)->Flags() & cfVisible)
      if (const QString v = r.AsString(i); !v.isEmpty())
        parts << v;
  return parts.join(QStringLiteral(" "));
}

}  // namespace

TMainFormSignals::TMainFormSignals(TfmBaseMain* window) : QObject(window), fMain(window)
{
  setObjectName(QStringLiteral("Signals"));
  fPanel = new QToolButton(window);
  fPanel->setObjectName(QStringLiteral("SignalPanel"));
  fPanel->setAutoRaise(true);
  fPanel->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(fPanel);
  menu->setObjectName(QStringLiteral("SignalPanelMenu"));
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { Guarded([&] { FillMenu(menu); }); });
  fPanel->setMenu(menu);
  fPanel->hide();
  window->statusBar()->addPermanentWidget(fPanel);
  // OnChanged holds a single callback, so a further window must not take it over; that window's
  // panel changes only when its own UpdatePanel is called.
  if (TfmBaseMain::MainForm() == window)
    TSignalManager::Instance().OnChanged = [this] { UpdatePanel(); };
}

TMainFormSignals::~TMainFormSignals()
{
  // The manager must not call into a panel that is gone.
  if (TfmBaseMain::MainForm() == fMain)
    TSignalManager::Instance().OnChanged = {};
}

void TMainFormSignals::UpdatePanel()
{
  if (!fPanel)
    return;
  const int n = TSignalManager::Instance().ActiveCount();
  fPanel->setText(Format(TranslateConst(QStringLiteral("SignalEventsCount")), {n}));
  fPanel->setVisible(n > 0);
}

void TMainFormSignals::FillMenu(QMenu* menu)
{
  menu->clear();
  for (const TActiveSignal& s : TSignalManager::Instance().ActiveEvents()) {
    QString caption = s.Action;
    if (TKelContextAction* a = BroadcastManager().FindContextAction(s.Action))
      caption = StripMnemonic(a->Caption());
    QAction* item = menu->addAction(caption + QStringLiteral(": ") + RowText(s.Row));
    // Copies, because the click comes after the loop and its reference are gone.
    const QString action = s.Action;
    const TKelRowHandle row = s.Row;
    connect(item, &QAction::triggered, this, [this, action, row] { Guarded([&] { OpenSignalRow(action, row); }); });
  }
}

void TMainFormSignals::OpenSignalRow(const QString& action, const TKelRowHandle& row)
{
  // True once an open browser of this action holds the row and has been brought up. False covers
  // both no such window and a window whose model lacks the row so far, which is why it can be
  // called again while a table loads.
  auto focus = [this, action, row]() -> bool {
    for (TfrBaseBrowse* b : fMain->MdiArea()->findChildren<TfrBaseBrowse*>()) {
      if (!b->Action() || b->Action()->objectName().compare(action, Qt::CaseInsensitive) != 0 || !b->Model())
        continue;
      const int line = b->Model()->RowOf(row);
      if (line < 0)
        continue;
      // The browser may sit deeper inside the MDI child, so climb the parents to the subwindow
      // that can be activated.
      for (QWidget* w = b; w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
          fMain->MdiArea()->setActiveSubWindow(sub);
          break;
        }
      b->Grid()->setCurrentIndex(b->Model()->index(line, 0));
      b->Grid()->scrollTo(b->Model()->index(line, 0));
      return true;
    }
    return false;
  };
  if (!row.IsValid() || focus())
    return;
  TKelContextAction* a = BroadcastManager().FindContextAction(action);
  if (!a || !a->ExecuteAction(nullptr))
    return;
  // The window may wait for its table's load: try again as the load comes in.
  auto tries = std::make_shared<int>(0);
  auto again = std::make_shared<std::function<void()>>();
  QPointer<TMainFormSignals> self(this);
  *again = [self, focus, tries, again] {
    // The first try runs at once, and each failed one waits 50 ms: the 101st failure raises the
    // counter to 101 and gives up, after about 5 seconds. Clearing *again breaks the cycle of the
    // function owning a pointer to itself; it also destroys the running lambda, so nothing
    // captured may be used after it.
    if (!self || focus() || ++*tries > 100) {
      *again = nullptr;
      return;
    }
    QTimer::singleShot(50, self, [again] {
      if (*again)
        (*again)();
    });
  };
  (*again)();
}

void TMainFormSignals::BeginUpdate() { TSignalManager::Instance().BeginUpdate(); }

void TMainFormSignals::EndUpdate() { TSignalManager::Instance().EndUpdate(); }

void krFrameworkTexts::MainFormSignals() { RegisterConsts({{"SignalEventsCount", "Events: %d"}}); }
