/*
 * Shows and edits the rows of one packet kind, sends them as a batch and writes the outcome back
 * into the rows; a tabbed window holds one such sheet per kind. Setup binds a sheet to its table
 * and must come before any row work. From then on the dialogs and the importer put rows into the
 * table, and Send turns the unsent ones into jobs of TdlgMultipleExecute. The status column steers
 * it all: a value starting with 'Y' means sent, and such a row is passed over. Rows are held as
 * handles, not positions, and the handles are checked again before use, because a row can vanish
 * while a dialog or a job runs.
 */
#include "krOrderPacketFrame.h"

#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krFrameworkTexts_p.h"
#include "krMainFormPackets.h"
#include "krMultipleExecute.h"
#include "krQorClient.h"
#include "krTranslateConst.h"
#include "krVexalMessage.h"
#include "qwKelGrid.h"
#include "qwVariant.h"

#include <QFile>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kRowPtr = QStringLiteral("$ROWPTR$");

// The text key doubles as the object name. The parent is the context of the connection, so the
// callback, which captures the frame, cannot outlive it.
QToolButton* Button(QWidget* parent, QLayout* layout, const char* key, std::function<void()> onClick)
{
  auto* b = new QToolButton(parent);
  b->setText(TranslateConst(QLatin1String(key)));
  b->setObjectName(QLatin1String(key));
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QObject::connect(b, &QToolButton::clicked, parent, [f = std::move(onClick)] { f(); });
  layout->addWidget(b);
  return b;
}

// Columns that are neither the user's input nor the transaction's: GetParams does not send them,
// SaveFile does not write them and EditRow does not blank them along with the others.
bool IsSystemColumn(const TKelColumn* c)
{
  return c->Name().startsWith(QLatin1String("SYS_"), Qt::CaseInsensitive) || c->IsComputed() || c->IsLookupField();
}

// Accepts a null job, which gives an empty text, as a job may end without a result.
QString ReplyOf(const TVexalJob* job)
{
  if (!job)
    return QString();
  if (auto* x = dynamic_cast<const TVexalExecuteJob*>(job))
    if (x->HasReply() && !x->Reply().Text().isEmpty())
      return x->Reply().Text();
  return job->ResultText();
}

}  // namespace

const QString TfrmBaseOrderPacket::kEntryStatus = QStringLiteral("SYS_ENTRYSTATUS");
const QString TfrmBaseOrderPacket::kReply = QStringLiteral("SYS_REPLY");

TfrmBaseOrderPacket::TfrmBaseOrderPacket(QObject* owner) : QWidget(qobject_cast<QWidget*>(owner))
{
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  fAdd = Button(this, bar, "PktAdd", [this] { AddRow(); });
  fEdit = Button(this, bar, "PktEdit", [this] { EditRow(); });
  fDelete = Button(this, bar, "PktDelete", [this] { DeleteRows(); });
  fLoad = Button(this, bar, "PktLoad", [this] {
    TFileDialogRequest r;
    r.Parent = this;
    r.MustExist = true;
    r.Filter = TranslateConst(QStringLiteral("PktFileFilter"));
    if (FileDialog(r))
      LoadFile(r.FileName);
  });
  fSave = Button(this, bar, "PktSave", [this] {
    TFileDialogRequest r;
    r.Parent = this;
    r.Save = true;
    r.DefaultExt = QStringLiteral("txt");
    r.Filter = TranslateConst(QStringLiteral("PktFileFilter"));
    if (FileDialog(r))
      SaveFile(r.FileName);
  });
  fSendAll = Button(this, bar, "PktSendAll", [this] { Send(false); });
  fSendSelected = Button(this, bar, "PktSendSelected", [this] { Send(true); });
  fCollateral = Button(this, bar, "PktCollateral", [this] { Collateral(); });
  bar->addStretch(1);
  v->addLayout(bar);
  fGrid = new TKelGrid(this);
  fGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  fGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  v->addWidget(fGrid, 1);
}

TfrmBaseOrderPacket::~TfrmBaseOrderPacket()
{
  // The grid lets go of the view before the view goes.
  fGrid->SetView(nullptr);
  delete fView;
}

TDovrManager* TfrmBaseOrderPacket::Manager() const { return fMain ? fMain->DovrManager() : nullptr; }

void TfrmBaseOrderPacket::Setup(TfmBaseMain* main, const TOrderPacket& packet)
{
  // The main window and the packet are stored first, because SetupGrid reads the packet's columns
  // and SetupColumns looks up the transaction through Manager().
  fMain = main;
  fPacket = packet;
  SetupGrid(packet.Table(main ? main->GetMainStore() : nullptr));
  SetupColumns(packet.Columns);
  UpdateButtons();
}

