/*
 * Shows two lists of firms for one board, those on offer and those the own firm has chosen, and
 * moves firms between them by transactions. Both lists are filtered views of the same firm table,
 * and the filters look into the relation table, so a move shows once the relations are loaded
 * again and the views refreshed. A click fills a queue that goes out one firm at a time, each
 * reply starting the next. The busy state opened by a run lasts through the delay and the reload,
 * so a path that ends early must close it itself.
 */
#include "cuPartnersDialog.h"

#include "krConsts.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krFrameworkServices.h"
#include "krQorClient.h"
#include "krSettings.h"
#include "krTableLoads.h"
#include "krTransElemSec.h"
#include "krTranslateConst.h"
#include "qwKelGrid.h"
#include "qwVariant.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kFirmID = QStringLiteral("FIRMID");
const QString kFirmName = QStringLiteral("FIRMNAME");
const QString kSetRelation = QStringLiteral("SET_FIRMRELATION");
const QString kDelRelation = QStringLiteral("DEL_FIRMRELATION");

// The lists show the firm's name and id, in that order.
void ShowFirmColumns(TKelGrid* grid)
{
  // The array index is the target position and the number the column width, so the name lands at 0
  // and the id at 1.
  const std::pair<const QString*, int> shown[] = {{&kFirmName, 119}, {&kFirmID, 120}};
  for (int p = 0; p < grid->ColumnCount(); ++p) {
    const QString name = grid->ColumnName(p);
    const bool visible =
        name.compare(kFirmName, Qt::CaseInsensitive) == 0 || name.compare(kFirmID, Qt::CaseInsensitive) == 0;
    unsigned o = grid->ColumnOptions(p);
    // Only the visible bit is changed; the column's other options stay as they were.
    grid->SetColumnOptions(p, visible ? o | GridColumnOption(gcoVisible) : o & ~GridColumnOption(gcoVisible));
  }
  for (int i = 0; i < 2; ++i) {
    // The position is looked up anew on each pass because the move before it may have shifted the
    // columns.
    const int at = grid->PositionOf(*shown[i].first);
    if (at < 0)
      continue;
    if (at != i)
      grid->MoveColumn(at, i);
    grid->SetColumnWidth(i, shown[i].second);
  }
}

}  // namespace

TdlgPartners::TdlgPartners(QObject* owner) : TdlgBaseTE(owner) {}

// The views are members and are freed right after this body, while the grids are child widgets
// that the base destructor deletes later. Without the detaching, the grids would hold pointers to
// freed views in between.
TdlgPartners::~TdlgPartners()
{
  // The grids go before their views.
  if (fAvailable)
    fAvailable->SetView(nullptr);
  if (fSelection)
    fSelection->SetView(nullptr);
}

