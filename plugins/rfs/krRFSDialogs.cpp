/*
 * Builds the RFS administration dialogs out of lookup frames, and registers their classes so they
 * can be created by name. A dialog's FormCreate adds the frames and binds them to a table, a
 * parameter and a key field; InitializeControls later loads the bound table and hands its rows to
 * the list. The order matters, because filling a list relies on the table name and fields that
 * Bind stored. The time of day has no lookup frame, so the time event dialog moves it in and out
 * of the parameters itself. The permission dialogs share one base that differs only by owner
 * table, transaction and reloaded table.
 */
#include "krRFSDialogs.h"

#include "krRFSTransMakerDialog.h"

#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krQorClient.h"
#include "krRFSModule.h"
#include "qwLookup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimeEdit>

// ---- TfrmRFSTransElemLookup

TfrmRFSTransElemLookup::TfrmRFSTransElemLookup(QObject* owner) : TfrmTransElemLookup(owner) {}

// Only configures the frame; no rows are read here. The table name and the field list are kept for
// PopulateLookup, so this has to run before InitializeControls.
void TfrmRFSTransElemLookup::Bind(const QString& table, const QString& param, const QString& keyField,
                                  const QString& listFields, bool required)
{
  fTableName = table;
  fListFields = listFields;
  SetParamName(param);
  SetSource(table, keyField, listFields);
  SetRequired(required);
}

void TfrmRFSTransElemLookup::InitializeControls()
{
  TfrmTransElemLookup::InitializeControls();
  PopulateLookup();
}

// Finds the table in the dialog's own store, asks the module to load it, then gives the list a
// sorted and filtered view of it. The view is attached even when the module has no client, so it
// then shows the rows the store already holds.
void TfrmRFSTransElemLookup::PopulateLookup()
{
  TdlgBaseTransaction* d = Dialog();
  TKelTable* table = d && d->Store() ? d->Store()->FindTable(fTableName) : nullptr;
  if (!table)
    return;  // the store lacks it: an empty list (OK stays off when required)
  // The list's table is loaded for it (SECUNIQ through its base); an enumeration only while it has no rows, as
  // nothing else loads it.
  const bool enumeration = fTableName.startsWith(QStringLiteral("ENUM_"), Qt::CaseInsensitive);
  // BOARDS is requested again for each frame that is filled, while ENUM_RFSEVENTTYPE is requested
  // at 0 rows and skipped once it has some.
  if (mdlRFS && mdlRFS->Client() && (!enumeration || table->RecordCount() == 0)) {
    // A name the client does not describe is replaced by SECURITIES, whatever that name is, so a
    // frame bound to a new table depends on the client knowing it.
    const bool described = mdlRFS->Client()->FindTable(fTableName) != nullptr;
    mdlRFS->LoadTable(described ? fTableName : QStringLiteral("SECURITIES"));
  }
  // "SHORTNAME;SECCODE" sorts by SHORTNAME; if the table has no such column, the key field gives
  // the order instead.
  const QString order = fListFields.section(QLatin1Char(';'), 0, 0);
  // The view gets its own copy of the filter, so LookupAccept must be assigned before the controls
  // are initialized; a later assignment does not reach this view. With no filter set, the rows are
  // all accepted.
  TAcceptRow accept = LookupAccept;
  auto* view = new TKelView(table, table->ColumnIndex(order) >= 0 ? order : List()->KeyField(),
                            [accept](const TKelRecord& r) { return !accept || accept(r); });
  List()->SetListSource(view, true);
}

namespace {

TfrmRFSTransElemLookup* AddRfsLookup(TdlgBaseTransaction* dialog, const QString& name, const QString& caption)
{
  auto* f = new TfrmRFSTransElemLookup(dialog);
  f->setObjectName(name);
  f->SetCaption(caption);
  dialog->AddFrame(f);
  return f;
}

}  // namespace

// ---- TdlgRfsTimeSet