void TfrmBaseOrderPacket::SetupGrid(TKelTable* table)
{
  fTable = table;
  // Makes a second Setup possible: the grid drops the old view before it is deleted. Without a
  // table the sheet is left with no view, and the row operations return early.
  fGrid->SetView(nullptr);
  delete fView;
  fView = nullptr;
  if (!table)
    return;
  // The packet's own columns: status and reply, made with the first sheet over the table.
  if (!table->FindColumn(kEntryStatus))
    table->AddColumn(TKelColumnDef(kEntryStatus, dtString, 1, QStringLiteral("Status")));
  if (!table->FindColumn(kReply))
    table->AddColumn(TKelColumnDef(kReply, dtString, 0, QStringLiteral("Reply")));
  fView = new TKelView(table);
  // Columns the packet names but the table lacks are skipped; status and reply come last.
  QStringList fields;
  for (const QString& c : fPacket.ColumnList())
    if (table->FindColumn(c))
      fields << c;
  fields << kEntryStatus << kReply;
  fGrid->GridModel()->SetFields(fields);
  fGrid->SetView(fView);
  connect(fGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
}

void TfrmBaseOrderPacket::SetupColumns(const QString& fields)
{
  // Both lists start over, so entries added through RequiredColumns() or OptionalColumns() must be
  // added after Setup. Without a session, or with a transaction the manager does not know, nothing
  // is required.
  fRequired.clear();
  fOptional.clear();
  TDovrManager* m = Manager();
  TVexalMessage* x = m ? m->GetTransactions().Find(fPacket.Transaction) : nullptr;
  for (const QString& f : fields.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString name = f.trimmed();
    if (x)
      if (TVexalField* field = x->FindField(name); field && field->IsRequired())
        fRequired << name;
  }
}

QStringList TfrmBaseOrderPacket::MissingColumns(const TKelRecord& row) const
{
  QStringList out;
  // Only null counts as missing. A required column the table does not have is passed over, since
  // the row could not hold a value for it. The result has captions, not names, because Send shows
  // it to the user.
  for (const QString& c : fRequired) {
    if (fOptional.contains(c, Qt::CaseInsensitive))
      continue;
    const TKelColumn* col = row.Table()->FindColumn(c);
    if (col && row.IsNull(col->Index()))
      out << col->Caption();
  }
  return out;
}

void TfrmBaseOrderPacket::GetParams(TKelParams& params, const TKelRecord& row)
{
  TDovrManager* m = Manager();
  TVexalMessage* x = m ? m->GetTransactions().Find(fPacket.Transaction) : nullptr;
  TKelTable* t = row.Table();
  for (int i = 0; i < t->ColumnCount(); ++i) {
    const TKelColumn* c = t->Column(i);
    if (IsSystemColumn(c) || row.IsNull(i))
      continue;
    // With the message known, only its own fields pass; without it, each filled column that is not
    // a system one does. Null values are left out altogether, so the parameter is absent rather
    // than empty.
    if (x && !x->FindField(c->Name()))
      continue;
    params.Put(c->Name(), row.Value(i));
  }
}

void TfrmBaseOrderPacket::InitParams(TKelParams&) {}

QList<TKelRowHandle> TfrmBaseOrderPacket::SelectedRows() const
{
  // The selection model does not promise an order, so the row numbers are sorted to follow the
  // grid. A number past the end of the view is ignored.
  QList<int> indexes;
  if (fView && fGrid->selectionModel())
    for (const QModelIndex& i : fGrid->selectionModel()->selectedRows())
      indexes << i.row();
  std::sort(indexes.begin(), indexes.end());
  QList<TKelRowHandle> out;
  for (int i : indexes)
    if (i < fView->Count())
      out << fView->Record(i).Handle();
  return out;
}

QList<TKelRowHandle> TfrmBaseOrderPacket::ScopeRows(bool selectedOnly) const
{
  if (selectedOnly)
    return SelectedRows();
  QList<TKelRowHandle> out;
  if (fView)
    for (int i = 0; i < fView->Count(); ++i)
      out << fView->Record(i).Handle();
  return out;
}

bool TfrmBaseOrderPacket::CanExecute(bool selectedOnly)
{
  if (!fTable)
    return false;
  // One unsent row is enough: statuses Y, empty, Y give true, while Y, Y or no rows at all give
  // false. Missing values are not looked at here; Send deals with them row by row.
  const int status = fTable->ColumnIndex(kEntryStatus);
  for (const TKelRowHandle& h : ScopeRows(selectedOnly))
    if (h.IsValid() && !h.Record().AsString(status).startsWith(QLatin1Char('Y')))
      return true;
  return false;
}

void TfrmBaseOrderPacket::UpdateButtons()
{
  // Adding, editing and sending need a live session, while deleting, loading and saving work on
  // the table alone.
  const bool up = Manager() && Manager()->IsConnected() && fTable;
  const bool rows = fView && fView->Count() > 0;
  const bool selected = !SelectedRows().isEmpty();
  fAdd->setEnabled(up && !fPacket.DialogClass.isEmpty());
  fEdit->setEnabled(up && selected && !fPacket.DialogClass.isEmpty());
  fDelete->setEnabled(fTable && selected);
  fLoad->setEnabled(fTable != nullptr);
  fSave->setEnabled(rows);
  fSendAll->setEnabled(up && rows && CanExecute(false));
  fSendSelected->setEnabled(up && selected && CanExecute(true));
  fCollateral->setEnabled(up && fMain);
}

void TfrmBaseOrderPacket::WriteRow(TKelRecord& row, const TKelParams& params)
{
  // The row must be in an editable state and fTable set. Names starting with '$' are control
  // parameters, not columns. Computed and lookup columns cannot be stored, and the reply is
  // written by Send alone, so a parameter of that name is dropped.
  for (int i = 0; i < params.Count(); ++i) {
    const TKelParam& p = params[i];
    if (p.Name().startsWith(QLatin1Char('$')))
      continue;
    const TKelColumn* c = fTable->FindColumn(p.Name());
    if (!c || c->IsComputed() || c->IsLookupField() || c->Name() == kReply)
      continue;
    row.SetValue(c->Index(), p.Value());
  }
}

TKelRecord TfrmBaseOrderPacket::AppendRow(const TKelParams& params)
{
  // The caller must have checked fTable. The buttons are refreshed after Post, when the new row
  // counts for them.
  TKelRecord r = fTable->Append();
  WriteRow(r, params);
  r.Post();
  UpdateButtons();
  return r;
}

bool TfrmBaseOrderPacket::RunEntry(TKelParams& params)
{
  if (!fMain || fPacket.DialogClass.isEmpty())
    return false;
  // The dialog fills a separate set, so the caller's parameters are replaced only when the entry
  // was accepted.
  TKelParams entered;
  if (!fMain->Packets().RunPacketEntry(fPacket.DialogClass, params, entered))
    return false;
  params = entered;
  return true;
}

bool TfrmBaseOrderPacket::AddRow()
{
  if (!fTable)
    return false;
  TKelParams p;
  InitParams(p);
  if (!RunEntry(p))
    return false;
  const TKelRecord r = AppendRow(p);
  // Looked up by row id, as the view decides where the new row stands.
  if (fView)
    fGrid->selectRow(fView->IndexOf(r.RowId()));
  return true;
}

bool TfrmBaseOrderPacket::EditRow()
{
  const QList<TKelRowHandle> sel = SelectedRows();
  if (sel.isEmpty() || !sel.first().IsValid())
    return false;
  // Only the first selected row in grid order is edited. Its handle is kept across the dialog and
  // tested again afterwards, since the row may be deleted while the dialog is open.
  const TKelRowHandle h = sel.first();
  TKelParams p;
  GetParams(p, h.Record());
  if (!RunEntry(p) || !h.IsValid())
    return false;
  TKelRecord r = h.Record();
  r.Edit();
  // What the dialog left out is empty now; status and reply start again.
  for (int i = 0; i < fTable->ColumnCount(); ++i)
    if (!IsSystemColumn(fTable->Column(i)))
      r.SetValue(i, QVariant());
  // An empty status does not start with 'Y', so a row that was already sent can be sent again once
  // edited.
  r.SetValue(fTable->ColumnIndex(kEntryStatus), QVariant());
  r.SetValue(fTable->ColumnIndex(kReply), QVariant());
  WriteRow(r, p);
  r.Post();
  UpdateButtons();
  return true;
}

void TfrmBaseOrderPacket::DeleteRows()
{
  // The handles are gathered before the first deletion, so rows moving up in the view do not
  // change which ones go.
  for (const TKelRowHandle& h : SelectedRows())
    if (h.IsValid())
      fTable->Delete(h.RowId);
  UpdateButtons();
}

bool TfrmBaseOrderPacket::LoadFile(const QString& fileName)
{
  if (!fTable)
    return false;
  // When no importer comes back for the kind's class, the plain one takes its place.
  std::unique_ptr<TKelDovrImporter> importer = TKelDovrImporter::Create(fPacket.ImporterClass, fTable);
  if (!importer)
    importer = TKelDovrImporter::Create(QString(), fTable);
  importer->SetAppend(true);
  const bool ok = importer->LoadFromFile(this, fileName, fPacket.Caption, 0, 0, 0, this);
  UpdateButtons();
  return ok;
}

bool TfrmBaseOrderPacket::SaveFile(const QString& fileName) const
{
  if (!fTable || !fView)
    return false;
  // The columns come from the table, not from the packet's list, so the file also carries those
  // the grid does not show. The rows follow the view.
  QStringList cols;
  for (int i = 0; i < fTable->ColumnCount(); ++i)
    if (!IsSystemColumn(fTable->Column(i)))
      cols << fTable->Column(i)->Name();
  // Quotes a value only when it holds the separator or a quote, and doubles the inner quotes: a;b
  // becomes "a;b", and 5" pipe becomes "5"" pipe".
  auto quote = [](QString s) {
    if (s.contains(QLatin1Char(';')) || s.contains(QLatin1Char('"')))
      s = QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return s;
  };
  // Opening truncates, so an existing file loses its contents here, before the first row is
  // written.
  QFile f(fileName);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    MessageDlg(const_cast<TfrmBaseOrderPacket*>(this), QStringLiteral("%1: %2").arg(fileName, f.errorString()), mtError,
               {mrOk});
    return false;
  }
  QTextStream out(&f);
  out << cols.join(QLatin1Char(';')) << '\n';
  for (int i = 0; i < fView->Count(); ++i) {
    const TKelRecord r = fView->Record(i);
    QStringList fields;
    for (const QString& c : cols)
      fields << quote(r.AsString(c));
    out << fields.join(QLatin1Char(';')) << '\n';
  }
  return true;
}

