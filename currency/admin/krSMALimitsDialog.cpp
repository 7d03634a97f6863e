/*
 * Edits the limits and access lists of one owner, a user or a user group of a firm, and sends the
 * changes as one batch. A chosen owner goes through UpdateLimits to SetupTable, which gives each
 * element a view of the owner's rows and a working copy under the page's grid and editor strip.
 * Edits change the copy and mark the element in fChanges. SaveChanges builds the batch from the
 * marked elements, and OnTransactionExecuted sets the saved ones up anew. While fChanging is above
 * zero, control changes come from the code and do not count as edits.
 */
#include "krSMALimitsDialog.h"
#include "krQorConsts.h"

#include "krAccessManager.h"
#include "krBaseMainForm.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krGridEditFrame.h"
#include "krQorClient.h"
#include "krScreenCursor.h"
#include "krSettings.h"
#include "krTableHelper.h"
#include "krTableLoads.h"
#include "krTransElemIdFrame.h"
#include "krTransElemSec.h"
#include "krTranslateConst.h"
#include "krVexalMessage.h"
#include "qwKelGrid.h"
#include "qwLookup.h"
#include "qwNumberEdit.h"
#include "qwSynchroTable.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString F_FIRMID = QStringLiteral("FIRMID");
const QString F_USERID = QStringLiteral("USERID");
const QString F_OWNERTYPE = QStringLiteral("SMALIMITSOWNERTYPE");
const QString F_STATUS = QStringLiteral("USERLIMITSTATUS");
const QString F_LISTTYPE = QStringLiteral("UACCESSLISTTYPE");

// Table and transaction of each element, in element order.
const char* const kMessageNames[][2] = {
    {"USERS", "SET_U_LIMIT_PARAMS"},
    {"U_ORDER_LIMITS", "SET_U_ORDER_LIMIT"},
    {"U_HOLD_LIMITS", "SET_U_HOLD_LIMIT"},
    {"U_POSN_LIMITS", "SET_U_POSN_LIMIT"},
    {"USER_CLIENT", "OPR_USER_CLIENT_SET"},
    {"U_BOARD_ACCESS", "SET_U_BOARD_ACCESS"},
    {"U_SECUNIQ_ACCESS", "SET_U_SECUNIQ_ACCESS"},
    {"U_SEC_ACCESS", "SET_U_SEC_ACCESS"},
    {"U_TRDACC_BOARD_RESTR", "SET_U_TRDACC_BOARD_RESTR"},
};

// The list mode column of the owner's record for each list element.
const char* ListModeColumn(int elem)
{
  // UpdateLimits asks for the elements from smaBoards to smaSecBoards, which are the three cases
  // here: their mode stands in a column of the owner's own row and not in the element's table.
  switch (elem) {
  case TdlgTransSMALimits::smaBoards:
    return "BOARDACCESSTYPE";
  case TdlgTransSMALimits::smaSecs:
    return "SECUNIQACCESSTYPE";
  case TdlgTransSMALimits::smaSecBoards:
    return "SECACCESSTYPE";
  default:
    return "";
  }
}

struct TPageText
{
  const char* Name;  // object names: Name + "Grid", Name + "Editor"
  const char* Page;
  const char* Switch;
};

// Indexed by element, as kMessageNames is. The blank first entry keeps the place of smaGeneral,
// which has no page, so the page of an element has the index element - 1 in fPages.
const TPageText kPages[] = {
    {"", "", ""},
    {"OrderLimits", "Order limits", "Turn on order limits"},
    {"HoldLimits", "Max. security positions",
     "Turn on the maximum buy and sell intraday positions limits (in securities)"},
    {"PosLimits", "Max. money positions", "Turn on the maximum buy and sell intraday positions limits (in money)"},
    {"ClientList", "Client code limits", "Limit list of allowed client"},
    {"BoardList", "List of boards", "Limit list of allowed boards"},
    {"SecList", "List of security codes", "Limit list of allowed security codes"},
    {"SecBoardList", "List of securities", "Limit list of allowed securities"},
    {"TrdaccBoardList", "Trd. accounts - boards", "Limit list of allowed boards for trading accounts"},
};

// Both the strips' limit on rows and the second number in the switches' captions.
constexpr int kMaxRestrictions = 500;
// A session that is not an administrator's and lacks this flag in its access flags gets the
// read-only mode in FormCreate.
constexpr qint64 kSmaAccessFlag = 0x8000000;

// The last firm and user chosen, shared by the dialogs opened one after another. DisplayParams
// falls back on them when its parameters name none, and ClearLastChoice empties them.
QString gLastFirmID;
QString gLastUserID;

bool HasColumns(const TKelTable* t, std::initializer_list<const QString*> names)
{
  // A null table counts as one without the columns, so callers pass what FindTable gave them
  // without a test of their own.
  if (!t)
    return false;
  for (const QString* n : names)
    if (!t->FindColumn(*n))
      return false;
  return true;
}

// One of the style's standard icons, kept with the style: each reading decodes its images anew, and every
// opening of the dialog would pay for that.
QIcon StyleMark(QStyle* style, QStyle::StandardPixmap which, const char* name)
{
  QVariant kept = style->property(name);
  // A property that was not set yet reads as an invalid variant, whose type is not QIcon, so the
  // first request decodes the icon and stores it. A new style object starts without the property
  // and goes through this once more.
  if (kept.metaType() != QMetaType::fromType<QIcon>()) {
    kept = QVariant::fromValue(style->standardIcon(which));
    style->setProperty(name, kept);
  }
  return kept.value<QIcon>();
}

}  // namespace

TdlgTransSMALimits::TdlgTransSMALimits(QObject* owner) : TdlgBaseTE(owner) {}

TdlgTransSMALimits::~TdlgTransSMALimits()
{
  // The strips let go of their grids before the working copies go.
  for (TLimitControls& c : fControls) {
    // Taken down from the top: the strip works on the grid, the grid shows the copy's view, the
    // copy follows SourceView, and the accept function of SourceView holds a plain pointer to
    // SourceFilter. Another order would leave one of them reading an object that is gone.
    if (c.Editor)
      c.Editor->SetGrid(nullptr);
    if (c.Grid)
      c.Grid->SetView(nullptr);
    c.TargetTable.reset();
    c.SourceView.reset();
    c.SourceFilter.reset();
  }
  // The screen cursor outlives the dialog, so it is put back here when loads are still running.
  // Their completions find the dialog gone and no longer count down.
  if (fLoadingCount > 0)
    SetScreenCursor(crDefault);
}

// The element is used as an index with no range check, here and in TransactionName, so it has to
// lie between smaGeneral and the last element before smaCount.
QString TdlgTransSMALimits::TableName(TLimitElem elem) { return QLatin1String(kMessageNames[elem][0]); }

QString TdlgTransSMALimits::TransactionName(TLimitElem elem) { return QLatin1String(kMessageNames[elem][1]); }

bool TdlgTransSMALimits::Available(TLimitElem elem)
{
  TDovrManager* m = TDovrManager::Instance();
  // An element needs both its table to show the rows and its transaction to change them; with one
  // of the two it is not offered.
  return m && m->HasTable(QString(), TableName(elem)) && m->HasTransaction(TransactionName(elem));
}

bool TdlgTransSMALimits::Available()
{
  // The general element is required, since its switch and rate belong to the owner as a whole, and
  // at least one element with a page has to come with it.
  if (!Available(smaGeneral))
    return false;
  for (int e = smaOrders; e < smaCount; ++e)
    if (Available(TLimitElem(e)))
      return true;
  return false;
}

void TdlgTransSMALimits::ClearLastChoice()
{
  gLastFirmID.clear();
  gLastUserID.clear();
}

// ---- Creation --------------------------------------------------------------------------