TdlgRfsTimeSet::TdlgRfsTimeSet(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgRfsTimeSet"));
  setWindowTitle(QStringLiteral("New RFS Time Event"));
}

void TdlgRfsTimeSet::FormCreate()
{
  SetTransactionName(QStringLiteral("RFS:TRDTIME_SET"));
  SetCloseOnSuccess(false);
  auto lookup = [this](const QString& name, const QString& caption) { return AddRfsLookup(this, name, caption); };
  // The time row goes straight into the layout instead of through AddFrame, which is why
  // DisplayParams and GatherParams handle TIME by hand.
  auto* time = new QWidget(this);
  time->setObjectName(QStringLiteral("pnTime"));
  auto* row = new QHBoxLayout(time);
  row->setContentsMargins(0, 0, 0, 0);
  dtTime = TFields(time, this).Time(QStringLiteral("dtTime"), QStringLiteral("&Time:"));
  row->setStretchFactor(dtTime, 1);
  fFrameLayout->addWidget(time);
  // Board and security are both bound as optional, since either one is enough; InputAccepted
  // enforces that at least one is chosen.
  frmBoard = lookup(QStringLiteral("frmBoard"), QStringLiteral("Board:"));
  frmBoard->Bind(QStringLiteral("BOARDS"), QStringLiteral("BOARDID"), QStringLiteral("BOARDID"),
                 QStringLiteral("BOARDNAME;BOARDID"), false);
  frmSec = lookup(QStringLiteral("frmSec"), QStringLiteral("Security:"));
  frmSec->Bind(QStringLiteral("SECUNIQ"), QStringLiteral("SECCODE"), QStringLiteral("SECCODE"),
               QStringLiteral("SHORTNAME;SECCODE"), false);
  frmEvent = lookup(QStringLiteral("frmEvent"), QStringLiteral("Event:"));
  frmEvent->Bind(QStringLiteral("ENUM_RFSEVENTTYPE"), QStringLiteral("EVENTTYPE"), QStringLiteral("ID"),
                 QStringLiteral("TEXT;ID"), true);
}

// Tries TIME as a time, then as a date and time, then falls back to the system clock, and to
// midnight if nothing valid was found. The clock is cut to whole minutes: 10:47:35 is shown as
// 10:47.
void TdlgRfsTimeSet::DisplayParams(const TKelParams& params)
{
  QTime t = params.Get(QStringLiteral("TIME")).toTime();
  if (!t.isValid())
    t = params.Get(QStringLiteral("TIME")).toDateTime().time();
  if (!t.isValid() && DovrManager()) {
    const QTime now = DovrManager()->SystemDateTime().time();
    t = QTime(now.hour(), now.minute());
  }
  dtTime->setTime(t.isValid() ? t : QTime(0, 0));
  TdlgBaseTE::DisplayParams(params);
}

void TdlgRfsTimeSet::GatherParams(TKelParams& params)
{
  params.Put(QStringLiteral("TIME"), dtTime->time());
  TdlgBaseTE::GatherParams(params);
}

// The "one of two" rule cannot be expressed by the required flag of a single frame, so it is added
// to the base's own check.
bool TdlgRfsTimeSet::InputAccepted() const
{
  return TdlgBaseTE::InputAccepted() && (frmBoard->List()->HasCurrent() || frmSec->List()->HasCurrent());
}

// ---- Permission dialogs

TdlgRfsPerms::TdlgRfsPerms(QObject* owner, const QString& caption, const QString& transaction,
                           const QString& permsTable)
    : TdlgBaseTE(owner), fPermsTable(permsTable)
{
  setWindowTitle(caption);
  SetTransactionName(transaction);
}