// Works in three passes: rows in scope are checked and turned into jobs, the batch runs, and the
// replies are noted in the rows. With one row already sent, one lacking a required value and two
// complete ones, two jobs are made; if one of them is refused, the result is 1.
int TfrmBaseOrderPacket::Send(bool selectedOnly)
{
  TDovrManager* m = Manager();
  if (!fTable || !m || !CanExecute(selectedOnly))
    return 0;
  const int status = fTable->ColumnIndex(kEntryStatus);
  const int reply = fTable->ColumnIndex(kReply);
  // The status is touched only on success, so a refused or incomplete row stays unsent and the
  // next Send takes it up again. The reply is overwritten each time.
  auto note = [&](const TKelRowHandle& h, const QString& text, bool sent) {
    if (!h.IsValid())
      return;
    TKelRecord r = h.Record();
    r.Edit();
    if (sent)
      r.SetValue(status, QStringLiteral("Y"));
    r.SetValue(reply, text);
    r.Post();
  };
  // The frame is the owner, which also makes it the parent of the summary dialog.
  TdlgMultipleExecute batch(this, m);
  for (const TKelRowHandle& h : ScopeRows(selectedOnly)) {
    if (!h.IsValid() || h.Record().AsString(status).startsWith(QLatin1Char('Y')))
      continue;
    // An incomplete row never becomes a job, so it is missing from the batch's counts and summary;
    // its reply column alone tells why.
    const QStringList missing = MissingColumns(h.Record());
    if (!missing.isEmpty()) {
      note(h, Format(TranslateConst(QStringLiteral("PktMissingValues")), {missing.join(QStringLiteral(", "))}), false);
      continue;
    }
    TKelParams p;
    GetParams(p, h.Record());
    // Ties the job to its row, so the reply finds its way back whatever the order of jobs and
    // rows. It is put after GetParams, which fills in the transaction's own fields.
    p.Put(kRowPtr, h.ToVariant());
    batch.Add(p);
  }
  // If no job was added, this shows nothing and the good count stays 0.
  batch.Execute(fPacket.Transaction, true);
  for (const TdlgMultipleExecute::TJob& job : batch.Jobs()) {
    // A row deleted while its job ran has nothing to note.
    note(TKelRowHandle::FromVariant(job.Params.Get(kRowPtr)), ReplyOf(job.Result.get()),
         job.Result && job.Result->Success());
  }
  UpdateButtons();
  return batch.GoodResults();
}