void TdlgTransSMALimits::FormCreate()
{
  // The order of the steps matters: the widgets come first, then the helper tables and filters,
  // then what is available, then the signals. SetLimitOwner closes the method because it uses the
  // results of them all.
  setObjectName(QStringLiteral("dlgTransSMALimits"));
  setWindowTitle(tr("SMA Limits"));
  setSizeGripEnabled(true);
  setMinimumSize(1024, 600);
  SetTransactionName(TransactionName(smaGeneral));
  fAdministrator = IsAdministrator();
  // An administrator is not held to the access flag; for others the flag decides between editing
  // and looking.
  fReadOnlyMode = !fAdministrator && (AccessManager().Flags() & kSmaAccessFlag) == 0;

  auto* body = new QHBoxLayout;
  fFrameLayout->addLayout(body, 1);
  auto* left = new QWidget(this);
  left->setObjectName(QStringLiteral("LeftPanel"));
  left->setFixedWidth(300);
  auto* leftLay = new QVBoxLayout(left);
  leftLay->setContentsMargins(0, 0, 0, 0);
  body->addWidget(left);

  auto* firmBox = new QWidget(left);
  firmBox->setLayout(new QVBoxLayout);
  firmBox->layout()->setContentsMargins(0, 0, 0, 0);
  leftLay->addWidget(firmBox);
  fFirmFrame =
      AddFrame<TfrmTransElemId>().Name(QStringLiteral("frmFirmID")).In(firmBox).Then([this](TfrmTransElemId* f) {
        f->SetListMode(TfrmTransElemId::lmFirm);
        f->SetCaptions(tr("Firm:") + QLatin1Char('|') + tr("User:"));
        // The list calls this back whenever it is filtered, and AcceptFirm reads the state of that
        // moment. A change of the check box or of the firm therefore needs a Refresh of the list,
        // which RefilterLookups does.
        f->SetOnAccept([this](const TKelRecord& r) { return AcceptFirm(r); });
      });
  fOnlySMAUsers = AddCheckBox(QStringLiteral("OnlySMAUsers"), tr("SMA users")).Checked().In(leftLay);
  fOnlySMAUsers->setVisible(!fReadOnlyMode);
  fUsers = new QRadioButton(tr("User:"), left);
  fUsers->setObjectName(QStringLiteral("rbUsers"));
  leftLay->addWidget(fUsers);
  auto* userBox = new QWidget(left);
  userBox->setLayout(new QVBoxLayout);
  userBox->layout()->setContentsMargins(0, 0, 0, 0);
  leftLay->addWidget(userBox);
  fUserFrame =
      AddFrame<TfrmTransElemId>().Name(QStringLiteral("frmUserID")).In(userBox).Then([this](TfrmTransElemId* f) {
        f->SetListMode(TfrmTransElemId::lmUser);
        f->SetCaptions(QString() + QLatin1Char('|') + QString());
        f->SetOnAccept([this](const TKelRecord& r) { return AcceptUser(r); });
      });
  fGroups = new QRadioButton(tr("User group:"), left);
  fGroups->setObjectName(QStringLiteral("rbGroups"));
  leftLay->addWidget(fGroups);
  fGroupLookup = new TKelLookupCombo(left);
  fGroupLookup->setObjectName(QStringLiteral("lcGroupID"));
  leftLay->addWidget(fGroupLookup);
  fRestrictionOn = AddCheckBox(QStringLiteral("RestrictionOn"), tr("Turn on restrictions")).In(leftLay);
  auto* rate = new QHBoxLayout;
  leftLay->addLayout(rate);
  TNumberFieldBuilder rateLimit = AddNumber(QStringLiteral("neTransRateLimit"), tr("Transaction rate limit:"));
  fRateLabel = rateLimit.LabelName(QStringLiteral("lblTransRateLimit")).Digits(6).In(rate).Label();
  fTransRateLimit = rateLimit;
  fLimitsList = new QListWidget(left);
  fLimitsList->setObjectName(QStringLiteral("lvLimits"));
  // One line and one mark each: every item is laid out as the first (else each paint measures them all).
  fLimitsList->setUniformItemSizes(true);
  leftLay->addWidget(fLimitsList, 1);

  fPages = new QStackedWidget(this);
  fPages->setObjectName(QStringLiteral("pcLimits"));
  body->addWidget(fPages, 1);
  // Pages are made for unavailable elements too, because the code turns a page index into an
  // element by adding 1. A page left out would shift the ones after it. What is unavailable is
  // kept out of the list on the left instead.
  for (int e = smaOrders; e < smaCount; ++e)
    fPages->addWidget(CreatePage(TLimitElem(e)));

  fApply = Buttons()->addButton(tr("Apply Changes"), QDialogButtonBox::ActionRole);
  fApply->setObjectName(QStringLiteral("actApply"));
  fRevert = Buttons()->addButton(tr("Revert Changes..."), QDialogButtonBox::ActionRole);
  fRevert->setObjectName(QStringLiteral("actRevert"));
  // OK stays hidden (after the box laid its buttons out again): the save question presses it.
  OkButton()->hide();
  connect(fApply, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      if (HasChanges()) {
        // Apply leaves the dialog open. accept() sets the same switch the other way, so each of
        // them has to set it anew before saving.
        SetCloseOnSuccess(false);
        SaveChanges();
      }
    });
  });
  connect(fRevert, &QPushButton::clicked, this, [this] { Guarded([this] { Revert(); }); });

  // Helpers and filters of the session.
  TDovrManager* m = DovrManager();
  fFirmsTable = std::make_unique<TFirmsTable>(m, Store() ? Store()->FindTable(QStringLiteral("FIRMS")) : nullptr);
  fUsersTable = std::make_unique<TUsersTable>(m, Store() ? Store()->FindTable(QStringLiteral("USERS")) : nullptr);
  // The helpers exist even without their tables, so the code tests Table() before it uses the
  // rows; Initialize is called only when there are some to work on.
  if (fFirmsTable->Table())
    fFirmsTable->Initialize();
  if (fUsersTable->Table())
    fUsersTable->Initialize();
  fUserGroupsTable = Store() ? Store()->FindTable(QStringLiteral("USERGROUPS")) : nullptr;
  if (fUserGroupsTable) {
    fGroupLookup->SetKeyField(QStringLiteral("USERGROUP"));
    fGroupLookup->SetListFields(QStringLiteral("USERGROUP"));
    // The filter asks for the current firm at each refresh and gives an empty list while no firm
    // is chosen. The group combo is filled again through RefilterLookups when the firm changes.
    fGroupLookup->SetListSource(new TKelView(fUserGroupsTable, QStringLiteral("USERGROUP"),
                                             [this](const TKelRecord& r) {
                                               return !CurrentFirmID().isEmpty() &&
                                                      r.AsString(F_FIRMID) == CurrentFirmID();
                                             }),
                                true);
    if (m)
      EnsureLoaded(m, {QStringLiteral("USERGROUPS")}, this, [this](bool ok, const QString&) {
        // The group of a read-only user shows as soon as the groups are there.
        if (!ok || !fReadOnlyMode || !fUsersTable)
          return;
        // Raised around the new key so that a KeyChanged it causes is not taken for the operator's
        // choice, which would set the group as the current one and load its tables.
        ++fChanging;
        fGroupLookup->SetKeyValue(fUsersTable->GroupOf(fCurrentUser.IsValid() ? fCurrentUser.Record() : TKelRecord()));
        --fChanging;
        UpdateControls();
      });
  }
  // The tables the editors' lists read.
  if (m)
    EnsureLoaded(m, {QStringLiteral("TRDACC"), QStringLiteral("SECUNIQ"), QStringLiteral("BOARDS"),
                     QStringLiteral("SECURITIES"), QStringLiteral("CURRENCY")});
  TKelTable* trdAcc = Store() ? Store()->FindTable(QStringLiteral("TRDACC")) : nullptr;
  TKelTable* clients = Store() ? Store()->FindTable(QStringLiteral("CLIENTCODES")) : nullptr;
  // Both filters start without conditions; UpdateFirm gives them the firm, and the strips' lookup
  // lists ask them in SetupTable.
  fTrdAccFilter = std::make_unique<TParamsFilter>(trdAcc);
  fClientFilter = std::make_unique<TParamsFilter>(clients);

  for (int e = 0; e < smaCount; ++e) {
    TLimitControls& c = fControls[size_t(e)];
    c.Available = Available(TLimitElem(e));
    // Client codes stay read-only for anyone but an administrator, even with the access flag that
    // opens the other elements.
    c.ReadOnly = !fAdministrator && (fReadOnlyMode || e == smaClients);
  }
  // Here e is a page index, so its element is e + 1; page 0 belongs to smaOrders.
  for (int e = 0; e < fPages->count(); ++e)
    if (fControls[size_t(e + 1)].Available)
      fLimitNames.append({tr(kPages[e + 1].Page), TLimitElem(e + 1)});

  // Events.
  connect(fOnlySMAUsers, &QCheckBox::toggled, this, [this] { RefilterLookups(); });
  connect(fUsers, &QRadioButton::clicked, this, [this] { Guarded([this] { SetLimitOwner(loUser); }); });
  connect(fGroups, &QRadioButton::clicked, this, [this] { Guarded([this] { SetLimitOwner(loGroup); }); });
  connect(fGroupLookup, &TKelLookupCombo::KeyChanged, this, [this] {
    if (!fChanging)
      Guarded([this] { SetCurrentGroupID(VarToStr(fGroupLookup->KeyValue())); });
  });
  // clicked is not raised by setChecked, but textChanged below is raised by setText. That is why
  // RestrictionOnClick tests fChanging: UpdateLimits fills the rate of a new owner in code, and
  // this must not count as an edit.
  connect(fRestrictionOn, &QCheckBox::clicked, this, [this] { RestrictionOnClick(); });
  connect(fTransRateLimit, &QLineEdit::textChanged, this, [this] { RestrictionOnClick(); });
  connect(fTransRateLimit, &QLineEdit::editingFinished, this, [this] {
    // A zero rate is no rate.
    if (fTransRateLimit->Valid() && fTransRateLimit->AsInteger() == 0 && !fTransRateLimit->text().isEmpty())
      fTransRateLimit->clear();
  });
  // The index is -1 when the stack has no page. Otherwise the page now shown gets its grid and
  // strip, if they are still waiting.
  connect(fPages, &QStackedWidget::currentChanged, this, [this](int page) {
    if (page >= 0)
      BuildStrip(TLimitElem(page + 1));
  });
  // A page's grid is a good part of an opening: the hidden pages' wait until shown (or asked for).
  BuildGrid(CurrentPage());
  connect(fLimitsList, &QListWidget::currentRowChanged, this, [this](int row) {
    // SelectPage moves the row itself and sets fSelecting meanwhile, so the list does not call it
    // again from here.
    if (fSelecting || row < 0)
      return;
    if (QListWidgetItem* it = fLimitsList->item(row))
      SelectPage(TLimitElem(it->data(Qt::UserRole).toInt()));
  });

  // SetLimitOwner returns at once when the owner's kind does not change. Starting from the other
  // kind makes the first call run in full, which checks the radio button and fills the list of
  // limits.
  fLimitOwner = loGroup;
  SetLimitOwner(loUser);
}

