/*
 * Connects the main window to order packets: entering one, copying marked browser rows into one,
 * and accepting a counterparty's deals as one. Each operation fills a short-lived
 * TOrderPacketManager through GetOrderPackets, and the kinds found there decide which sheets, copy
 * actions and accept dialogs apply. OrderPacketActiveSheetIndex carries the wanted sheet into
 * OpenOrderPacketWindow, which uses it once. Pointers to kinds are used only while the manager
 * they came from is alive.
 */
#include "krMainFormPackets.h"

#include "krBaseAcceptPacket.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDialogShow.h"
#include "krOrderPacket.h"
#include "krOrderPacketFrame.h"
#include "krTranslateConst.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <memory>

TMainFormPackets::TMainFormPackets(TfmBaseMain* window) : QObject(window), fWindow(window)
{
  setObjectName(QStringLiteral("Packets"));
}

// Adds no kinds here. With an empty manager OpenOrderPacketWindow returns null and
// OrderPacketUpdate disables its action.
void TMainFormPackets::GetOrderPackets(TOrderPacketManager*) {}

void TMainFormPackets::CalculateOrderPacketProvision(const TKelRecord&) {}

bool TMainFormPackets::RunPacketEntry(const QString& dialogClass, const TKelParams& params, TKelParams& entered)
{
  QObject* o = TClassRegistry::Instance().Create(dialogClass, fWindow);
  auto* dlg = qobject_cast<TdlgBaseTransaction*>(o);
  if (!dlg) {
    // The registry may have created an object of another class; it is freed before the throw, and
    // deleting null does nothing.
    delete o;
    throw EKrError(Format(TranslateConst(QStringLiteral("UnknownDialogClass")), {dialogClass}));
  }
  // Owns the dialog from here on, so it is destroyed on each way out, including an exception.
  std::unique_ptr<TdlgBaseTransaction> owned(dlg);
  dlg->Initialize(fWindow->DovrManager(), fWindow->GetMainStore(), dmPacket);
  dlg->RestoreParams(params);
  // A cancelled dialog returns before the assignment below, leaving the caller's entered
  // parameters untouched.
  if (fWindow->ExecDialog(dlg, true) != QDialog::Accepted)
    return false;
  entered = dlg->SentParams();
  return true;
}

TfrOrderPacketWindow* TMainFormPackets::OpenOrderPacketWindow()
{
  // The requested index is read and reset at once, so a later call without a request opens on
  // sheet 0 even if this one returns early.
  const int sheet = OrderPacketActiveSheetIndex;
  OrderPacketActiveSheetIndex = 0;
  // An order packet window already open is reused: it is switched to the wanted sheet and
  // activated instead of opening a second one.
  for (QMdiSubWindow* w : fWindow->MdiArea()->subWindowList())
    if (auto* open = qobject_cast<TfrOrderPacketWindow*>(w->widget())) {
      open->SetCurrentSheet(sheet);
      fWindow->MdiArea()->setActiveSubWindow(w);
      return open;
    }
  TOrderPacketManager packets(fWindow->GetMainStore());
  GetOrderPackets(&packets);
  if (packets.Count() == 0)
    return nullptr;
  // A sheet's ".TEXT" columns read their lookup tables: an import resolves through them.
  if (IKelBrowseOpener* opener = TKelActionEnvironment::BrowseOpener()) {
    // Collects the lookup tables of every kind first, so that they are requested in one call
    // before the window is created.
    QStringList lookups;
    if (const TTEStoreCatalog* catalog = TTEStoreCatalog::Of(fWindow->GetMainStore(), false))
      for (int i = 0; i < packets.Count(); ++i)
        lookups << catalog->LookupTables(packets.Packet(i)->TableName);
    opener->LoadTables(lookups);
  }
  auto* window = new TfrOrderPacketWindow(fWindow, packets);
  window->SetCurrentSheet(sheet);
  fWindow->AddDisplay(window);
  return window;
}

void TMainFormPackets::OrderPacketExecute(QObject*, IKelContext*) { OpenOrderPacketWindow(); }