void TfrmBaseOrderPacket::Collateral()
{
  if (!fMain)
    return;
  // Takes the current row, which need not be a selected one. Without a current row a default
  // record is handed on.
  const QModelIndex cur = fGrid->currentIndex();
  TKelRecord row;
  if (fView && cur.isValid() && cur.row() < fView->Count())
    row = fView->Record(cur.row());
  fMain->Packets().CalculateOrderPacketProvision(row);
}

// ---- TfrOrderPacketWindow --------------------------------------------------------

TfrOrderPacketWindow::TfrOrderPacketWindow(TfmBaseMain* main, const TOrderPacketManager& packets)
{
  setObjectName(QStringLiteral("OrderPacketWindow"));
  setWindowTitle(TranslateConst(QStringLiteral("PktWindowCaption")));
  auto* v = new QVBoxLayout(this);
  fTabs = new QTabWidget(this);
  v->addWidget(fTabs);
  for (int i = 0; i < packets.Count(); ++i) {
    const TOrderPacket* p = packets.Packet(i);
    TfrmBaseOrderPacket* frame = nullptr;
    // The kind may name its own frame class. An object of another type is deleted again, and then,
    // as with an unknown name, the base frame serves the sheet.
    if (TMetaClass* meta = TClassRegistry::Instance().Find(p->FrameClass)) {
      QObject* o = meta->Create(nullptr);
      frame = qobject_cast<TfrmBaseOrderPacket*>(o);
      if (!frame)
        delete o;
    }
    if (!frame)
      frame = new TfrmBaseOrderPacket(nullptr);
    frame->setObjectName(p->Transaction);
    // The tab widget becomes the frame's parent here and so owns it.
    fTabs->addTab(frame, p->Caption);
    frame->Setup(main, *p);
  }
}