// Makes the page of an element except for its grid, which BuildGrid adds when the page is shown or
// asked for, and wires the strip's events to the element.
QWidget* TdlgTransSMALimits::CreatePage(TLimitElem elem)
{
  TLimitControls& c = fControls[elem];
  auto* page = new QWidget(fPages);
  page->setObjectName(QStringLiteral("ts") + QLatin1String(kPages[elem].Name));
  auto* lay = new QVBoxLayout(page);
  auto* title = new QLabel(tr(kPages[elem].Page), page);
  title->setObjectName(QStringLiteral("lbl") + QLatin1String(kPages[elem].Name));
  c.Title = title;
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  lay->addWidget(title);
  auto* top = new QHBoxLayout;
  // The plain caption is kept apart from the switch's text, which UpdateRestrictionCount extends
  // with the number of rows.
  c.CaptionText = tr(kPages[elem].Switch);
  c.OnOff = AddCheckBox(QLatin1String(kPages[elem].Name) + QStringLiteral("On"), c.CaptionText).In(top);
  top->setStretchFactor(c.OnOff, 1);
  // Elements that are not lists get no pair of radio buttons, so code that runs over the elements
  // tests BlackList and WhiteList before using them.
  if (IsList(elem)) {
    const QString name = QLatin1String(kPages[elem].Name);
    TKelRadioGroup* list = AddRadioGroup(name + QStringLiteral("Type"))
                               .Item(QStringLiteral("B"), tr("Black list"), name + QStringLiteral("Black"))
                               .Item(QStringLiteral("W"), tr("White list"), name + QStringLiteral("White"))
                               .Horizontal()
                               .Flat()
                               .In(top);
    c.BlackList = list->Button(QStringLiteral("B"));
    c.WhiteList = list->Button(QStringLiteral("W"));
    for (QRadioButton* b : {c.BlackList, c.WhiteList})
      connect(b, &QRadioButton::clicked, this, [this, elem] { BlackOrWhiteListClick(elem); });
  }
  lay->addLayout(top);
  c.Editor = new TfrmGridEdit(page);
  c.Editor->setObjectName(QLatin1String(kPages[elem].Name) + QStringLiteral("Editor"));
  c.Editor->SetMaxRecords(kMaxRestrictions);
  c.Editor->SetMaxRecordsMessage(TranslateConst(QStringLiteral("SMARecordLimitExceeded")));
  c.Editor->SetNullKeys(elem == smaOrders);
  c.Editor->SetNullValues(true);
  if (elem == smaHoldings)
    c.Editor->SetNumberOptionsFor(QStringLiteral("VALPOSITION"), neoNegativeAllowed);
  lay->addWidget(c.Editor);
  c.Page = page;
  connect(c.OnOff, &QCheckBox::clicked, this, [this, elem] { Guarded([this, elem] { LimitsOnClick(elem); }); });
  c.Editor->SetOnBeforeEditRow([this](TKelGrid* grid, const TKelRecord&, TfrmGridEdit::TGridEditAction) {
    // The event brings a grid and not an element. smaGeneral has no grid, so ElementOfGrid returns
    // it to say that the grid was not found.
    const TLimitElem e = ElementOfGrid(grid);
    if (e == smaGeneral)
      return;
    // The copy stops following its source before the row is written. From here on the two may
    // differ, and that difference is what CreateChangeList sends.
    if (fControls[e].TargetTable)
      fControls[e].TargetTable->Stop();
    Changed(e);
  });
  c.Editor->SetOnAfterEditRow([](TKelGrid* grid, quint32 rowId, TfrmGridEdit::TGridEditAction action) {
    TKelTable* t = grid->View() ? grid->View()->Table() : nullptr;
    // A deleted row's id is dead, so there is nothing to mark. On other rows the flag makes
    // BuildGrid's cell painting bold until OnTransactionExecuted clears it or the copy is made
    // anew.
    if (t && action != TfrmGridEdit::rowDelete && t->IsAlive(rowId))
      TKelRowFlags::SetFlag(t->Record(rowId), TKelRowFlags::Flag(t->Record(rowId)) | kEditedMark);
  });
  c.Editor->SetOnUpsertRow([this](TKelGrid* grid, TKelRecord& row) {
    TKelTable* t = row.Table();
    // The columns filled from here on belong to the dialog and not to the operator, and
    // SetupColumns hides or locks them. They have to match the criteria SetupTable selects the
    // owner's rows by, or the saved row would not show again for this owner.
    if (HasColumns(t, {&F_FIRMID, &F_OWNERTYPE})) {
      row.SetValue(F_FIRMID, CurrentFirmID());
      row.SetValue(F_OWNERTYPE, OwnerTypeLetter());
    }
    row.SetValue(F_USERID, CurrentOwnerID());
    // A row written through the strip is active, also when the row it updates was suspended.
    if (t->FindColumn(F_STATUS))
      row.SetValue(F_STATUS, QStringLiteral("A"));
    if (t->FindColumn(F_LISTTYPE)) {
      const TLimitElem e = ElementOfGrid(grid);
      const bool black = e != smaGeneral && fControls[e].BlackList && fControls[e].BlackList->isChecked();
      row.SetValue(F_LISTTYPE, black ? QStringLiteral("B") : QStringLiteral("W"));
    }
  });
  UpdateRestrictionCount(elem);
  return page;
}

void TdlgTransSMALimits::BuildGrid(TLimitElem elem)
{
  TLimitControls& c = fControls[elem];
  // The grid is made once: later calls return here, and so does a call for an element that has no
  // page.
  if (c.Grid || !c.Page)
    return;
  c.Grid = new TKelGrid(c.Page);
  c.Grid->setObjectName(QLatin1String(kPages[elem].Name) + QStringLiteral("Grid"));
  TDefaultGridStyler::Apply(c.Grid);
  static_cast<QBoxLayout*>(c.Page->layout())->addWidget(c.Grid, 1);
  c.Grid->SetOnRenderCell([](const TKelGridCell& cell, TKelCellStyle& style) {
    if (cell.Record.IsValid() && (TKelRowFlags::Flag(cell.Record) & kEditedMark))
      style.Bold = true;
  });
  c.Grid->GridModel()->SetOnGetText([](const TKelGridCell& cell, TKelGridColumn&, QString& text) {
    if (!cell.DataColumn || cell.DataColumn->Name().compare(QLatin1String("SECCODE.TEXT"), Qt::CaseInsensitive) != 0 ||
        !text.isEmpty() || !cell.Record.IsValid())
      return;
    // A security code without a name is unknown; no code at all is every security.
    text = cell.Record.AsString(QStringLiteral("SECCODE")).isEmpty()
               ? TranslateConst(QStringLiteral("SMALimitAllSecurities"))
               : QStringLiteral(" ???");
  });
  connect(c.Grid->GridModel(), &QAbstractItemModel::rowsInserted, this, [this, elem] { UpdateRestrictionCount(elem); });
  connect(c.Grid->GridModel(), &QAbstractItemModel::rowsRemoved, this, [this, elem] { UpdateRestrictionCount(elem); });
  connect(c.Grid->GridModel(), &QAbstractItemModel::modelReset, this, [this, elem] { UpdateRestrictionCount(elem); });
  c.Grid->show();
  // SetupTable may have run, and the load may have finished, while the page had no grid. What they
  // would have done to the grid is made up for here: its view, its columns and the first row as
  // the current one.
  if (c.TargetTable) {
    ++fChanging;
    c.Grid->SetView(c.TargetTable->Table()->DefaultView());
    SetupColumns(elem);
    // As the load's completion would have left it.
    if (c.Loaded && c.Grid->model()->rowCount() > 0)
      c.Grid->setCurrentIndex(c.Grid->model()->index(0, 0));
    --fChanging;
  }
  UpdateControls(elem);
  UpdateRestrictionCount(elem);
}

TKelGrid* TdlgTransSMALimits::Grid(TLimitElem elem) const
{
  // Asking for the grid of a page that was not shown yet builds it. The method is const because
  // the limits stay the same and only the widget comes early.
  const_cast<TdlgTransSMALimits*>(this)->BuildGrid(elem);
  return fControls[elem].Grid;
}

int TdlgTransSMALimits::RestrictionCount(TLimitElem elem) const
{
  const TLimitControls& c = fControls[elem];
  // With a grid the model's rows are counted, without one those of the working copy; an element
  // with neither has none.
  if (c.Grid)
    return c.Grid->model() ? c.Grid->model()->rowCount() : 0;
  return WorkingCopy(elem) ? WorkingCopy(elem)->RecordCount() : 0;
}

// ---- Firm, user and group ----------------------------------------------------------------

QString TdlgTransSMALimits::CurrentFirmID() const
{
  // An invalid handle gives an empty id, which the callers take as "no firm": the lists empty and
  // UpdateControls locks what depends on a firm.
  return fCurrentFirm.IsValid() ? fCurrentFirm.Record().AsString(F_FIRMID) : QString();
}

QString TdlgTransSMALimits::CurrentOwnerID() const
{
  // A group's name takes the place of a user's id here and is sent in USERID as well; the owner
  // type sent beside it tells the two apart.
  if (fLimitOwner == loGroup)
    return fCurrentGroup.IsValid() ? fCurrentGroup.Record().AsString(QStringLiteral("USERGROUP")) : QString();
  return fCurrentUser.IsValid() ? fCurrentUser.Record().AsString(F_USERID) : QString();
}

bool TdlgTransSMALimits::AcceptFirm(const TKelRecord& row) const
{
  const QString firm = row.AsString(F_FIRMID);
  // Anyone but an administrator sees one firm, that of the session, whatever the check box says.
  if (!fAdministrator)
    return DovrManager() && firm == DovrManager()->GetFirmID();
  if (fFirmsTable && (fFirmsTable->TypeOf(row) & (0x2000 | 0x4000)))
    return false;
  if (!fOnlySMAUsers || !fOnlySMAUsers->isChecked() || !fUsersTable || !fUsersTable->Table())
    return true;
  // With the check box on, a firm is offered when at least one of its users is an SMA user. The
  // users are walked for each firm asked about, so the cost grows with firms times users.
  bool any = false;
  fUsersTable->Table()->ForEachRow(
      [&](const TKelRecord& u) { any = any || (fUsersTable->FirmOf(u) == firm && fUsersTable->IsSMAUser(u)); });
  return any;
}