void TMainFormPackets::OrderPacketUpdate(QObject* sender)
{
  auto* a = qobject_cast<QAction*>(sender);
  if (!a)
    return;
  // Connection and store are checked first, because the packet kinds below are built from the
  // store.
  bool enabled = fWindow->DovrManager() && fWindow->DovrManager()->IsConnected() && fWindow->GetMainStore();
  // A user with no packet to enter (none of its kinds is the user's to send) would open nothing.
  if (enabled) {
    TOrderPacketManager packets(fWindow->GetMainStore());
    GetOrderPackets(&packets);
    enabled = packets.Count() > 0;
    // Said where the user finds it off.
    a->setToolTip(enabled ? QString() : TranslateConst(QStringLiteral("PktNoneToEnter")));
  }
  a->setEnabled(enabled);
}

// Finds the kind whose CopyAction is in the action group of the browser's own action. The
// manager's order decides: if the group holds the copy actions of both its first and second kinds,
// the first is returned. Separators are skipped before their action is read. The result belongs to
// the manager passed in.
TOrderPacket* TMainFormPackets::PacketForRow(TOrderPacketManager& packets, IKelContext* browser, const TKelRecord&)
{
  auto* b = dynamic_cast<TfrBaseBrowse*>(browser);
  TKelActionGroup* group = b && b->Action() ? b->Action()->ActionGroup() : nullptr;
  if (!group)
    return nullptr;
  for (int i = 0; i < packets.Count(); ++i)
    for (const TKelActionItem& item : group->Items())
      if (!item.IsSeparator() && item.Action->GetCode() == packets.Packet(i)->CopyAction)
        return packets.Packet(i);
  return nullptr;
}

namespace {
// One row of a browser as the context of a copy action.
class TPacketRowContext : public IKelContext
{
public:
  TPacketRowContext(const QString& source, const TKelRecord& row) : fSource(source), fRow(row) {}
  QString Source() const override { return fSource; }
  // The row brings no parameters of its own; the copy action's context below is built from the
  // source and record alone.
  TKelParams* Params() override { return nullptr; }
  TKelRecord Record() const override { return fRow; }

private:
  QString fSource;
  TKelRecord fRow;
};
}  // namespace

void TMainFormPackets::SaveToPacketExecute(QObject*, IKelContext* context)
{
  auto* browser = BrowserOf(context);
  // Falls back to the active browser when the call's context does not lead to one.
  if (!browser)
    browser = dynamic_cast<TfrBaseBrowse*>(fWindow->GetActiveBrowser());
  if (!browser)
    return;
  TOrderPacketManager packets(fWindow->GetMainStore());
  GetOrderPackets(&packets);
  // Each marked row as its kind's copy would enter it.
  QList<QPair<TOrderPacket*, TKelParams>> rows;
  for (const TKelRowHandle& h : browser->MarkedRows()) {
    if (!h.IsValid())
      continue;
    const TKelRecord r = h.Record();
    // A row without a matching kind, or whose copy action is not found, is passed over without
    // stopping the others.
    TOrderPacket* kind = PacketForRow(packets, browser, r);
    TKelContextAction* copy = kind ? fWindow->FindAction(kind->CopyAction) : nullptr;
    if (!copy)
      continue;
    TPacketRowContext row(browser->Source(), r);
    TKelActionContext ctx(copy, &row);
    // Only the preparation step runs, to fill the context's parameters; the copy action itself is
    // not executed, so its dialog does not open here.
    if (copy->OnPrepare)
      copy->OnPrepare(copy, &ctx);
    // The parameters are copied because the context and its row end with this pass of the loop.
    rows.append({kind, *ctx.Params()});
  }
  if (rows.isEmpty())
    return;
  // The first usable row decides which sheet is in front; rows of other kinds still go to their
  // own sheets below.
  OrderPacketActiveSheetIndex = packets.Index(rows.first().first);
  TfrOrderPacketWindow* window = OpenOrderPacketWindow();
  if (!window)
    return;
  // Each kind's question is asked at most once. Without this set, the rows appended here would
  // make the sheet look already filled and raise the question again.
  QSet<TOrderPacket*> asked;
  QSet<TOrderPacket*> skipped;
  for (auto& [kind, params] : rows) {
    // Looked up by transaction, since a reused window was built from an earlier manager and not
    // from the kinds of this call.
    TfrmBaseOrderPacket* sheet = window->SheetOf(kind->Transaction);
    if (!sheet || !sheet->Table() || skipped.contains(kind))
      continue;
    if (!asked.contains(kind)) {
      asked.insert(kind);
      if (sheet->Table()->RecordCount() > 0) {
        // Say the sheet holds 3 rows and 2 marked rows are to be added. Cancel leaves the 3 and
        // skips this kind, No empties the sheet first and ends with 2, and another answer ends
        // with 5.
        const int answer = TdlgStoreOrdersToPacket::Ask(fWindow, kind->Caption);
        if (answer == mrCancel) {
          skipped.insert(kind);
          continue;
        }
        if (answer == mrNo)
          sheet->Table()->Empty();
      }
    }
    params.DeleteHidden();
    sheet->AppendRow(params);
  }
}