int TfrOrderPacketWindow::SheetCount() const { return fTabs->count(); }

TfrmBaseOrderPacket* TfrOrderPacketWindow::Sheet(int index) const
{
  // An index out of range gives null, as the tab widget has no page there.
  return qobject_cast<TfrmBaseOrderPacket*>(fTabs->widget(index));
}

TfrmBaseOrderPacket* TfrOrderPacketWindow::SheetOf(const QString& transaction) const
{
  // The first sheet whose transaction matches wins, whatever the case of the letters.
  for (int i = 0; i < fTabs->count(); ++i)
    if (TfrmBaseOrderPacket* s = Sheet(i); s && s->Packet().Transaction.compare(transaction, Qt::CaseInsensitive) == 0)
      return s;
  return nullptr;
}

int TfrOrderPacketWindow::CurrentSheet() const { return fTabs->currentIndex(); }

void TfrOrderPacketWindow::SetCurrentSheet(int index)
{
  // An index out of range leaves the current sheet as it is.
  if (index >= 0 && index < fTabs->count())
    fTabs->setCurrentIndex(index);
}

int TdlgStoreOrdersToPacket::Ask(QWidget* parent, const QString& packetCaption)
{
  // Answers the button pressed, with Yes as the default; acting on the choice is the caller's
  // part.
  return MessageDlg(parent, Format(TranslateConst(QStringLiteral("PktStoreAppend")), {packetCaption}), mtConfirmation,
                    {mrYes, mrNo, mrCancel}, mrYes);
}

namespace krOrderPacketFrame {
// Makes the base frame known by name, so that a kind can give it as its FrameClass.
void Initialization() { RegisterClassOnce<TfrmBaseOrderPacket>(); }
}  // namespace krOrderPacketFrame

void krFrameworkTexts::OrderPacketFrame()
{
  // The Pkt keys of the buttons are also their object names, so renaming one changes both. The
  // texts of PktMissingValues and PktStoreAppend must keep their single %s, as the calls pass one
  // argument.
  RegisterConsts({{"PktAdd", "Add..."},
                  {"PktEdit", "Edit..."},
                  {"PktDelete", "Delete"},
                  {"PktLoad", "Load..."},
                  {"PktSave", "Save to File..."},
                  {"PktSendAll", "Send All"},
                  {"PktSendSelected", "Send Selected"},
                  {"PktCollateral", "Collateral..."},
                  {"PktOrders", "Orders"},
                  {"PktWindowCaption", "Order Packet"},
                  {"PktMissingValues", "no value of %s"},
                  {"PktStoreAppend", "The packet \"%s\" has rows.|Add the new rows to them? (No replaces them.)"},
                  {"PktFileFilter", "Text files (*.txt *.csv);;All files (*)"},
                  {"PktNoneToEnter", "None of the packet kinds is yours to enter."}});
}