bool TdlgTransSMALimits::AcceptUser(const TKelRecord& row) const
{
  // The test for an empty firm is needed besides the comparison: a row without a firm id equals an
  // empty current firm and would otherwise be let in.
  if (row.AsString(F_FIRMID) != CurrentFirmID() || CurrentFirmID().isEmpty())
    return false;
  return !fOnlySMAUsers || !fOnlySMAUsers->isChecked() || !fUsersTable || fUsersTable->IsSMAUser(row);
}

void TdlgTransSMALimits::RefilterLookups()
{
  // A refresh can move the choice in a combo; fChanging keeps the KeyChanged handlers from taking
  // that for a new firm, user or group.
  ++fChanging;
  for (TfrmTransElemId* f : {fFirmFrame, fUserFrame})
    if (f && f->lcId()->ListSource())
      f->lcId()->ListSource()->Refresh();
  if (fGroupLookup->ListSource())
    fGroupLookup->ListSource()->Refresh();
  --fChanging;
}

void TdlgTransSMALimits::SetCurrentFirmID(const QString& firm)
{
  const TKelRecord r = fFirmsTable ? fFirmsTable->FindFirm(firm) : TKelRecord();
  fCurrentFirm = r.IsValid() ? r.Handle() : TKelRowHandle();
  // fCurrentFirm has to be set before this, because AcceptUser and the group list compare their
  // rows with it.
  RefilterLookups();
  if (!firm.isEmpty())
    gLastFirmID = firm;
  UpdateFirm();
  // The firm's rows may have come after the user was chosen: the user list chose it only now.
  if (fLimitOwner == loUser && fUserFrame && Initialized() && fUserFrame->Id() != CurrentOwnerID())
    SetCurrentUserID(fUserFrame->Id());
}

void TdlgTransSMALimits::SetCurrentUserID(const QString& user)
{
  const TKelRecord r = fUsersTable ? fUsersTable->FindUser(user) : TKelRecord();
  // A user of another firm does not become the owner: the handle stays empty and the tables are
  // set up without rows. SetCurrentFirmID therefore has to come before this method.
  fCurrentUser = r.IsValid() && fUsersTable->FirmOf(r) == CurrentFirmID() ? r.Handle() : TKelRowHandle();
  if (fCurrentUser.IsValid())
    gLastUserID = user;
  // Runs for an empty owner too, so that the former owner's rows leave the pages.
  UpdateLimits();
}

void TdlgTransSMALimits::SetCurrentGroupID(const QString& group)
{
  TKelRecord r;
  // The key is made of firm and group together, so a group of the same name in another firm is not
  // found.
  if (fUserGroupsTable && !group.isEmpty())
    r = fUserGroupsTable->FindKey({CurrentFirmID(), group});
  fCurrentGroup = r.IsValid() ? r.Handle() : TKelRowHandle();
  UpdateLimits();
}

void TdlgTransSMALimits::UpdateFirm()
{
  ++fChanging;
  // The destructor of the local object counts fChanging down again on the early return below and
  // when a load throws.
  struct TDone
  {
    int& n;
    ~TDone() { --n; }
  } done{fChanging};
  UpdateControls();
  const QString firm = CurrentFirmID();
  if (firm.isEmpty()) {
    fTrdAccFilter->Clear();
    fClientFilter->Clear();
    return;
  }
  TDovrManager* m = DovrManager();
  // An administrator's client codes are loaded for the chosen firm and the two lookup filters are
  // set to it. The other sessions load the table without parameters and leave the filters alone,
  // since SetupTable hands those filters to an administrator's strips only.
  if (fAdministrator) {
    TKelParams p;
    p.Put(F_FIRMID, firm);
    fTrdAccFilter->Setup(p);
    fClientFilter->Setup(p);
    if (m && m->IsConnected() && m->HasTable(QString(), QStringLiteral("CLIENTCODES")))
      m->LoadTableAndRefresh(QStringLiteral("CLIENTCODES"), p);
  } else if (m && m->IsConnected() && m->HasTable(QString(), QStringLiteral("CLIENTCODES"))) {
    m->LoadTableAndRefresh(QStringLiteral("CLIENTCODES"));
  }
}

void TdlgTransSMALimits::SetLimitOwner(TLimitOwner owner)
{
  if (owner == fLimitOwner)
    return;
  fLimitOwner = owner;
  ++fChanging;
  (owner == loUser ? fUsers : fGroups)->setChecked(true);
  fLimitsList->clear();
  const auto groupsTake = [](TLimitElem e) {
    TDovrManager* m = TDovrManager::Instance();
    TKelTable* t = m && m->GetMainStore() ? m->GetMainStore()->FindTable(TableName(e)) : nullptr;
    // A table can hold a group's limits only when it has the firm and the owner type; USERID alone
    // could not tell a group's name from a user's id.
    return HasColumns(t, {&F_FIRMID, &F_OWNERTYPE});
  };
  for (const auto& [caption, elem] : fLimitNames) {
    // For a group the list of limits may be shorter than for a user: elements whose table does not
    // know owner types are left out.
    if (owner == loGroup && !groupsTake(elem))
      continue;
    auto* item = new QListWidgetItem(caption, fLimitsList);
    item->setData(Qt::UserRole, int(elem));
  }
  --fChanging;
  // The id still chosen in the combo of the new kind becomes the owner, and this sets the tables
  // up for it. It comes after fChanging is back, since it is a real change of the owner.
  if (owner == loUser)
    SetCurrentUserID(fUserFrame ? fUserFrame->Id() : QString());
  else
    SetCurrentGroupID(VarToStr(fGroupLookup->KeyValue()));
  if (fLimitsList->count() > 0)
    SelectPage(TLimitElem(fLimitsList->item(0)->data(Qt::UserRole).toInt()));
  UpdateListImages();
}

void TdlgTransSMALimits::SelectPage(TLimitElem elem)
{
  if (elem == smaGeneral)
    return;
  // setCurrentRow raises currentRowChanged, whose handler calls this method; the flag ends that
  // circle.
  fSelecting = true;
  fPages->setCurrentIndex(elem - 1);
  for (int i = 0; i < fLimitsList->count(); ++i)
    if (fLimitsList->item(i)->data(Qt::UserRole).toInt() == elem)
      fLimitsList->setCurrentRow(i);
  fSelecting = false;
  UpdateControls();
}

TdlgTransSMALimits::TLimitElem TdlgTransSMALimits::CurrentPage() const
{
  return TLimitElem(fPages->currentIndex() + 1);
}

// ---- Display and loading ----------------------------------------------------------------------

void TdlgTransSMALimits::DisplayParams(const TKelParams& params)
{
  // The set-up below runs for the first display only. A second run would connect the frames'
  // signals twice and replace an owner chosen since.
  if (fDisplayCount++ > 0)
    return;
  TakeTranslatedCaptions();
  TDovrManager* m = DovrManager();
  TKelParams p = params;
  QString firm, user;
  // A read-only session is held to its own user. Otherwise the user given in the parameters is
  // taken, and without one the user chosen last.
  if (fReadOnlyMode && m)
    user = m->GetUserID();
  else
    user = params.AsString(F_USERID).isEmpty() ? gLastUserID : params.AsString(F_USERID);
  if (!fAdministrator && m) {
    firm = m->GetFirmID();
  } else {
    // An administrator's firm is looked for in three steps: the one given, the firm of the given
    // user, the firm chosen last. Opened with a USERID alone, the dialog thus lands on that user's
    // firm and not on the last one.
    firm = params.AsString(F_FIRMID);
    if (firm.isEmpty() && fUsersTable)
      firm = fUsersTable->FirmOfUser(params.AsString(F_USERID));
    if (firm.isEmpty())
      firm = gLastFirmID;
  }
  const QString given = fReadOnlyMode ? user : params.AsString(F_USERID);
  // A user the dialog was opened on has to appear in the list, so the SMA filter is switched off
  // when it would hide him. A user merely remembered from before is not in "given" and leaves the
  // filter on.
  if ((fAdministrator || fReadOnlyMode) && fOnlySMAUsers->isChecked() && !given.isEmpty() && fUsersTable &&
      !fUsersTable->IsSMAUser(given))
    fOnlySMAUsers->setChecked(false);
  // The firm first: the user list admits the firm's users only.
  const TKelRecord f = fFirmsTable ? fFirmsTable->FindFirm(firm) : TKelRecord();
  fCurrentFirm = f.IsValid() ? f.Handle() : TKelRowHandle();
  p.Put(F_FIRMID, firm);
  p.Put(F_USERID, user);
  ++fChanging;
  TdlgBaseTE::DisplayParams(p);
  --fChanging;
  // After the frames' lists exist: their choices drive the dialog from now on.
  connect(fFirmFrame->lcId(), &TKelLookupCombo::KeyChanged, this, [this] {
    if (!fChanging)
      Guarded([this] { SetCurrentFirmID(fFirmFrame->Id()); });
  });
  connect(fUserFrame->lcId(), &TKelLookupCombo::KeyChanged, this, [this] {
    if (!fChanging)
      Guarded([this] { SetCurrentUserID(fUserFrame->Id()); });
  });
  // UpdateLimits counts its calls in fLimitsUpdates. The number taken here shows further down
  // whether SetCurrentFirmID has already led to one.
  const int updates = fLimitsUpdates;
  SetCurrentFirmID(fFirmFrame->Id());
  // A firm with a single user in the list leaves nothing to choose, so that user is taken.
  // fChanging holds the signal back because SetCurrentUserID is called below in any case.
  if (fUserFrame->Id().isEmpty() && fUserFrame->lcId()->RowCount() == 1) {
    ++fChanging;
    fUserFrame->lcId()->setCurrentIndex(0);
    --fChanging;
  }
  // The firm's change may have set the owner's tables up already: loading them twice doubles the opening.
  if (fLimitsUpdates == updates || fLimitOwner != loUser || fUserFrame->Id() != CurrentOwnerID())
    SetCurrentUserID(fUserFrame->Id());
}