// Takes the first kind that names an accept dialog, whatever the row is, or null if none does.
TOrderPacket* TMainFormPackets::AcceptPacketFor(TOrderPacketManager& packets, const TKelRecord&)
{
  for (int i = 0; i < packets.Count(); ++i)
    if (!packets.Packet(i)->AcceptDialogClass.isEmpty())
      return packets.Packet(i);
  return nullptr;
}

void TMainFormPackets::AcceptPacketExecute(QObject* sender, IKelContext* context)
{
  auto* browser = BrowserOf(context);
  if (!browser)
    browser = dynamic_cast<TfrBaseBrowse*>(fWindow->GetActiveBrowser());
  if (!browser)
    return;
  QList<quint32> rows;
  TKelTable* table = nullptr;
  for (const TKelRowHandle& h : browser->MarkedRows())
    if (h.IsValid()) {
      // A row id has meaning only together with its table, so both are kept, and the dialog
      // receives them as a pair.
      table = h.Table;
      rows << h.RowId;
    }
  if (rows.isEmpty() || !table)
    return;
  TOrderPacketManager packets(fWindow->GetMainStore());
  GetOrderPackets(&packets);
  TOrderPacket* kind = AcceptPacketFor(packets, table->Handle(rows.first()).Record());
  if (!kind || kind->AcceptDialogClass.isEmpty())
    return;
  // The dialog is destroyed when this method returns, so ShowAcceptPacket must be finished with it
  // by then.
  std::unique_ptr<TdlgBaseTE> owned(
      TdlgBaseTE::Create(kind->AcceptDialogClass, fWindow, fWindow->DovrManager(), fWindow->GetMainStore(), dmNew));
  auto* dlg = qobject_cast<TdlgBaseAcceptPacket*>(owned.get());
  if (!dlg)
    return;
  // The dialog keeps its own copy of the kind: the manager goes with this call.
  dlg->SetPacket(*kind);
  dlg->SetDeals(table, rows);
  TKelParams params;
  // Parameters come from the action that sent the call; for another sender they stay empty.
  if (auto* a = qobject_cast<TKelContextAction*>(sender))
    params = a->Params();
  ShowAcceptPacket(dlg, params);
}

void TMainFormPackets::ShowAcceptPacket(TdlgBaseAcceptPacket* dialog, const TKelParams& params)
{
  dialog->RestoreParams(params);
  bool show = true;
  // Asked after the parameters are restored, so the dialog can decide with them in place; setting
  // show to false ends the call without showing anything.
  dialog->CanShow(show);
  if (!show)
    return;
  // A handler set here replaces ExecDialog entirely. It must not keep the dialog, which
  // AcceptPacketExecute destroys soon after.
  if (OnShowDialogModal)
    OnShowDialogModal(dialog);
  else
    fWindow->ExecDialog(dialog, true);
}