void TdlgPartners::FormCreate()
{
  setWindowTitle(tr("Partners"));
  setProperty("HelpContext", 20640);
  SetCloseOnSuccess(false);
  // Both lists show a firm's name and id whole.
  setMinimumSize(640, 360);
  fSec = AddFrame<TfrmTransElemSec>().Name(QStringLiteral("frmSec")).Then([](TfrmTransElemSec* f) {
    f->AddOrderMethodMask(0x404);
    f->AddOrderMethodMask(0x80000);
  });
  if (fSec) {
    // Only the board is used here, so the security lookup is hidden, and with it the label that
    // names it as its buddy.
    fSec->lcSec()->hide();
    for (QLabel* l : fSec->findChildren<QLabel*>())
      if (l->buddy() == fSec->lcSec())
        l->hide();
  }

  auto* lists = new QGridLayout;
  auto* availableLabel = new QLabel(tr("Available:"), this);
  availableLabel->setObjectName(QStringLiteral("lblAvailable"));
  auto* selectedLabel = new QLabel(tr("Selected:"), this);
  selectedLabel->setObjectName(QStringLiteral("lblSelection"));
  fAvailable = new TKelGrid(this);
  fAvailable->setObjectName(QStringLiteral("grAvailable"));
  fSelection = new TKelGrid(this);
  fSelection->setObjectName(QStringLiteral("grSelection"));
  auto* buttons = new QVBoxLayout;
  const auto button = [&](const char* name, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    // In a Qt dialog an auto-default button can be triggered by Enter; these send transactions, so
    // they take part in that no longer.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  buttons->addStretch();
  fAppend = button("Append", tr("Select ->"));
  fRemove = button("Remove", tr("<- Remove"));
  fAppendAll = button("AppendAll", tr("Select All"));
  fRemoveAll = button("RemoveAll", tr("Remove All"));
  buttons->addStretch();
  fAppendAll->hide();
  fRemoveAll->hide();
  lists->addWidget(availableLabel, 0, 0);
  lists->addWidget(selectedLabel, 0, 2);
  lists->addWidget(fAvailable, 1, 0);
  lists->addLayout(buttons, 1, 1);
  lists->addWidget(fSelection, 1, 2);
  fFrameLayout->addLayout(lists, 1);
  for (TKelGrid* g : {fAvailable, fSelection}) {
    // The styler's single selection gives way to picking several firms.
    TDefaultGridStyler::Apply(g);
    g->SetMultiSelect(true);
    // The lists stay disabled until BoardChanged sees a chosen board, since a relation is looked
    // up per board.
    g->setEnabled(false);
  }
  connect(fAppend, &QPushButton::clicked, this, [this] { Guarded([this] { AppendClick(false); }); });
  connect(fRemove, &QPushButton::clicked, this, [this] { Guarded([this] { RemoveClick(false); }); });
  connect(fAppendAll, &QPushButton::clicked, this, [this] { Guarded([this] { AppendClick(true); }); });
  connect(fRemoveAll, &QPushButton::clicked, this, [this] { Guarded([this] { RemoveClick(true); }); });
  connect(fAvailable, &QAbstractItemView::doubleClicked, this, [this] { Guarded([this] { AppendClick(false); }); });
  connect(fSelection, &QAbstractItemView::doubleClicked, this, [this] { Guarded([this] { RemoveClick(false); }); });
  OkButton()->hide();

  IKrClock* clock = DovrManager() && DovrManager()->Client() ? &DovrManager()->Client()->Clock() : nullptr;
  // The timer stops itself on its tick, so one finished run leads to one reload. It passes false
  // because Run has already entered the busy state.
  fDelay = std::make_unique<TKrClockTimer>(
      [this] {
        fDelay->Stop();
        // The run's busy state lasts until the reload is in.
        LoadRelations(false);
      },
      clock);

  if (TKelStore* s = Store()) {
    fFirms = s->FindTable(QStringLiteral("FIRMS"));
    fRelations = s->FindTable(QStringLiteral("FIRM_RELATIONS"));
    // The relation table is known under two names; the second is tried only when the first is not
    // in the store.
    if (!fRelations)
      fRelations = s->FindTable(QStringLiteral("FIRMRELATIONS"));
  }
  if (fFirms) {
    fFirmID = fFirms->FindColumn(kFirmID);
    cFirmType = fFirms->FindColumn(QStringLiteral("TYPE"));
  }
  if (DovrManager() && fFirms)
    EnsureLoaded(DovrManager(), {fFirms->Name()});

  // Firms that chose the own firm stand out in either list.
  const auto bold = [this](const TKelGridCell& cell, TKelCellStyle& style) {
    // This runs for each cell drawn and scans the relations each time, so it must stay free of
    // side effects. The chosen state decides the list, this reverse relation only the bold type.
    if (fFirmID && cell.Record.IsValid() && AmPartnerOf(cell.Record.AsString(fFirmID->Index())))
      style.Bold = true;
  };
  fAvailable->SetOnRenderCell(bold);
  fSelection->SetOnRenderCell(bold);
}

void TdlgPartners::showEvent(QShowEvent* event)
{
  TdlgBaseTE::showEvent(event);
  // A window can be shown again after it was hidden; only the first showing loads the relations.
  if (fShown)
    return;
  fShown = true;
  LoadRelations(true);
}

// Requests the relations and ends in RelationsLoaded. enterBusy is true for the first load, which
// opens the busy state itself, and false after a run, which left it open.
void TdlgPartners::LoadRelations(bool enterBusy)
{
  TDovrManager* m = DovrManager();
  if (!m || !fRelations || !m->IsConnected()) {
    // No reply will come on this path, so the busy state left by a run is closed here; otherwise
    // the buttons would stay off.
    if (!enterBusy && Busy())
      EndTransaction();
    return;
  }
  if (enterBusy)
    BeginTransaction();
  // The reply can arrive after the dialog is gone; the guarded pointer is then null and the reply
  // is dropped.
  QPointer<TdlgPartners> self(this);
  m->LoadTable(fRelations->Name(), {}, true, [self](QObject*, TVexalJob* job) {
    if (self)
      Guarded([&] { self->RelationsLoaded(job); });
  });
}

void TdlgPartners::RelationsLoaded(TVexalJob*)
{
  // Closes the busy state whoever opened it, the first load or a run.
  if (Busy())
    EndTransaction();
  if (!fFirms || !fFirmID)
    return;
  // The views are built once, after the first load, because their filters read the relations.
  // Later loads only filter again.
  if (!fAvailableView) {
    const QString sort = ProfileFirmsByName() ? kFirmName : kFirmID;
    fAvailableView = std::make_unique<TKelView>(fFirms, sort, [this](const TKelRecord& r) {
      // A firm is offered if its type shares at least one bit with the mask; without a TYPE column
      // the type counts as 0 and no firm is offered. The selection view skips this test, so a firm
      // chosen earlier stays listed whatever its type.
      const qint64 type = cFirmType ? VarToInt64(r.Value(cFirmType->Index())) : 0;
      return (type & DefaultCpFirmTypeMask) != 0 && FirmListed(r) && !IsMyPartner(r.AsString(fFirmID->Index()));
    });
    fSelectionView = std::make_unique<TKelView>(fFirms, sort, [this](const TKelRecord& r) {
      return FirmListed(r) && IsMyPartner(r.AsString(fFirmID->Index()));
    });
    fAvailable->SetView(fAvailableView.get());
    fSelection->SetView(fSelectionView.get());
    ShowFirmColumns(fAvailable);
    ShowFirmColumns(fSelection);
    return;
  }
  Refilter();
}

bool TdlgPartners::FirmListed(const TKelRecord& firm) const
{
  const QString id = firm.AsString(fFirmID->Index());
  // Pseudo firms are nobody's partners, nor is the own firm its own.
  return !id.isEmpty() && !id.startsWith(QLatin1Char('*')) && (!DovrManager() || id != DovrManager()->GetFirmID());
}

// Filters both lists again and repaints them. The repaint is needed even when no row moves,
// because the bold type depends on the relations and the board.
void TdlgPartners::Refilter()
{
  if (fAvailableView)
    fAvailableView->Refresh();
  if (fSelectionView)
    fSelectionView->Refresh();
  fAvailable->viewport()->update();
  fSelection->viewport()->update();
}

// Looks for an active row that leads from firm to other on the chosen board. The direction
// matters: with own firm F1, IsMyPartner("F2") wants FIRMID F1 and MAINFIRMID F2, while
// AmPartnerOf("F2") wants the two swapped. Without a board or a required column the answer is
// false.
bool TdlgPartners::HasRelation(const QString& firm, const QString& other, bool partnerType) const
{
  const QString board = fSec ? fSec->Board() : QString();
  if (!fRelations || board.isEmpty() || firm.isEmpty() || other.isEmpty())
    return false;
  const TKelColumn* a = fRelations->FindColumn(kFirmID);
  const TKelColumn* b = fRelations->FindColumn(QStringLiteral("MAINFIRMID"));
  const TKelColumn* brd = fRelations->FindColumn(QStringLiteral("BOARDID"));
  const TKelColumn* st = fRelations->FindColumn(QStringLiteral("STATUS"));
  const TKelColumn* type = fRelations->FindColumn(QStringLiteral("RELTYPE"));
  if (!a || !b || !brd || !st)
    return false;
  bool found = false;
  fRelations->ForEachRow([&](const TKelRecord& r) {
    // The loop is not left early, so found makes the remaining rows fall through. An inactive
    // match leaves it false and a later active row can still count.
    if (found || r.AsString(a->Index()) != firm || r.AsString(b->Index()) != other || r.AsString(brd->Index()) != board)
      return;
    // The type is compared only on request and only if the table has that column.
    found = r.AsString(st->Index()) == QLatin1String("A") &&
            (!partnerType || !type || r.AsString(type->Index()) == QLatin1String("P"));
  });
  return found;
}

bool TdlgPartners::IsMyPartner(const QString& firm) const
{
  return DovrManager() && HasRelation(DovrManager()->GetFirmID(), firm, true);
}

bool TdlgPartners::AmPartnerOf(const QString& firm) const
{
  return DovrManager() && HasRelation(firm, DovrManager()->GetFirmID(), false);
}

void TdlgPartners::BoardChanged(const TKelRecord& board)
{
  TdlgBaseTE::BoardChanged(board);
  const bool chosen = fSec && !fSec->Board().isEmpty();
  // The board frame is added before the grids exist, hence the null checks; Refilter itself uses
  // both grids unchecked.
  if (fAvailable)
    fAvailable->setEnabled(chosen);
  if (fSelection)
    fSelection->setEnabled(chosen);
  if (fAvailable && fSelection)
    Refilter();
}

void TdlgPartners::InitiateAction()
{
  TdlgBaseTE::InitiateAction();
  // The busy test keeps the buttons off from the start of a run until its reload is in.
  const bool ready = fSec && !fSec->Board().isEmpty() && DovrManager() && DovrManager()->IsConnected() && !Busy();
  const auto rows = [](TKelGrid* g) { return g->View() ? g->View()->Count() : 0; };
  fAppend->setEnabled(ready && !fAvailable->SelectedRows().isEmpty());
  fAppendAll->setEnabled(ready && rows(fAvailable) > 0);
  fRemove->setEnabled(ready && !fSelection->SelectedRows().isEmpty());
  fRemoveAll->setEnabled(ready && rows(fSelection) > 0);
}

void TdlgPartners::AppendClick(bool all) { Run(fAvailable, all, kSetRelation); }

void TdlgPartners::RemoveClick(bool all) { Run(fSelection, all, kDelRelation); }

void TdlgPartners::Run(TKelGrid* grid, bool all, const QString& transaction)
{
  // A run at a time; the buttons are off meanwhile, a double click is not.
  if (Busy() || !grid->isEnabled() || !grid->View() || !fFirmID)
    return;
  // The ids are copied out as text before anything is sent, so the queue does not depend on rows
  // that a refresh may move or drop.
  fPending.clear();
  TKelView* v = grid->View();
  if (all) {
    for (int i = 0; i < v->Count(); ++i)
      fPending << v->Record(i).AsString(fFirmID->Index());
  } else {
    // In grid order, whatever order they were picked in.
    QVector<quint32> picked = grid->SelectedRows();
    std::sort(picked.begin(), picked.end(), [v](quint32 a, quint32 b) { return v->IndexOf(a) < v->IndexOf(b); });
    for (quint32 id : picked)
      if (v->Contains(id))
        fPending << v->Record(v->IndexOf(id)).AsString(fFirmID->Index());
  }
  if (fPending.isEmpty())
    return;
  BeginTransaction();
  fWhatToDo = transaction;
  fHandled = 0;
  ExecuteNext();
}

// Sends the next firm or, with the queue empty or the manager gone, finishes the run. OnExecuted
// calls it again after each reply, so no two transactions of a run overlap.
void TdlgPartners::ExecuteNext()
{
  TDovrManager* m = DovrManager();
  if (fPending.isEmpty() || !m) {
    fPending.clear();
    // With no success nothing has changed and the run ends at once. If two of three firms went
    // through, fHandled is 2 and the reload follows after kReloadDelayMs, still busy.
    if (fHandled < 1)
      EndTransaction();
    else
      fDelay->StartIn(kReloadDelayMs);
    return;
  }
  // Kept until the reply, where the error message names this firm.
  fLastFirm = fPending.takeFirst();
  TKelParams p;
  p.Put(kFirmID, m->GetFirmID());
  p.Put(QStringLiteral("CPFIRMID"), fLastFirm);
  p.Put(QStringLiteral("BOARDID"), fSec->Board());
  p.Put(QStringLiteral("RELTYPE"), QStringLiteral("P"));
  QPointer<TdlgPartners> self(this);
  m->Execute(
      fWhatToDo, p,
      [self](QObject*, TVexalJob* job) {
        if (self)
          Guarded([&] { self->OnExecuted(job); });
      },
      0, joOwnResult);
}

// Counts a success or reports the failure, then goes on through ExecuteNext in either case, since
// the run is finished only there.
void TdlgPartners::OnExecuted(TVexalJob* job)
{
  if (job && job->Success()) {
    ++fHandled;
  } else {
    const bool online = DovrManager() && DovrManager()->IsConnected();
    TTaskDialogRequest r;
    r.Parent = this;
    r.Caption = windowTitle();
    r.DlgType = mtError;
    r.Text = job ? job->ResultText() : QString();
    if (fFirms && fFirmID) {
      const TKelColumn* name = fFirms->FindColumn(kFirmName);
      fFirms->ForEachRow([&](const TKelRecord& f) {
        if (name && f.AsString(fFirmID->Index()) == fLastFirm)
          r.Text += QStringLiteral("\n\n") +
                    Format(QStringLiteral("%s: %s,%s"), {name->Caption(), fLastFirm, f.AsString(name->Index())});
      });
    }
    // Going on is offered only if firms are left and the connection holds; otherwise there is
    // nothing to choose and Close is the one button.
    r.Buttons = online && !fPending.isEmpty() ? QList<int>{mrIgnore, mrAbort} : QList<int>{mrClose};
    r.DefaultButton = r.Buttons.first();
    const int answer = TaskDialog(r);
    // The connection is tested again because it may have dropped while the message was open. An
    // emptied queue makes ExecuteNext finish the run; Ignore leaves it and the next firm is sent.
    if (answer == mrAbort || !DovrManager() || !DovrManager()->IsConnected())
      fPending.clear();
  }
  ExecuteNext();
}