void TdlgTransSMALimits::UpdateLimits()
{
  ++fLimitsUpdates;
  ++fChanging;
  try {
    UpdateControls();
    // A copy of the handle: users and groups go the same way from here, as both rows carry the
    // restriction switch.
    const TKelRowHandle owner = fLimitOwner == loGroup ? fCurrentGroup : fCurrentUser;
    if (owner.IsValid()) {
      const TKelRecord r = owner.Record();
      fRestrictionOn->setChecked(r.AsString(QStringLiteral("RESTRICTIONON")).startsWith(QLatin1Char('Y')));
      // Tables without a rate column and rows without a rate both end as an empty edit, which
      // CreateGeneralParams leaves out of the transaction.
      const QVariant rate =
          r.Table()->FindColumn(QStringLiteral("TRATELIMIT")) ? r.Value(QStringLiteral("TRATELIMIT")) : QVariant();
      fTransRateLimit->setText(VarIsClear(rate) ? QString() : VarToStr(rate));
      for (int e = smaBoards; e <= smaSecBoards; ++e) {
        TLimitControls& c = fControls[size_t(e)];
        const QString col = QLatin1String(ListModeColumn(e));
        const QString mode = r.Table()->FindColumn(col) ? r.AsString(col) : QString();
        // "B" checks the black list and anything else the white one, but the switch is on for "B"
        // and "W" alone. An owner without a mode thus shows the list off with "white" already
        // chosen for when it is turned on.
        c.BlackList->setChecked(mode == QLatin1String("B"));
        c.WhiteList->setChecked(mode != QLatin1String("B"));
        c.OnOff->setChecked(mode == QLatin1String("B") || mode == QLatin1String("W"));
      }
    } else {
      fRestrictionOn->setChecked(false);
      fTransRateLimit->clear();
    }
    // While the form is made there is no owner yet, and the first display sets every element up for its owner.
    if (Initialized() || owner.IsValid())
      for (int e = 0; e < smaCount; ++e)
        SetupTable(TLimitElem(e), false);
  } catch (...) {
    // fInitFailed is set before close() so that closeEvent asks no question about saving a dialog
    // that could not be filled. fChanging is counted down by hand here, as the normal path does it
    // after the block.
    --fChanging;
    fInitFailed = true;
    close();
    throw;
  }
  --fChanging;
  UpdateListImages();
  UpdateControls();
}

// Sets one element up for the current owner. Without reload it loads the table and replaces the
// view and the working copy. With reload it only loads the table again and leaves the copy with
// its unsaved edits, which is the way after a refused transaction.
void TdlgTransSMALimits::SetupTable(TLimitElem elem, bool reload)
{
  TLimitControls& c = fControls[elem];
  if (!c.Available)
    return;
  ++fChanging;
  struct TDone
  {
    int& n;
    ~TDone() { --n; }
  } done{fChanging};
  // LimitTableLoaded puts a list's switch back from HasAccessListTmp, so it is taken on a reload
  // too. HasAccessList is set on a full set-up alone: it is the state the owner came with, by
  // which CreateBWList tells whether turning the list off has to be sent.
  if (IsList(elem))
    c.HasAccessListTmp = c.OnOff->isChecked();
  if (elem != smaGeneral && !reload) {
    if (IsList(elem))
      c.HasAccessList = c.OnOff->isChecked();
    // Off and locked until the load is complete; LimitTableLoaded then sets the switch by the rows
    // or by the saved list state.
    c.OnOff->setEnabled(false);
    c.OnOff->setChecked(false);
  }
  if (elem == smaGeneral)
    return;
  TDovrManager* m = DovrManager();
  TKelTable* table = Store() ? Store()->FindTable(TableName(elem)) : nullptr;
  if (!table)
    return;
  TKelParams params;    // the owner's columns: the load's and the copy's
  TKelParams copyOnly;  // the copy's alone
  const QString owner = CurrentOwnerID();
  // Without a firm and an owner params stays empty: nothing is loaded, and the view below takes no
  // row.
  if (!owner.isEmpty() && !CurrentFirmID().isEmpty()) {
    if (HasColumns(table, {&F_FIRMID, &F_OWNERTYPE})) {
      params.Put(F_FIRMID, CurrentFirmID());
      params.Put(F_OWNERTYPE, OwnerTypeLetter());
    }
    params.Put(F_USERID, owner);
    // The list type is part of the selection, so rows stored for the other colour stay out of the
    // copy. The radio buttons have to show the owner's mode before this, and UpdateLimits sees to
    // that.
    if (IsList(elem) && table->FindColumn(F_LISTTYPE))
      params.Put(F_LISTTYPE, c.WhiteList->isChecked() ? QStringLiteral("W") : QStringLiteral("B"));
    if (m && m->IsConnected()) {
      // The loads of several elements overlap. The first one turns the busy cursor on and the last
      // one finished, counted in LimitTableLoaded, turns it off.
      if (fLoadingCount++ == 0)
        ShowLoadingCursor();
      // The load can end after the dialog is gone; the guarded pointer is null then and the result
      // is passed over.
      QPointer<TdlgTransSMALimits> self(this);
      m->LoadTable(
          TableName(elem), params, true,
          [self](QObject*, TVexalJob* job) {
            if (self)
              Guarded([&] { self->LimitTableLoaded(job); });
          },
          lkLive, reload ? 1 : 0);
    }
    if (!IsList(elem) && table->FindColumn(F_STATUS)) {
      // Deleted rows stay out of the working copy; a condition of the copy, not of the load.
      TKelParam& st = copyOnly.Put(F_STATUS, QStringLiteral("D"));
      // The relation makes the condition "status is not D".
      st.SetRelation(prNE);
    }
  }
  if (reload)
    return;
  c.StripPending = false;
  c.Loaded = false;
  // The same order as in the destructor, since the copy and the view are about to be replaced
  // under the grid and the strip.
  c.Editor->SetGrid(nullptr);
  if (c.Grid)
    c.Grid->SetView(nullptr);
  c.TargetTable.reset();
  c.SourceView.reset();
  c.SourceFilter.reset();
  c.ReadOnlyCols.clear();
  // The owner's columns select through the view's criteria, read in place (a filter reads every row's values
  // as variants); without an owner it has no rows.
  c.SourceFilter = std::make_unique<TParamsFilter>(table, copyOnly);
  // The accept function below keeps this plain pointer. It holds because SourceFilter is made
  // before the view and released after it.
  TParamsFilter* filter = c.SourceFilter.get();
  c.SourceView = std::make_unique<TKelView>(table);
  // The criteria and the accept function are set between BeginUpdate and EndUpdate, so the view is
  // not selected anew after each of them.
  c.SourceView->BeginUpdate();
  bool none = params.Count() == 0;
  for (const TKelParam& p : params)
    if (table->FindColumn(p.Name()))
      c.SourceView->SetCriteria(p.Name(), p.Values());
    else
      none = true;
  if (none)
    c.SourceView->SetAccept([](const TKelRecord&) { return false; });
  else if (filter->Active())
    c.SourceView->SetAccept([filter](const TKelRecord& r) { return filter->Match(r); });
  c.SourceView->EndUpdate();
  // U_HOLD_LIMITS gets a copy named $U_HOLD_LIMITS$. A table left under that name is dropped
  // first, since the name is used again for each owner.
  const QString localName = QLatin1Char('$') + table->Name() + QLatin1Char('$');
  if (Store() && Store()->FindTable(localName))
    Store()->DropTable(localName);
  c.TargetTable = std::make_unique<TSynchroKelTable>(Store(), localName, c.SourceView.get());
  c.TargetTable->KeepLookups();
  // Without its grid a page counts the copy's rows as they come (the grid's model tells it otherwise).
  c.TargetTable->SetOnChanged([this, elem](TSynchroKelTable&) {
    if (!fControls[elem].Grid)
      UpdateRestrictionCount(elem);
  });
  // Started after the handler is set, so the first rows are counted as well.
  c.TargetTable->Run();
  if (c.Grid)
    c.Grid->SetView(c.TargetTable->Table()->DefaultView());
  // Has to come before BuildStrip: the strip makes its editors from the grid's shown columns and
  // leaves out the read-only ones, and those options are set here.
  SetupColumns(elem);
  if (fAdministrator)
    c.Editor->SetOnLookupAccept([this](const TKelTable* t, const TKelRecord& r) {
      if (CurrentFirmID().isEmpty())
        return true;
      // Accounts and client codes are narrowed to the chosen firm by the filters UpdateFirm set;
      // rows of other lookup tables pass as they are.
      if (t->Name() == QLatin1String("TRDACC"))
        return fTrdAccFilter->Match(r);
      if (t->Name() == QLatin1String("CLIENTCODES"))
        return fClientFilter->Match(r);
      return true;
    });
  // A strip's editors are a good part of an opening: the hidden pages' wait until shown.
  c.StripPending = true;
  if (CurrentPage() == elem)
    BuildStrip(elem);
  UpdateRestrictionCount(elem);
}

void TdlgTransSMALimits::BuildStrip(TLimitElem elem)
{
  BuildGrid(elem);
  TLimitControls& c = fControls[elem];
  // The flag is set once per set-up of the element. Showing the page again therefore does not
  // rebuild the editors, which would lose what is typed in them.
  if (!c.StripPending)
    return;
  c.StripPending = false;
  c.Editor->SetGrid(c.Grid);
  // The load may have chosen a row before the strip was there, so the editors are filled from it
  // now.
  if (c.Grid->currentIndex().isValid())
    c.Editor->FillEditors(c.Grid->currentIndex().row());
}