// Called from FormCreate of the derived dialogs. The owner key does three jobs: it names the
// transaction parameter, it is the key field of the list, and it filters the reload after a
// success. It also picks the frame's object name, frmFirm for FIRMID and frmUser for any other
// key.
void TdlgRfsPerms::BuildFrames(const QString& ownerTable, const QString& ownerKey, const QString& ownerList,
                               const QString& ownerCaption)
{
  fOwnerKey = ownerKey;
  SetCloseOnSuccess(false);
  auto lookup = [this](const QString& name, const QString& caption) { return AddRfsLookup(this, name, caption); };
  frmOwner =
      lookup(ownerKey == QLatin1String("FIRMID") ? QStringLiteral("frmFirm") : QStringLiteral("frmUser"), ownerCaption);
  frmOwner->Bind(ownerTable, ownerKey, ownerKey, ownerList, true);
  frmSec = lookup(QStringLiteral("frmSec"), QStringLiteral("Security:"));
  frmSec->Bind(QStringLiteral("SECUNIQ"), QStringLiteral("SECCODE"), QStringLiteral("SECCODE"),
               QStringLiteral("SHORTNAME;SECCODE"), false);
  frmAccess = lookup(QStringLiteral("frmAccess"), QStringLiteral("Access:"));
  frmAccess->Bind(QStringLiteral("ENUM_RFSPERM"), QStringLiteral("ACCESS"), QStringLiteral("ID"),
                  QStringLiteral("TEXT"), true);
}

void TdlgRfsPerms::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  // Only a change that went through is reloaded, and only for its owner.
  if (job && job->Success() && mdlRFS) {
    TKelParams owner;
    // The owner is read from the parameters that were sent, not from the frame: the dialog stays
    // open, and another owner may be selected by the time the reply arrives.
    owner.Put(fOwnerKey, SentParams().Get(fOwnerKey));
    mdlRFS->LoadTable(fPermsTable, owner, false, {}, 2);
  }
  TdlgBaseTE::OnTransactionExecuted(sender, job);
}

TdlgFirmPerms::TdlgFirmPerms(QObject* owner)
    : TdlgRfsPerms(owner, QStringLiteral("Change Firm Permissions"), QStringLiteral("RFS:FIRM_PERM"),
                   QStringLiteral("FIRM_PERMS"))
{
  setObjectName(QStringLiteral("dlgFirmPerms"));
}

void TdlgFirmPerms::FormCreate()
{
  BuildFrames(QStringLiteral("FIRMS"), QStringLiteral("FIRMID"), QStringLiteral("FIRMNAME;FIRMID"),
              QStringLiteral("Firm:"));
}

TdlgUserPerms::TdlgUserPerms(QObject* owner)
    : TdlgRfsPerms(owner, QStringLiteral("Change RFS User Permissions"), QStringLiteral("RFS:USER_PERM"),
                   QStringLiteral("USER_PERMS"))
{
  setObjectName(QStringLiteral("dlgUserPerms"));
}

void TdlgUserPerms::FormCreate()
{
  BuildFrames(QStringLiteral("USERS"), QStringLiteral("USERID"), QStringLiteral("USERNAME;USERID"),
              QStringLiteral("User:"));
}

namespace krRFSDialogs {

// The non-modal list holds class names as text, so the string has to match the registered class
// exactly.
void Initialization()
{
  RegisterClassOnce<TfrmRFSTransElemLookup>();
  RegisterClassOnce<TdlgRfsTimeSet>();
  RegisterClassOnce<TdlgFirmPerms>();
  RegisterClassOnce<TdlgUserPerms>();
  RegisterClassOnce<TdlgRfsTransMaker>();
  TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgRfsTransMaker")});
}

// Undoes Initialization in reverse order, taking the non-modal entry back before the class it
// names.
void Finalization()
{
  TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgRfsTransMaker")});
  UnregisterClass<TdlgRfsTransMaker>();
  UnregisterClass<TdlgUserPerms>();
  UnregisterClass<TdlgFirmPerms>();
  UnregisterClass<TdlgRfsTimeSet>();
  UnregisterClass<TfrmRFSTransElemLookup>();
}

}  // namespace krRFSDialogs
