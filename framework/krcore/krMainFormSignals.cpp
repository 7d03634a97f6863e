// The main-window base's side of signals and browse windows: the status-bar
// count of active signal events, opening a signalled row, the glow of a row
// and which tables open windows show.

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

QList<TfrBaseBrowse*> OpenBrowsers(QMdiArea* mdi)
{
  return mdi ? mdi->findChildren<TfrBaseBrowse*>() : QList<TfrBaseBrowse*>();
}

// Up to three values of the row's visible columns: enough to tell rows apart in a menu.
QString RowText(const TKelRowHandle& row)
{
  if (!row.IsValid())
    return QString();
  const TKelRecord r = row.Record();
  QStringList parts;
  const TKelTable* t = row.Table;
  for (int i = 0; i < t->ColumnCount() && parts.size() < 3; ++i)
    if (t->Column(i)->Flags() & cfVisible)
      if (const QString v = r.AsString(i); !v.isEmpty())
        parts << v;
  return parts.join(QStringLiteral(" "));
}

}  // namespace

void TfmBaseMain::BuildSignalPanel()
{
  fSignalPanel = new QToolButton(this);
  fSignalPanel->setObjectName(QStringLiteral("SignalPanel"));
  fSignalPanel->setAutoRaise(true);
  fSignalPanel->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(fSignalPanel);
  menu->setObjectName(QStringLiteral("SignalPanelMenu"));
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { Guarded([&] { FillSignalMenu(menu); }); });
  fSignalPanel->setMenu(menu);
  fSignalPanel->hide();
  statusBar()->addPermanentWidget(fSignalPanel);
  if (MainForm() == this)
    TSignalManager::Instance().OnChanged = [this] { UpdateSignalPanel(); };
}

void TfmBaseMain::UpdateSignalPanel()
{
  if (!fSignalPanel)
    return;
  const int n = TSignalManager::Instance().ActiveCount();
  fSignalPanel->setText(Format(TranslateConst(QStringLiteral("SignalEventsCount")), {n}));
  fSignalPanel->setVisible(n > 0);
}

void TfmBaseMain::FillSignalMenu(QMenu* menu)
{
  menu->clear();
  for (const TActiveSignal& s : TSignalManager::Instance().ActiveEvents()) {
    QString caption = s.Action;
    if (TKelContextAction* a = BroadcastManager().FindContextAction(s.Action))
      caption = StripMnemonic(a->Caption());
    QAction* item = menu->addAction(caption + QStringLiteral(": ") + RowText(s.Row));
    const QString action = s.Action;
    const TKelRowHandle row = s.Row;
    connect(item, &QAction::triggered, this, [this, action, row] { Guarded([&] { OpenSignalRow(action, row); }); });
  }
}

void TfmBaseMain::OpenSignalRow(const QString& action, const TKelRowHandle& row)
{
  auto focus = [this, action, row]() -> bool {
    for (TfrBaseBrowse* b : OpenBrowsers(fMdi)) {
      if (!b->Action() || b->Action()->objectName().compare(action, Qt::CaseInsensitive) != 0 || !b->Model())
        continue;
      const int line = b->Model()->RowOf(row);
      if (line < 0)
        continue;
      for (QWidget* w = b; w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
          fMdi->setActiveSubWindow(sub);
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
  QPointer<TfmBaseMain> self(this);
  *again = [self, focus, tries, again] {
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

bool TfmBaseMain::BrowserOpened(const QString& table) const
{
  for (TfrBaseBrowse* b : OpenBrowsers(fMdi))
    if (b->Table() && b->Table()->Name().compare(table, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

void TfmBaseMain::Highlight(const TKelRowHandle& row)
{
  if (!row.IsValid())
    return;
  for (TfrBaseBrowse* b : OpenBrowsers(fMdi))
    if (b->Table() == row.Table && b->Model())
      b->Model()->Highlight(row.RowId);
}

void TfmBaseMain::SignalManagerBeginUpdate() { TSignalManager::Instance().BeginUpdate(); }

void TfmBaseMain::SignalManagerEndUpdate() { TSignalManager::Instance().EndUpdate(); }

void krFrameworkTexts::MainFormSignals() { RegisterConsts({{"SignalEventsCount", "Events: %d"}}); }