TfrmGridEdit* TdlgTransSMALimits::Editor(TLimitElem elem) const
{
  // As with Grid(), asking for the strip of a hidden page builds it first.
  const_cast<TdlgTransSMALimits*>(this)->BuildStrip(elem);
  return fControls[elem].Editor;
}

void TdlgTransSMALimits::SetupColumns(TLimitElem elem)
{
  TLimitControls& c = fControls[elem];
  TKelTable* t = WorkingCopy(elem);
  if (!t)
    return;
  QString sent;
  // The transaction's description decides which columns can be changed. When it is not found, no
  // column is locked on its account and all that both tables hold is compared.
  const TQorClient* client = DovrManager() ? DovrManager()->ClientFor(TransactionName(elem), &sent) : nullptr;
  TVexalMessageEx* desc = client ? client->FindTransaction(sent) : nullptr;
  // What the transaction does not take never counts as a change, whatever the grid shows.
  for (int i = 0; desc && i < t->ColumnCount(); ++i) {
    const TKelColumn* tc = t->Column(i);
    // Kept in upper case, because CreateChangeList looks the names up that way.
    if (!tc->IsLookupField() && desc->FieldIndex(tc->Name()) < 0)
      c.ReadOnlyCols.insert(tc->Name().toUpper());
  }
  // The grid, once its page has one.
  TKelGrid* g = c.Grid;
  TKelGridModel* model = g ? g->GridModel() : nullptr;
  // The copy has its columns even when no grid shows it yet. BuildGrid calls this method again,
  // and then the part below runs.
  if (!model || model->Table() != t)
    return;
  // Adding 2 before dividing by 3 rounds the average width of a character up: 25 pixels for the
  // three give 27 / 3 = 9 and not 8.
  const int charWidth = (g->fontMetrics().horizontalAdvance(QStringLiteral("Wg1")) + 2) / 3;
  const int scroll = g->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  for (int col = 0; col < model->GridColumnCount(); ++col) {
    // The options and widths are set by the column's place on the screen, while the model counts
    // its own columns; the header translates between the two.
    const int position = g->horizontalHeader()->visualIndex(col);
    const TKelColumn* tc =
        model->GridColumn(col).DataColumn >= 0 ? t->Column(model->GridColumn(col).DataColumn) : nullptr;
    if (!tc)
      continue;
    const QString name = tc->Name().toUpper();
    unsigned options = g->ColumnOptions(position);
    if (name == F_USERID || name == QLatin1String("USERLIMITSTATUS.TEXT") || name == F_FIRMID ||
        name == QLatin1String("SMALIMITSOWNERTYPE.TEXT") || name == F_OWNERTYPE || name == F_LISTTYPE)
      options &= ~GridColumnOption(gcoVisible);
    // A lookup column shows a text the transaction does not know by that name, so it is judged by
    // the field it reads from.
    const QString field = tc->IsLookupField() && tc->LookupSource() ? tc->LookupSource()->Name() : tc->Name();
    // The status is the dialog's to write: shown, never typed (a column the transaction does not take too).
    if ((desc && desc->FieldIndex(field) < 0) || field.compare(F_STATUS, Qt::CaseInsensitive) == 0)
      options |= GridColumnOption(gcoReadOnly);
    g->SetColumnOptions(position, options);
    // With a scroll bar of 17 and characters of 9 pixels, a column of length 10 gets 17 + 9 * 11 =
    // 116. Length 2 is raised to 4 characters and gets 53, and length 40 would need 386 and is cut
    // to 190.
    g->SetColumnWidth(position, std::min(190, scroll + charWidth * std::max(4, tc->Length() + 1)));
  }
}

void TdlgTransSMALimits::ShowLoadingCursor()
{
  SetScreenCursor(crAppStart);
  setCursor(Qt::BusyCursor);
}

void TdlgTransSMALimits::LimitTableLoaded(TVexalJob* job)
{
  // Counted down before the job is looked at, so a job of another type cannot leave the busy
  // cursor on.
  if (fLoadingCount > 0 && --fLoadingCount == 0) {
    SetScreenCursor(crDefault);
    unsetCursor();
  }
  auto* load = dynamic_cast<TVexalLoadTableJob*>(job);
  if (!load)
    return;
  // The 1 that SetupTable passed for a reload comes back here. A reload leaves the current row and
  // the Loaded mark as they are.
  const bool reload = job->UserRef() != 0;
  for (int e = smaOrders; e < smaCount; ++e) {
    TLimitControls& c = fControls[size_t(e)];
    // The job is matched with its element by the table's name, without regard to case.
    if (!c.Available || TableName(TLimitElem(e)).compare(load->TableName(), Qt::CaseInsensitive) != 0)
      continue;
    ++fChanging;
    if (!reload)
      c.Loaded = true;
    if (!reload && c.Grid && c.Grid->model()->rowCount() > 0)
      c.Grid->setCurrentIndex(c.Grid->model()->index(0, 0));
    if (IsList(TLimitElem(e))) {
      // A list's switch comes from the owner's record, as saved by SetupTable, so a list that is
      // on with no rows still shows as on. The other elements have no such record and go by their
      // rows: one active row among suspended ones turns the switch on.
      c.OnOff->setChecked(c.HasAccessListTmp);
    } else if (TKelTable* t = WorkingCopy(TLimitElem(e)); t && t->FindColumn(F_STATUS)) {
      bool active = false;
      t->ForEachRow([&](const TKelRecord& r) { active = active || r.AsString(F_STATUS) == QLatin1String("A"); });
      c.OnOff->setChecked(active);
    }
    // The switch is released only now, when its state is known, and stays locked for a read-only
    // element.
    c.OnOff->setEnabled(!c.ReadOnly);
    --fChanging;
    UpdateControls(TLimitElem(e));
  }
  UpdateListImages();
}

TKelTable* TdlgTransSMALimits::WorkingCopy(TLimitElem elem) const
{
  return fControls[elem].TargetTable ? fControls[elem].TargetTable->Table() : nullptr;
}

// ---- Enabled states ----------------------------------------------------------------------

void TdlgTransSMALimits::UpdateControls()
{
  // The changes belong to the owner shown, so as long as there are some, the firm, the user, the
  // group and the choice between them are locked. Apply or Revert frees them.
  const bool noChanges = fChanges.isEmpty();
  const bool firm = !CurrentFirmID().isEmpty();
  const bool owner = !CurrentOwnerID().isEmpty();
  fFirmFrame->setEnabled(fAdministrator && noChanges);
  fOnlySMAUsers->setEnabled(fAdministrator && noChanges);
  fUsers->setEnabled(noChanges && firm);
  fUserFrame->setEnabled(!fReadOnlyMode && noChanges && firm && fLimitOwner == loUser);
  const bool userHasGroup =
      fCurrentUser.IsValid() && fUsersTable && !fUsersTable->GroupOf(fCurrentUser.Record()).isEmpty();
  // In read-only mode the group can be looked at when the user has one; otherwise the button would
  // lead to an empty owner.
  fGroups->setEnabled(fUserGroupsTable &&
                      ((!fReadOnlyMode && noChanges && firm) || (fReadOnlyMode && noChanges && firm && userHasGroup)));
  fGroupLookup->setEnabled(!fReadOnlyMode && noChanges && firm && fLimitOwner == loGroup && fUserGroupsTable);
  const bool general = owner && !fControls[smaGeneral].ReadOnly;
  fRestrictionOn->setEnabled(general);
  fRateLabel->setEnabled(general);
  fTransRateLimit->setEnabled(general);
  fLimitsList->setEnabled(owner);
  fPages->setEnabled(owner);
  fApply->setEnabled(HasChanges());
  fRevert->setEnabled(HasChanges());
  for (int e = smaOrders; e < smaCount; ++e)
    UpdateControls(TLimitElem(e));
}

void TdlgTransSMALimits::UpdateControls(TLimitElem elem)
{
  TLimitControls& c = fControls[elem];
  // smaGeneral has no page and so no switch; its controls are handled in the other UpdateControls.
  if (!c.OnOff)
    return;
  const bool on = c.OnOff->isChecked();
  // A read-only element locks the strip and the radio buttons but not the grid below, so its rows
  // can still be scrolled through.
  c.Editor->setEnabled(on && !c.ReadOnly);
  for (QRadioButton* b : {c.BlackList, c.WhiteList})
    if (b)
      b->setEnabled(on && !c.ReadOnly);
  if (c.Grid)
    c.Grid->setEnabled(on);
}

void TdlgTransSMALimits::TakeTranslatedCaptions()
{
  // The switches and the list show the page texts as the language gave them, the switches with their counts.
  for (int e = smaOrders; e < smaCount; ++e) {
    // The texts are read back from the widgets before any count is added to them.
    // UpdateRestrictionCount waits for fCaptionsTaken, or a caption taken here could already end
    // in "(0/500)" and gain a second count after it.
    TLimitControls& c = fControls[size_t(e)];
    if (c.OnOff)
      c.CaptionText = c.OnOff->text();
  }
  for (auto& [caption, elem] : fLimitNames)
    if (fControls[elem].Title)
      caption = fControls[elem].Title->text();
  for (int i = 0; i < fLimitsList->count(); ++i) {
    QListWidgetItem* it = fLimitsList->item(i);
    if (QLabel* title = fControls[size_t(it->data(Qt::UserRole).toInt())].Title)
      it->setText(title->text());
  }
  fCaptionsTaken = true;
  for (int e = smaOrders; e < smaCount; ++e)
    UpdateRestrictionCount(TLimitElem(e));
}

void TdlgTransSMALimits::UpdateRestrictionCount(TLimitElem elem)
{
  TLimitControls& c = fControls[elem];
  if (!c.OnOff || !fCaptionsTaken)
    return;
  const int rows = RestrictionCount(elem);
  // Three rows under the order limits give "Turn on order limits (3/500)", or the same in the
  // language shown.
  c.OnOff->setText(QStringLiteral("%1 (%2/%3)").arg(c.CaptionText.trimmed()).arg(rows).arg(kMaxRestrictions));
}

void TdlgTransSMALimits::UpdateListImages()
{
  if (fActiveIcon.isNull()) {
    fActiveIcon = StyleMark(style(), QStyle::SP_DialogApplyButton, "krSmaActiveMark");
    fInactiveIcon = StyleMark(style(), QStyle::SP_DialogCancelButton, "krSmaInactiveMark");
  }
  const QIcon& on = fActiveIcon;
  const QIcon& off = fInactiveIcon;
  for (int i = 0; i < fLimitsList->count(); ++i) {
    QListWidgetItem* it = fLimitsList->item(i);
    const TLimitElem e = TLimitElem(it->data(Qt::UserRole).toInt());
    // An element's mark needs the general switch too: with the restrictions off, each item shows
    // as inactive whatever its own switch says.
    const bool active = fRestrictionOn->isChecked() && fControls[e].OnOff && fControls[e].OnOff->isChecked();
    // An icon set anew repaints its item (icons never compare equal), and every load of the opening asks.
    const QVariant shown = it->data(Qt::UserRole + 1);
    if (shown.isValid() && shown.toInt() == (active ? 1 : 0))
      continue;
    it->setIcon(active ? on : off);
    it->setData(Qt::UserRole + 1, active ? 1 : 0);
  }
}

// ---- Changes --------------------------------------------------------------------------

bool TdlgTransSMALimits::HasChanges() const
{
  if (!fChanges.isEmpty())
    return true;
  // What is typed in a strip and not yet written is a change too.
  for (const TLimitControls& c : fControls)
    if (c.Editor && c.Editor->Modified())
      return true;
  return false;
}

void TdlgTransSMALimits::Changed(TLimitElem elem)
{
  // Calls made while the code itself fills the controls are not edits.
  if (fChanging > 0)
    return;
  fChanges.insert(elem);
  // The first change locks the choice of the owner and opens Apply and Revert.
  UpdateControls();
}

TdlgTransSMALimits::TLimitElem TdlgTransSMALimits::ElementOfGrid(const TKelGrid* grid) const
{
  for (int e = smaOrders; e < smaCount; ++e)
    if (fControls[size_t(e)].Grid == grid)
      return TLimitElem(e);
  return smaGeneral;
}

void TdlgTransSMALimits::RestrictionOnClick()
{
  // Reached from textChanged as well, which UpdateLimits raises when it writes the owner's rate.
  if (fChanging > 0)
    return;
  UpdateListImages();
  Changed(smaGeneral);
}

void TdlgTransSMALimits::BlackOrWhiteListClick(TLimitElem elem) { Changed(elem); }

// Asks before a list is turned off with rows in it, since its rows go with it. Returns false when
// the operator wants to keep them; the caller then stops, and the switch is on again.
bool TdlgTransSMALimits::CheckCanSuspend(TLimitElem elem)
{
  TLimitControls& c = fControls[elem];
  if (!IsList(elem) || c.OnOff->isChecked() || RestrictionCount(elem) == 0)
    return true;
  if (MessageDlg(this, TranslateConst(QStringLiteral("SMADeleteAllRecords")), mtConfirmation, {mrYes, mrNo}) == mrYes) {
    // The copy stops following before it is emptied, so the source's rows do not come back into
    // it. The source itself is not touched until the batch is sent.
    c.TargetTable->Stop();
    c.TargetTable->Table()->Empty();
    UpdateRestrictionCount(elem);
    c.WhiteList->setChecked(true);
    return true;
  }
  ++fChanging;
  // The click has already turned the switch off, so it is put back here.
  c.OnOff->setChecked(true);
  --fChanging;
  return false;
}

void TdlgTransSMALimits::LimitsOnClick(TLimitElem elem)
{
  if (fChanging > 0 || !CheckCanSuspend(elem))
    return;
  UpdateControls(elem);
  UpdateListImages();
  TLimitControls& c = fControls[elem];
  TKelTable* t = WorkingCopy(elem);
  // Without rows there is no status to write, so the click changes the look of the page and leaves
  // nothing to save. A list goes on, because its mode is sent even when it is empty.
  if (!IsList(elem) && (!t || t->RecordCount() == 0))
    return;
  Changed(elem);
  if (c.TargetTable)
    c.TargetTable->Stop();
  if (!IsList(elem) && t && t->FindColumn(F_STATUS)) {
    // The switch of these elements is not stored anywhere itself: it is the status of the rows,
    // "A" for on and "S" for off. LimitTableLoaded reads it back from there.
    const QString status = c.OnOff->isChecked() ? QStringLiteral("A") : QStringLiteral("S");
    for (quint32 id : t->RowIds()) {
      TKelRecord r = t->Edit(id);
      r.SetValue(F_STATUS, status);
      r.Post();
    }
  }
}

// ---- The batch ------------------------------------------------------------------------

TKelParams TdlgTransSMALimits::CreateGeneralParams() const
{
  TKelParams p;
  p.Put(F_FIRMID, CurrentFirmID());
  p.Put(F_OWNERTYPE, OwnerTypeLetter());
  p.Put(F_USERID, CurrentOwnerID());
  p.Put(QStringLiteral("RESTRICTIONON"), YesNo(fRestrictionOn->isChecked()));
  // An empty rate and a rate of zero both mean no rate, and the parameter is left out.
  if (!fTransRateLimit->text().trimmed().isEmpty() && fTransRateLimit->AsInteger() != 0)
    p.Put(QStringLiteral("TRATELIMIT"), qlonglong(fTransRateLimit->AsInteger()));
  return p;
}

TKelParams TdlgTransSMALimits::RowParams(const TKelRecord& row) const
{
  TKelParams p;
  // The row's handle goes along with the values, so that OnTransactionExecuted can find the row
  // again when its transaction is refused.
  p.Put(QStringLiteral("$ROWPTR$"), row.Handle().ToVariant(), false);
  const TKelTable* t = row.Table();
  for (int i = 0; i < t->ColumnCount(); ++i)
    if (!t->Column(i)->IsLookupField())
      p.Put(t->Column(i)->Name(), row.Value(i));
  return p;
}

// Gives the difference between the source and the working copy as one parameter set per row: first
// the source rows missing from the copy, with status "D", then the copy's rows that are new or
// changed. With rows P = 5 and Q = 7 in the source and P = 6 and R = 1 in the copy, it gives Q as
// deleted, then P with 6 and R with 1.
QList<TKelParams> TdlgTransSMALimits::CreateChangeList(TLimitElem elem) const
{
  QList<TKelParams> out;
  const TLimitControls& c = fControls[elem];
  TKelTable* target = WorkingCopy(elem);
  if (!target || !c.SourceView)
    return out;
  const TKelTable* src = c.SourceView->Table();
  // Where the copy and its source meet, by name (the copy keeps the source's key columns), found once for all rows.
  QVector<int> sourceOfKey;  // per key column of the copy, the source's column
  for (int k : target->KeyColumns())
    sourceOfKey << src->ColumnIndex(target->Column(k)->Name());
  QVector<int> keyOfSource;  // per key column of the source, the copy's column (-1: none, so no source row)
  for (int k : src->KeyColumns()) {
    const TKelColumn* tc = target->FindColumn(src->Column(k)->Name());
    keyOfSource << (tc ? tc->Index() : -1);
  }
  QVector<QPair<int, int>> compared;  // (copy column, source column) of what the transaction takes
  for (int i = 0; i < target->ColumnCount(); ++i) {
    const TKelColumn* col = target->Column(i);
    // Columns the transaction does not take are passed over; a difference in one of them could not
    // be saved and would send the row for nothing.
    if (col->IsLookupField() || c.ReadOnlyCols.contains(col->Name().toUpper()))
      continue;
    if (const TKelColumn* sc = src->FindColumn(col->Name()))
      compared << qMakePair(i, sc->Index());
  }
  const auto sourceRow = [&](const TKelRecord& r) {
    QVariantList key;
    for (int k : keyOfSource) {
      if (k < 0)
        return TKelRecord();
      key << r.Value(k);
    }
    const TKelRecord found = src->FindKey(key);
    // A row can be in the source table and outside the view, such as one with status "D" under the
    // same key. It counts as absent, so the copy's row is sent even if the other values agree.
    return found.IsValid() && c.SourceView->Contains(found.RowId()) ? found : TKelRecord();
  };
  const auto same = [&](const TKelRecord& r, const TKelRecord& source) {
    for (const auto& [t, sc] : compared)
      if (!VarEqual(r.Value(t), source.Value(sc)))
        return false;
    return true;
  };
  for (int i = 0; i < c.SourceView->Count(); ++i) {
    const TKelRecord s = c.SourceView->Record(i);
    QVariantList key;
    for (int k : sourceOfKey)
      key << s.Value(k);
    if (!target->KeyColumns().isEmpty() && target->FindKey(key).IsValid())
      continue;
    TKelParams p = RowParams(s);
    // Replaces the status RowParams copied from the row; the other values stay as the source has
    // them.
    p.Put(F_STATUS, QStringLiteral("D"));
    out << p;
  }
  TKelView* v = target->DefaultView();
  for (int i = 0; i < v->Count(); ++i) {
    const TKelRecord r = v->Record(i);
    const TKelRecord s = sourceRow(r);
    // An unchanged row is left out, so editing one row of many sends a single transaction.
    if (s.IsValid() && same(r, s))
      continue;
    out << RowParams(r);
  }
  return out;
}

// A list is sent whole, in one parameter set: its mode, then one parameter per column with an item
// for each row. Two rows give each column two items in the same order, so the items at one place
// in the parameters make up a row.
QList<TKelParams> TdlgTransSMALimits::CreateBWList(TLimitElem elem) const
{
  const TLimitControls& c = fControls[elem];
  QString mode = QStringLiteral("D");
  if (c.OnOff->isChecked())
    mode = c.BlackList->isChecked() ? QStringLiteral("B") : QStringLiteral("W");
  // A list that was off when the owner was set up and is off now has nothing to send. If it was
  // on, mode "D" goes out without any rows.
  if (!c.HasAccessList && mode == QLatin1String("D"))
    return {};
  TKelParams p;
  p.Put(F_FIRMID, CurrentFirmID());
  p.Put(F_OWNERTYPE, OwnerTypeLetter());
  p.Put(F_USERID, CurrentOwnerID());
  p.Put(QStringLiteral("SETMODE"), mode);
  TKelTable* t = WorkingCopy(elem);
  if (mode != QLatin1String("D") && t) {
    TKelView* v = t->DefaultView();
    for (int i = 0; i < v->Count(); ++i) {
      const TKelRecord r = v->Record(i);
      for (int k = 0; k < t->ColumnCount(); ++k) {
        const TKelColumn* col = t->Column(k);
        const QString n = col->Name().toUpper();
        if (col->IsLookupField() || n == F_USERID || n == F_OWNERTYPE || n == F_FIRMID || n == F_LISTTYPE)
          continue;
        TKelParam* param = p.Find(col->Name());
        if (!param) {
          param = &p.Put(col->Name(), QVariant());
          // Put has given the parameter a null value, which would count as an item before the
          // first row and shift this column against the others.
          param->ClearItems();
        }
        param->AddItem(r.Value(k));
      }
    }
  }
  return {p};
}

// Fills two lists in step, a transaction's name and its parameters at the same index. The general
// switches go first and the elements follow in their own order, which OnTransactionExecuted relies
// on to tell what was saved before a refusal.
void TdlgTransSMALimits::BuildBatch(QStringList& names, QList<TKelParams>& sets) const
{
  if (fChanges.contains(smaGeneral)) {
    names << TransactionName(smaGeneral);
    sets << CreateGeneralParams();
  }
  for (int e = smaOrders; e < smaCount; ++e) {
    const TLimitElem elem = TLimitElem(e);
    if (!fChanges.contains(elem))
      continue;
    // A list gives at most one set, while the other elements give one for each changed row, so a
    // name can stand in the batch many times.
    const QList<TKelParams> add = IsList(elem) ? CreateBWList(elem) : CreateChangeList(elem);
    for (const TKelParams& p : add) {
      names << TransactionName(elem);
      sets << p;
    }
  }
  // A save always sends something: at least the general switches.
  if (names.isEmpty()) {
    names << TransactionName(smaGeneral);
    sets << CreateGeneralParams();
  }
}

void TdlgTransSMALimits::ApplyStripEdits()
{
  for (TLimitControls& c : fControls)
    if (c.Editor && c.Editor->Modified() && c.Editor->isEnabled())
      c.Editor->SaveEditors(true);
}

void TdlgTransSMALimits::SaveChanges()
{
  // Has to come before BuildBatch, which looks at fChanges and the copies: a value still standing
  // in an editor would otherwise be missing from the batch.
  ApplyStripEdits();
  QStringList names;
  QList<TKelParams> sets;
  BuildBatch(names, sets);
  // The lists and grids stay as they are while the batch runs.
  fPages->setEnabled(false);
  fLimitsList->setEnabled(false);
  // Releases the pages and the list through UpdateControls when the method is left, also by an
  // exception.
  struct TBack
  {
    TdlgTransSMALimits* d;
    ~TBack() { d->UpdateControls(); }
  } back{this};
  MultiExecute(names, sets, 0, true);
}

void TdlgTransSMALimits::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  auto* exec = dynamic_cast<TVexalExecuteJob*>(job);
  const QString failed = exec && !job->Success() ? exec->Transaction() : QString();
  // Walks the elements in the order of the batch. Those before the refused one were saved: they
  // leave fChanges and are set up anew. With orders, holdings and boards changed and holdings
  // refused, orders is done, while holdings and boards stay changed for the next try. After a
  // success the loop runs through and finishes them all.
  for (int e = 0; e < smaCount; ++e) {
    const TLimitElem elem = TLimitElem(e);
    TLimitControls& c = fControls[elem];
    if (!failed.isEmpty() && failed.compare(TransactionName(elem), Qt::CaseInsensitive) == 0) {
      SelectPage(elem);
      // A reload and not a new set-up: the source takes in the rows already saved, and the copy
      // keeps the edits still to be sent.
      SetupTable(elem, true);
      // The row the refused job was made from; rows above it were saved.
      const TKelRowHandle h = TKelRowHandle::FromVariant(job->Params().Get(QStringLiteral("$ROWPTR$")));
      if (TKelTable* t = WorkingCopy(elem); t && c.Grid) {
        TKelView* v = t->DefaultView();
        // The handle of a deletion belongs to the source table and not to the copy. It gives -1,
        // so no marks are cleared and no line is chosen.
        const int at = h.IsValid() && h.Table == t ? v->IndexOf(h.RowId) : -1;
        // The copy's rows are sent in the order of this view, so those above the refused row have
        // gone through and lose their bold mark.
        for (int i = 0; i < at; ++i)
          TKelRowFlags::SetFlag(v->Record(i), TKelRowFlags::Flag(v->Record(i)) & ~kEditedMark);
        // The grid can order its rows differently from the view, so the line is asked from the
        // grid's model by the row's id.
        const int line = at >= 0 ? c.Grid->GridModel()->RowOf(h.RowId) : -1;
        if (line >= 0)
          c.Grid->setCurrentIndex(c.Grid->model()->index(line, std::max(0, c.Grid->currentIndex().column())));
        else
          c.Grid->setCurrentIndex(QModelIndex());
      }
      ++fChanging;
      if (fLimitOwner == loUser && fCurrentUser.IsValid())
        fUserFrame->lcId()->SetKeyValue(fCurrentUser.Record().Value(F_USERID));
      --fChanging;
      TdlgBaseTE::OnTransactionExecuted(sender, job);
      UpdateControls();
      return;
    }
    // remove returns true for an element that had changes, so the untouched ones are not loaded
    // again.
    if (fChanges.remove(elem))
      SetupTable(elem, false);
  }
  TdlgBaseTE::OnTransactionExecuted(sender, job);
  UpdateControls();
}

// ---- Revert, OK, Cancel and closing ------------------------------------------------------

QString TdlgTransSMALimits::OwnerPrompt() const
{
  return TranslateConst(fLimitOwner == loGroup ? QStringLiteral("SMAGroupPrompt") : QStringLiteral("SMAUserPrompt"));
}

QString TdlgTransSMALimits::OwnerDisplayName() const
{
  // The name is shown for a user when the profile asks for names; a group has no other name than
  // its id.
  if (fLimitOwner == loUser && fCurrentUser.IsValid() && ProfileFirmsByName() && fUsersTable)
    return fUsersTable->NameOf(fCurrentUser.Record());
  return CurrentOwnerID();
}

void TdlgTransSMALimits::Revert()
{
  if (MessageDlg(
          this, Format(TranslateConst(QStringLiteral("SMARevertChangesQuestion")), {OwnerPrompt(), OwnerDisplayName()}),
          mtConfirmation, {mrYes, mrNo}) != mrYes)
    return;
  // The marks and the typed edits go first, then UpdateLimits makes the copies anew from their
  // sources, which drops the rows edited, added or deleted since.
  fChanges.clear();
  for (TLimitControls& c : fControls)
    if (c.Editor)
      c.Editor->DiscardEdit();
  UpdateControls();
  UpdateLimits();
}

void TdlgTransSMALimits::accept()
{
  // The hidden OK: without changes it closes, with them it saves and closes once the batch succeeded.
  if (!HasChanges()) {
    // Nothing was sent, so the result is a rejection even though the button is OK.
    done(QDialog::Rejected);
    return;
  }
  // The dialog closes after the batch has succeeded; after a refusal it stays open with the
  // remaining changes.
  SetCloseOnSuccess(true);
  Guarded([this] { SaveChanges(); });
}

// Returns true when closing may go on: nothing was changed, or the operator gave the changes up.
// False keeps the dialog open, either because a save was started or because the question was
// cancelled.
bool TdlgTransSMALimits::EnsureChangesSaved()
{
  if (!HasChanges())
    return true;
  const int answer = MessageDlg(
      this, Format(TranslateConst(QStringLiteral("SMASaveChangesQuestion")), {OwnerPrompt(), OwnerDisplayName()}),
      mtConfirmation, {mrYes, mrNo, mrCancel});
  if (answer == mrYes) {
    accept();
    return false;  // closes itself once the batch succeeded
  }
  if (answer == mrNo) {
    // The changes have to be gone before true is returned, since closing may ask HasChanges again
    // and would repeat the question.
    fChanges.clear();
    for (TLimitControls& c : fControls)
      if (c.Editor)
        c.Editor->DiscardEdit();
    UpdateControls();
    return true;
  }
  return false;
}

void TdlgTransSMALimits::reject()
{
  // While a transaction runs Cancel does nothing, because the outcome still has to be written back
  // into the pages.
  if (Busy())
    return;
  // After a failed filling there is nothing of the operator's to save, so no question is asked.
  if (fInitFailed || EnsureChangesSaved())
    TdlgBaseTE::reject();
}

void TdlgTransSMALimits::closeEvent(QCloseEvent* event)
{
  // Offline as well: pending changes are asked about whatever the session's state.
  if (Busy() || (!fInitFailed && !EnsureChangesSaved())) {
    // An ignored event keeps the window open. That covers the answer "yes" too, where the dialog
    // closes by itself later.
    event->ignore();
    return;
  }
  TdlgBaseTE::closeEvent(event);
}
