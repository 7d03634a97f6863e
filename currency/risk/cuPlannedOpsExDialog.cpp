/*
 * Works out how much more collateral a firm's settlement account needs if its planned packet
 * orders go through, and what is lacking or left over once proposed amounts of nine assets are
 * added. Filtered views over the packet tables pick the rows of the chosen account. Changes in
 * those views, in the streamed tables or in the edits go to Calculate, which delays and merges
 * them, and InitiateAction runs ExecuteCalculate once the account is ready. Settle codes and
 * commissions that are not yet known are asked for during a calculation, and the last answer, or a
 * deadline, starts another one. FormCreate must come first, then RestoreParams, because captions
 * and counts are filled only after TakeTexts has read the translated texts.
 */
#include "cuPlannedOpsExDialog.h"

#include "cuBaseVTDialog.h"
#include "cuFixing.h"
#include "cuPositionsModule.h"
#include "cuShellActionNames.h"
#include "cuUserFirmJunction.h"
#include "krBaseMainForm.h"
#include "krClassRegistry.h"
#include "krCommission.h"
#include "krDovrManager.h"
#include "krQorClient.h"
#include "krQorConsts.h"
#include "krScreenCursor.h"
#include "krTranslateConst.h"
#include "krUTLCalculator.h"
#include "krUTLOrderHandler.h"
#include "qwConsts.h"
#include "qwNumberEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One kind of planned operation. The position in kKindDescs is the index into fPackets and also
// the high half of the keys in fAsked.
struct TKindDesc
{
  const char* Box;
  const char* Caption;
  // The shell action the user must have access to; without it the kind's box is off and its rows
  // take no part.
  QLatin1String Gate;
  // The end of the packet table's name. FormCreate puts SYS_PKT_OPR_ before it for an
  // administrator and SYS_PKT_ for others, so "ORDER" becomes SYS_PKT_ORDER.
  const char* Table;
  bool Negdeal;
};

const TKindDesc kKindDescs[TdlgPlannedOpsEx::kKinds] = {
    {"cbOrders", "Orders", ShellAction::OrderFromMenu, "ORDER", false},
    {"cbSwapOrders", "SWAP orders", ShellAction::OrderSwapMenu, "ORDER_SWAP", false},
    {"cbNegdeals", "Negdeals", ShellAction::NegdealFromMenu, "NEGDEAL", true},
    {"cbSwapNegdeals", "SWAP negdeals", ShellAction::NegdealSwapMenu, "NEGDEAL_SWAP", true},
};

// The edits in the form's order: name, caption, whole digits (the form's length less the sign, the point and cents).
struct TAssetEditDesc
{
  // The object name. Its first eight characters are cut off to name the label, so neAssetsUSD
  // gives AssetsUSD; a new entry must keep the same prefix length.
  const char* Name;
  const char* Caption;
  int WholeDigits;
};
// Only the position ties an entry to kAssets and to fAssetEdits, so the three must keep one order.
// Index 2 is the base currency, whose caption is filled in from BASE_CURR.
const TAssetEditDesc kEditDescs[9] = {
    {"neAssetsUSD", "USD:", 11}, {"neAssetsEUR", "EUR:", 11}, {"neAssetsRUB", "${curr_id}:", 13},
    {"neAssetsCNY", "CNY:", 12}, {"neAssetsGLD", "GLD:", 10}, {"neAssetsSLV", "SLV:", 11},
    {"neAssetsBYR", "BYN:", 12}, {"neAssetsGBP", "GBP:", 10}, {"neAssetsHKD", "HKD:", 10},
};
// The order the proposed collateral is added in (indexes into the edits).
constexpr int kAddOrder[9] = {1, 2, 0, 3, 4, 5, 6, 7, 8};

// Tells events that change the set or content of rows from the rest of a view's events, which must
// not start a calculation.
bool DataEvent(int kind)
{
  return kind == vekReset || kind == vekRowChanged || kind == vekRowRemoved || kind == vekRowInserted;
}

QString WithBaseCurrency(QString text) { return text.replace(QStringLiteral("${curr_id}"), BASE_CURR); }

constexpr QRgb kMaroon = 0x800000;

}  // namespace

// The asset codes handed to the calculator, by edit index. The code at index 2 is not used there:
// ExecuteCalculate puts BASE_CURR in its place.
const char* const TdlgPlannedOpsEx::kAssets[9] = {"USD", "EUR", "RUB", "CNY", "GLD", "SLV", "BYN", "GBP", "HKD"};

TdlgPlannedOpsEx::TdlgPlannedOpsEx(QObject* owner) : TdlgBaseTE(owner)
{
  setWindowTitle(QStringLiteral("Calculation of Collateral for Operations"));
  setProperty("HelpContext", 20720);
  resize(604, 425);
  fCalculate = NewCalculateAction(this, "actCalculate");
  // Stays off until InitiateAction finds the firm and account frame ready.
  fCalculate->setEnabled(false);
  fEdit = new QAction(QStringLiteral("Edit..."), this);
  fEdit->setObjectName(QStringLiteral("actEdit"));
  fCopy = new QAction(QStringLiteral("Copy"), this);
  fCopy->setObjectName(QStringLiteral("actCopy"));
  fCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  // The shortcut acts only in the widgets the action is added to, which are the two figure memos,
  // so Ctrl+C in the number edits keeps its usual meaning.
  fCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  if (QPushButton* ok = OkButton())
    ok->hide();
}

TdlgPlannedOpsEx::~TdlgPlannedOpsEx()
{
  // SettleDateOf passes this dialog as the observer of loading settle codes, so it must be
  // withdrawn before the object goes. Commission replies need no such step, as they hold a
  // QPointer.
  TSettleCodeService::ForgetObserver(this);
  // Handlers let go of their views before the views go.
  fPositionsHandler.reset();
  fPositionsView.reset();
  fNegdealsHandler.reset();
  fOrdersHandler.reset();
  for (TPlannedPacket& p : fPackets) {
    p.Handler.reset();
    p.View.reset();
  }
}

// The timers and the five second check in Calculate must read the same clock. The client's clock
// is taken when there is a client, the real one otherwise.
IKrClock& TdlgPlannedOpsEx::Clock() const
{
  TDovrManager* m = DovrManager();
  return m && m->Client() ? m->Client()->Clock() : KrRealClock();
}

// Finds the edit of an asset code, or null for an unknown one. Index 2 answers both to its own
// code and to BASE_CURR.
TVexalNumberEdit* TdlgPlannedOpsEx::AssetEdit(const QString& asset) const
{
  for (int i = 0; i < 9; ++i)
    if (asset == QLatin1String(kAssets[i]) || (asset == BASE_CURR && i == 2))
      return fAssetEdits[i];
  return nullptr;
}

// Builds the controls first, since the packet setup writes to the check boxes and the view filters
// read the account frame. The provider comes last; until it exists ExecuteCalculate only clears
// the results.
void TdlgPlannedOpsEx::FormCreate()
{
  fTimer = std::make_unique<TKrClockTimer>(
      [this] {
        // Stopped by hand so that one start gives one calculation. The mode is tested again
        // because it may have turned manual while the timer ran.
        fTimer->Stop();
        if (!fManualMode)
          DoCalculate();
      },
      &Clock());
  fDeadline = std::make_unique<TKrClockTimer>(
      [this] {
        fDeadline->Stop();
        // Lost answers end the wait: the rows asked are not asked again.
        if (fRequestCount > 0) {
          // With the count at zero, RequestAnswered ignores an answer that still arrives late for
          // this calculation.
          fRequestCount = 0;
          fPendingCodes.clear();
          DoCalculate();
        }
      },
      &Clock());

  fFirmBankAcc = AddFrame<TfrmTransElemFirmBankAcc>();
  // In manual mode no calculation follows by itself, so the figures of the previous account are
  // wiped rather than left on show.
  connect(fFirmBankAcc, &TfrmTransElemFirmBankAcc::BankAccChanged, this, [this] {
    UpdateFilters();
    if (fManualMode)
      ClearCalcResults(true);
  });

  auto* planned = new QGroupBox(QStringLiteral(" Planned operations (orders in \"Enter Packet\" dialog) "), this);
  planned->setObjectName(QStringLiteral("PlannedOps"));
  auto* pl = new QHBoxLayout(planned);
  TFields kinds(planned, this);
  for (int k = 0; k < kKinds; ++k) {
    QCheckBox* box = kinds.CheckBox(QLatin1String(kKindDescs[k].Box), QLatin1String(kKindDescs[k].Caption));
    // The clicked signal comes from the user only; the setChecked calls further down do not raise
    // it.
    connect(box, &QCheckBox::clicked, this, [this] { UpdatePackets(); });
    fPackets[k].CheckBox = box;
  }
  pl->addStretch(1);
  auto* edit = new QPushButton(fEdit->text(), planned);
  edit->setObjectName(QStringLiteral("btnEdit"));
  connect(edit, &QPushButton::clicked, fEdit, &QAction::trigger);
  // The button is a plain one, so the action's state is copied to it by hand. The tooltip gives
  // the reason only while the button is off.
  connect(fEdit, &QAction::changed, edit, [this, edit] {
    edit->setEnabled(fEdit->isEnabled());
    edit->setToolTip(fEdit->isEnabled() ? QString() : fEdit->toolTip());
  });
  pl->addWidget(edit);
  fFrameLayout->addWidget(planned);

  auto* group = new QGroupBox(QStringLiteral(" "), this);
  group->setObjectName(QStringLiteral("GroupBox1"));
  auto* grid = new QGridLayout(group);
  auto memo = [&](const char* name, const QString& text) {
    auto* m = new QPlainTextEdit(text, group);
    m->setObjectName(QLatin1String(name));
    MakeFigureMemo(m);
    m->setMaximumHeight(fontMetrics().height() * 2 + 8);
    // The context menu is built from the widget's own actions, so it offers Copy alone.
    m->setContextMenuPolicy(Qt::ActionsContextMenu);
    m->addAction(fCopy);
    m->installEventFilter(this);
    return m;
  };
  auto* ul = new QLabel(WithBaseCurrency(QStringLiteral("Required additional collateral in ${curr_id}:")), group);
  ul->setObjectName(QStringLiteral("UnifiedLimit"));
  // The starting text is there to be translated: TakeTexts reads it into sOverflow before the
  // first clearing replaces it. The memo below carries sNotCalculated in the same way.
  fUnifiedLimit = memo("lbUnifiedLimit", QStringLiteral("overflow"));
  grid->addWidget(ul, 0, 0);
  grid->addWidget(fUnifiedLimit, 0, 1);
  TFields figures(group, this);
  fOrdersAsTrades =
      figures
          .CheckBox(QStringLiteral("cbOrdersAsTrades"),
                    QStringLiteral("Assume that all orders are matched and trades are concluded (close position mode)"))
          .At(grid, 1, 0, 1, 2);
  connect(fOrdersAsTrades, &QCheckBox::clicked, this, [this] { Calculate(true); });

  auto* curr = new QGroupBox(QStringLiteral(" Choose additional collateral currencies, assets "), group);
  curr->setObjectName(QStringLiteral("CollateralCurr"));
  auto* cg = new QGridLayout(curr);
  TFields assets(curr, this);
  for (int i = 0; i < 9; ++i) {
    const TAssetEditDesc& d = kEditDescs[i];
    // Any decimals are taken: the amount is rounded to cents when it is added. Bounded by digits, never by
    // length: a longer text stays whole and is refused with the reason.
    TVexalNumberEdit* e = assets.Number(QLatin1String(d.Name), WithBaseCurrency(QLatin1String(d.Caption)))
                              .LabelName(QStringLiteral("Assets") + QLatin1String(d.Name + 8))
                              .AnyDecimals()
                              .Thousands()
                              .Options(neoNegativeAllowed | neoSignRequired)
                              .Digits(d.WholeDigits)
                              .At(cg, i / 3, (i % 3) * 2);
    // The textEdited signal is raised by typing and not by setText, so ShowZero starts no
    // calculation through it.
    connect(e, &QLineEdit::textEdited, this, [this] { Calculate(true); });
    // A text that is no number is left out while typed, and is 0 once the edit is left.
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      if (e->Valid())
        return;
      // Because setText does not raise textEdited, the calculation has to be asked for explicitly
      // after the zero is put in.
      ShowZero(e);
      Calculate(true);
    });
    fAssetEdits[i] = e;
  }
  grid->addWidget(curr, 2, 0, 1, 2);

  // Both captions travel in one label, parted by a bar, so that they are translated together;
  // TakeTexts splits them and keeps one on show.
  fUnifiedLimitAfterLabel = new QLabel(
      WithBaseCurrency(QStringLiteral(
          "Lack of additional collateral in ${curr_id}:|Excess of collateral in trading system in ${curr_id}:")),
      group);
  fUnifiedLimitAfterLabel->setObjectName(QStringLiteral("UnifiedLimitAfter"));
  fUnifiedLimitAfter = memo("lbUnifiedLimitAfter", QStringLiteral("not calculated"));
  grid->addWidget(fUnifiedLimitAfterLabel, 3, 0);
  grid->addWidget(fUnifiedLimitAfter, 3, 1);

  auto* counts = new QHBoxLayout;
  fOrderCount = figures.Value(QStringLiteral("lblOrderCount"), QStringLiteral("Considered in trading system, orders:"))
                    .LabelName(QStringLiteral("ActiveOrders"))
                    .Text(QStringLiteral("-"))
                    .Plain()
                    .In(counts);
  fNegdealCount = figures.Value(QStringLiteral("lblNegdealCount"), QStringLiteral("negdeals:"))
                      .LabelName(QStringLiteral("ActiveNegdeals"))
                      .Text(QStringLiteral("-"))
                      .Plain()
                      .In(counts);
  // The count's wording, translated with the dialog and read when the counts are shown.
  auto* numberOfOrders = new QLabel(QStringLiteral("%s  (%d pcs)"), group);
  numberOfOrders->setObjectName(QStringLiteral("NumberOfOrders"));
  counts->addWidget(numberOfOrders);
  numberOfOrders->hide();
  counts->addStretch(1);
  counts->addWidget(ActionButton(fCalculate, group));
  grid->addLayout(counts, 4, 0, 1, 2);
  fFrameLayout->addWidget(group);

  connect(fCalculate, &QAction::triggered, this, [this] {
    if (fManualMode)
      DoCalculate();
  });
  connect(fEdit, &QAction::triggered, this, [] {
    if (TfmBaseMain* m = TfmBaseMain::MainForm())
      if (TKelContextAction* a = m->FindAction(ShellAction::OrderPacket))
        a->ExecuteAction(nullptr);
  });
  connect(fCopy, &QAction::triggered, this, [this] {
    auto* m = qobject_cast<QPlainTextEdit*>(focusWidget());
    // Copies the whole figure whatever part is selected, and does nothing when the focus is
    // elsewhere.
    if (m == fUnifiedLimit || m == fUnifiedLimitAfter)
      QApplication::clipboard()->setText(CopyText(m->toPlainText()));
  });

  // An administrator calculates by the button; for others the results follow the data unless a
  // failure switches them to manual mode.
  SetManualMode(IsAdministrator());
  UpdateEdit();

  TKelStore* store = Store();
  fSecTable = store ? store->FindTable(QStringLiteral("SECURITIES")) : nullptr;
  TfmBaseMain* main = TfmBaseMain::MainForm();
  const bool admin = IsAdministrator();
  for (int k = 0; k < kKinds; ++k) {
    TPlannedPacket& p = fPackets[k];
    const TKindDesc& d = kKindDescs[k];
    p.Enabled = main && main->ActionAccessible(d.Gate);
    const QString name = (admin ? QStringLiteral("SYS_PKT_OPR_") : QStringLiteral("SYS_PKT_")) + QLatin1String(d.Table);
    p.Table = store ? store->FindTable(name) : nullptr;
    // True for both swap kinds, orders and negdeals alike; AcceptPacket then does not test the
    // price.
    p.SwapOrders = name.contains(QLatin1String("SWAP"));
    if (p.Table) {
      try {
        p.Columns.Init(p.Table, true, d.Negdeal);
      } catch (const EKrError&) {
        // A packet table without the columns the engine reads takes no part.
        p.Table = nullptr;
      }
    }
    // A kind takes part only with both the access right and a usable table, so a later check of
    // Enabled also covers the table pointer.
    p.Enabled = p.Enabled && p.Table;
    p.CheckBox->setEnabled(p.Enabled);
    p.CheckBox->setChecked(p.Enabled);
    p.cEntryStatus = p.Table ? p.Table->FindColumn(QStringLiteral("SYS_ENTRYSTATUS")) : nullptr;
  }
  InitializePackets();

  // Makes a handler that recalculates when rows of a streamed table change. It returns null when
  // the store lacks the table, and the dialog then works without following it.
  auto follow = [this](const char* table) -> std::unique_ptr<TKelViewHandler> {
    TKelTable* t = Store() ? Store()->FindTable(QLatin1String(table)) : nullptr;
    if (!t)
      return nullptr;
    auto h = std::make_unique<TKelViewHandler>([this](TKelView*, const TKelViewEvent& e) {
      if (DataEvent(e.Kind))
        Calculate(false);
    });
    h->SetView(t->DefaultView());
    return h;
  };
  fOrdersHandler = follow("ORDERS");
  fNegdealsHandler = follow("NEGDEALS");
  if (TKelTable* positions = store ? store->FindTable(QStringLiteral("POSITIONS")) : nullptr) {
    const int bankAcc = positions->ColumnIndex(QStringLiteral("BANKACCID"));
    // The filter reads the account at the moment it is run, so UpdateFilters must refresh this
    // view after each change of account. Without a BANKACCID column every row passes.
    fPositionsView = std::make_unique<TKelView>(positions, QString(), [this, bankAcc](const TKelRecord& r) {
      return bankAcc < 0 || VarToStr(r.Value(bankAcc)) == fFirmBankAcc->BankAccID();
    });
    fPositionsHandler = std::make_unique<TKelViewHandler>([this](TKelView*, const TKelViewEvent& e) {
      if (DataEvent(e.Kind))
        Calculate(false);
    });
    fPositionsHandler->SetView(fPositionsView.get());
  }
  fProvider = NewDialogProvider();
  for (TVexalNumberEdit* e : fAssetEdits)
    ShowZero(e);
}

void TdlgPlannedOpsEx::ShowZero(TVexalNumberEdit* edit)
{
  // The edits require a sign, hence the plus. The point comes from the edit's own locale, so the
  // text is +0.00 or +0,00.
  edit->setText(QStringLiteral("+0") + edit->locale().decimalPoint() + QStringLiteral("00"));
}

void TdlgPlannedOpsEx::RestoreParams(const TKelParams& params)
{
  TakeTexts();
  TdlgBaseTE::RestoreParams(params);
}

// Reads the translated wordings out of the widgets that carried them, once. A second pass would
// find figures and counts in their place.
void TdlgPlannedOpsEx::TakeTexts()
{
  // The captions are taken once the chosen language has replaced them.
  if (fTextsTaken)
    return;
  fTextsTaken = true;
  const QString afterCaptions = WithBaseCurrency(fUnifiedLimitAfterLabel->text());
  sCollateralLack = ExtractStrHalf(afterCaptions, true);
  sCollateralExcess = ExtractStrHalf(afterCaptions, false);
  fUnifiedLimitAfterLabel->setText(sCollateralLack);
  if (auto* l = findChild<QLabel*>(QStringLiteral("UnifiedLimit")))
    l->setText(WithBaseCurrency(l->text()));
  // This and the reading of sOverflow must come before ClearCalcResults below, which overwrites
  // both memos with sNotCalculated.
  sNotCalculated = fUnifiedLimitAfter->toPlainText();
  if (auto* l = findChild<QLabel*>(QStringLiteral("NumberOfOrders")))
    sNumberOfOrders = l->text();
  sOverflow = fUnifiedLimit->toPlainText();
  // The bare caption is kept before UpdatePackets puts a count into the box's text.
  for (TPlannedPacket& p : fPackets)
    p.Caption = p.CheckBox->text();
  ClearCalcResults(true);
  UpdatePackets();
}

void TdlgPlannedOpsEx::UpdateEdit()
{
  // Edit opens the packet entry: off, with its reason, for a user who may enter no packet.
  TfmBaseMain* m = TfmBaseMain::MainForm();
  TKelContextAction* packet = m ? m->FindAction(ShellAction::OrderPacket) : nullptr;
  // Brings the action's state up to date before it is read on the next line.
  if (packet)
    packet->Update();
  const bool on = packet && packet->IsAvailable() && packet->isVisible() && packet->isEnabled();
  fEdit->setEnabled(on);
  fEdit->setToolTip(on ? QString() : TranslateConst(QStringLiteral("PktNoneToEnter")));
}

// Views are made for all enabled kinds before any handler is attached, because an event from the
// first handler makes UpdatePackets walk through all of them.
void TdlgPlannedOpsEx::InitializePackets()
{
  for (int k = 0; k < kKinds; ++k) {
    TPlannedPacket& p = fPackets[k];
    if (!p.Enabled)
      continue;
    p.View = std::make_unique<TKelView>(p.Table, QString(),
                                        [this, k](const TKelRecord& row) { return AcceptPacket(k, row); });
  }
  for (int k = 0; k < kKinds; ++k) {
    TPlannedPacket& p = fPackets[k];
    if (!p.View)
      continue;
    p.Handler = std::make_unique<TKelViewHandler>([this, k](TKelView*, const TKelViewEvent& e) {
      // A changed row may be asked for its commission again.
      if (e.Kind == vekRowChanged || e.Kind == vekRowRemoved)
        fAsked.remove((quint64(k) << 32) | e.RowId);
      if (DataEvent(e.Kind))
        UpdatePackets();
    });
    p.Handler->SetView(p.View.get());
  }
  UpdatePackets();
}

// Decides whether a packet row counts for the chosen firm and account. It depends on the frame and
// on fAccounts, so the views must be refreshed whenever either changes.
bool TdlgPlannedOpsEx::AcceptPacket(int kind, const TKelRecord& row) const
{
  const TPlannedPacket& p = fPackets[kind];
  // A row whose entry status begins with Y is left out; a table without that column skips the
  // test.
  if (p.cEntryStatus && row.AsString(p.cEntryStatus->Index()).startsWith(QLatin1Char('Y')))
    return false;
  if (!p.SwapOrders && p.Columns.cPrice) {
    const QVariant price = row.Value(p.Columns.cPrice->Index());
    // An empty or zero price is accepted only for a fixing security. If the security cannot be
    // found, sec stays invalid and the row is refused.
    if (VarIsClear(price) || price.toDouble() == 0) {
      TKelRecord sec;
      if (fSecTable && p.Columns.cSecBoard && p.Columns.cSecCode)
        sec = fSecTable->FindKey({row.Value(p.Columns.cSecBoard->Index()), row.Value(p.Columns.cSecCode->Index())});
      bool wapv = false;
      if (!sec.IsValid() || !IsFixingSecurity(sec, wapv))
        return false;
    }
  }
  if (p.Table->FindColumn(QStringLiteral("USERFIRMID"))) {
    TUserFirmJunction* j = TUserFirmJunction::Instance();
    const QString firm = j ? j->FirmOfUser(row.AsString(QStringLiteral("USERFIRMID")), false) : QString();
    if (firm != fFirmBankAcc->FirmID())
      return false;
  }
  // An empty account list refuses every row of a table that has an ACCOUNT column, which is the
  // state after a failed lookup.
  if (p.Table->FindColumn(QStringLiteral("ACCOUNT")) && !fAccounts.contains(row.AsString(QStringLiteral("ACCOUNT"))))
    return false;
  return true;
}

void TdlgPlannedOpsEx::UpdatePackets()
{
  for (TPlannedPacket& p : fPackets) {
    if (!p.View || !fTextsTaken)
      continue;
    const int n = p.View->Count();
    // Built from the stored caption and not from the box's present text, so counts replace one
    // another instead of piling up.
    p.CheckBox->setText(Format(Pluralize(sNumberOfOrders, n), {p.Caption, n}));
    QFont f = p.CheckBox->font();
    f.setBold(n > 0 && p.CheckBox->isChecked());
    p.CheckBox->setFont(f);
  }
  Calculate(true);
}

void TdlgPlannedOpsEx::UpdateFilters()
{
  // The list is emptied first, so with no account chosen no row with an ACCOUNT column passes the
  // filters.
  fAccounts.clear();
  if (fFirmBankAcc->lcBankAcc()->HasCurrent() && mdlPositions) {
    try {
      mdlPositions->GetAccountList(fAccounts, fFirmBankAcc->FirmID(), fFirmBankAcc->BankAccID());
      // Undoes the manual mode that an earlier lack of data may have left behind.
      SetManualMode(IsAdministrator());
    } catch (const ELackOfData& e) {
      fAccounts.clear();
      SetManualMode(true);
      // A visible dialog shows the error and keeps the choice; a hidden one drops the account
      // without a message.
      if (isVisible())
        mdlPositions->ShowLackOfDataError(this, e);
      else
        fFirmBankAcc->lcBankAcc()->SetKeyValue(QVariant());
    }
  }
  for (TPlannedPacket& p : fPackets)
    if (p.View)
      p.View->Refresh();
  if (fPositionsView)
    fPositionsView->Refresh();
  UpdatePackets();
}

// Schedules a calculation. User changes wait for 200 ms of quiet; streamed changes do the same but
// cannot be put off for ever. In manual mode nothing is scheduled, and a user change only greys
// the old results.
void TdlgPlannedOpsEx::Calculate(bool immediate)
{
  if (fManualMode) {
    if (immediate)
      ClearCalcResults(false);
    return;
  }
  fTimer->Stop();
  if (immediate) {
    fTimer->StartIn(200);
    return;
  }
  const qint64 now = Clock().NowMs();
  // Caps the wait in a steady stream. With rows every 100 ms from time 0, each one restarts the
  // timer, and the row at 5100 is the first past the limit and calculates at once.
  if (fHasLastCall && now - fLastCallTime > 5000) {
    DoCalculate();
    return;
  }
  // Marks the start of the burst, not the latest call; ExecuteCalculate clears the mark so that
  // the next burst is timed afresh.
  if (!fHasLastCall) {
    fHasLastCall = true;
    fLastCallTime = now;
  }
  fTimer->StartIn(200);
}

void TdlgPlannedOpsEx::InitiateAction()
{
  TdlgBaseTE::InitiateAction();
  // The action is hidden in automatic mode, and a hidden action reads as disabled.
  const bool ready = fFirmBankAcc && fFirmBankAcc->IsReady(true);
  fCalculate->setEnabled(ready);
  // A request made while the account is not ready stays flagged and is carried out by a later
  // pass.
  if (fNeedToCalculate && ready)
    ExecuteCalculate();
}

void TdlgPlannedOpsEx::SetManualMode(bool value)
{
  fManualMode = value;
  fCalculate->setVisible(value);
}

// Greys the results to show that they no longer match the input. The old figures stay readable
// unless resetTexts is set.
void TdlgPlannedOpsEx::ClearCalcResults(bool resetTexts)
{
  for (QWidget* w : {static_cast<QWidget*>(fUnifiedLimit), static_cast<QWidget*>(fUnifiedLimitAfter),
                     static_cast<QWidget*>(fOrderCount), static_cast<QWidget*>(fNegdealCount)})
    w->setStyleSheet(QStringLiteral("color: gray; font-weight: normal"));
  if (resetTexts) {
    fUnifiedLimit->setPlainText(sNotCalculated);
    fUnifiedLimitAfter->setPlainText(sNotCalculated);
    fOrderCount->setText(QStringLiteral("-"));
    fNegdealCount->setText(QStringLiteral("-"));
  }
}

void TdlgPlannedOpsEx::ShowFigure(QPlainTextEdit* memo, double value, const QColor& color)
{
  memo->setStyleSheet(QStringLiteral("color: %1; font-weight: bold").arg(color.name()));
  memo->setPlainText(MoneyToDisplayStr(value, true, 2));
}

// Strips digit grouping, including plain and narrow no-break spaces, and keeps the decimal point:
// 1,234,567.89 in an English locale is copied as 1234567.89.
QString TdlgPlannedOpsEx::CopyText(const QString& shown)
{
  QString t = shown;
  t.remove(QLocale().groupSeparator());
  t.remove(QChar(0x00A0));
  t.remove(QChar(0x202F));
  return t;
}

// Fills in the settle code, date and account of an order being fed, and asks for what is missing.
// It does not wait: the order goes on with the date as it stands, and the answers lead to a new
// calculation.
void TdlgPlannedOpsEx::SettleDateOf(TRMOrder& order, const TKelRecord& row, const TRMOrdersColumns& columns)
{
  const QString code = columns.cSettleCode ? row.AsString(columns.cSettleCode->Index())
                                           : order.SecRow().AsString(QStringLiteral("SETTLECODE"));
  order.SetSettleCode(code);
  QDate date;
  const QString board = columns.cSecBoard ? row.AsString(columns.cSecBoard->Index()) : QString();
  const QString sec = columns.cSecCode ? row.AsString(columns.cSecCode->Index()) : QString();
  // The observer is called once per security whose codes load, however many rows asked.
  if (!TSettleCodeService::GetSettleDate(DovrManager(), board, sec, code, QVariant(), date, nullptr, this)) {
    const QString key = board + QLatin1Char('|') + sec;
    if (!fPendingCodes.contains(key)) {
      fPendingCodes.insert(key);
      ++fRequestCount;
    }
  }
  order.SettleDate = date;
  order.BankAccID = fFirmBankAcc->BankAccID();

  // A commission is asked for only where the column exists and is empty, the order's figure
  // depends on it and the query is permitted.
  if (!columns.cCommission || !VarIsClear(row.Value(columns.cCommission->Index())) || !mdlPositions ||
      !mdlPositions->AffectsTPlusCommission(order) || !TCommissionManager::CanQueryCommission(order.IsNegdeal()))
    return;
  // Asked once until the row changes: a reply without a commission would
  // otherwise ask again at every calculation.
  int kind = -1;
  for (int k = 0; k < kKinds; ++k)
    if (fPackets[k].Table == row.Table())
      kind = k;
  // Row ids are unique only within a table, so the kind goes into the high 32 bits: kind 1 and row
  // 5 give 4294967301.
  const quint64 key = (quint64(kind) << 32) | row.Handle().RowId;
  if (kind < 0 || fAsked.contains(key))
    return;
  const TKelParams params = fProvider->Handler()->GetCommissionParams(order);
  const TKelRowHandle handle = row.Handle();
  // The reply carries the number of the calculation that asked. After a newer one has begun, the
  // commission is still written to the row but is not counted as one of its answers.
  const int serial = fRequestSerial;
  QPointer<TdlgPlannedOpsEx> self(this);
  if (TCommissionManager::SendCommissionRequest(
          order.RepoFlag, order.IsNegdeal(), params,
          [self, handle, serial](QObject*, TVexalJob* job) {
            double commission = 0;
            // A row deleted meanwhile drops the answer.
            if (TCommissionManager::HandleCommissionReply(job, commission) && handle.IsValid()) {
              TKelRecord r = handle.Record();
              r.Edit();
              r.SetValue(QStringLiteral("COMMISSION"), commission);
              r.Post();
            }
            if (self)
              self->RequestAnswered(serial);
          },
          0)) {
    // Marked only when the request was really sent, so a failed sending may be tried again by the
    // next calculation.
    fAsked.insert(key);
    ++fRequestCount;
  }
}

// Counts down the open questions of the current calculation. With two securities loading and one
// commission asked, the third answer stops the deadline and recalculates; the first two do nothing
// more.
void TdlgPlannedOpsEx::RequestAnswered(int serial)
{
  if (serial != fRequestSerial || fRequestCount <= 0)
    return;
  if (--fRequestCount == 0) {
    fDeadline->Stop();
    DoCalculate();
  }
}

void TdlgPlannedOpsEx::SettleCodesLoaded(bool, const TKelParams& params)
{
  // The key must be spelled as in SettleDateOf, board, bar, code. Codes the current calculation
  // did not ask for are not in the set and are not counted.
  if (fPendingCodes.remove(params.AsString(QStringLiteral("SECBOARD")) + QLatin1Char('|') +
                           params.AsString(QStringLiteral("SECCODE"))))
    RequestAnswered(fRequestSerial);
}

void TdlgPlannedOpsEx::ExecuteCalculate()
{
  fNeedToCalculate = false;
  if (fCalcInProgress)
    return;
  fCalcInProgress = true;
  fHasLastCall = false;
  fLastCallTime = 0;
  // Lowers the flag on every way out, the early return and exceptions included; otherwise no later
  // calculation could start.
  struct TDone
  {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{fCalcInProgress};
  if (!fFirmBankAcc->lcBankAcc()->HasCurrent() || !fProvider) {
    ClearCalcResults(true);
    return;
  }
  ++fCalculations;
  // The questions of this calculation are counted afresh.
  ++fRequestSerial;
  fRequestCount = 0;
  fPendingCodes.clear();
  // The deadline of the previous calculation must not cut short the questions of this one.
  fDeadline->Stop();
  const QString firm = fFirmBankAcc->FirmID(), bankAcc = fFirmBankAcc->BankAccID();
  // The steps run inside RunCalculation, and its outcome is handled after the call, where lack of
  // data and overflow both lead to manual mode.
  const TCalcOutcome outcome = RunCalculation(this, fProvider.get(), [&] {
    fProvider->GetWealth(firm, bankAcc);
    std::unique_ptr<TRMCalculator> calc = fProvider->NewCalculator(firm, bankAcc, &DefaultHandlingParams);
    const TRMOrderSettleDateProc settle = [this](TRMOrder& o, const TKelRecord& r, const TRMOrdersColumns& c) {
      SettleDateOf(o, r, c);
    };
    for (TPlannedPacket& p : fPackets) {
      if (!p.Enabled || !p.View || !p.CheckBox->isChecked())
        continue;
      for (int i = 0; i < p.View->Count(); ++i)
        fProvider->FeedOrder(calc.get(), p.View->Record(i), p.Columns, fOrdersAsTrades->isChecked(), false, settle);
    }
    // Taken with the packets fed but before any proposed collateral, so the first figure does not
    // depend on the edits.
    const double a = calc->Calculate(false);
    const double maxLimit = calc->UTSLMaxLimit;
    // With a limit of 100 and a result of 40, 60 more is required; a result of 130 would give -30,
    // which is shown as 0.
    ShowFigure(fUnifiedLimit, std::max(0.0, maxLimit - a), palette().color(QPalette::WindowText));
    for (const int i : kAddOrder) {
      TVexalNumberEdit* e = fAssetEdits[i];
      if (!e->Valid())
        continue;
      const double amount = DecimalRoundMoney(e->AsFixed().ToDouble(), 2, 5);
      try {
        fProvider->Handler()->AlterCollateral(calc.get(), uamAppend, QStringLiteral("DEFAULT"),
                                              i == 2 ? BASE_CURR : QLatin1String(kAssets[i]), amount);
      } catch (const ELackOfData&) {
        // An asset the market does not define takes no collateral; a typed amount in it is an error.
        if (amount != 0)
          throw;
      }
    }
    // The same calculator is asked again, now holding the added collateral, so the two figures
    // differ by the edits alone.
    const double v = calc->Calculate(false) - maxLimit;
    if (!std::isfinite(v))
      throw ERMArithmeticError(QStringLiteral("overflow"));
    // If collateral lifts the result from 40 to 90 against a limit of 100, v is -10 and a lack of
    // 10 is shown; at 140 it is an excess of 40. Exactly 0 counts as excess.
    if (v < 0) {
      fUnifiedLimitAfterLabel->setText(sCollateralLack);
      ShowFigure(fUnifiedLimitAfter, -v, QColor(kMaroon));
    } else {
      fUnifiedLimitAfterLabel->setText(sCollateralExcess);
      ShowFigure(fUnifiedLimitAfter, v, palette().color(QPalette::WindowText));
    }
    const QString style = QStringLiteral("color: %1").arg(palette().color(QPalette::WindowText).name());
    // Replaces the grey style left by ClearCalcResults.
    fOrderCount->setStyleSheet(style);
    fNegdealCount->setStyleSheet(style);
    fOrderCount->setText(QLocale().toString(calc->ActiveOrders));
    // Transfers of securities are counted together with the negdeals.
    fNegdealCount->setText(QLocale().toString(calc->ActiveNegdeals + calc->ActiveSecTransfers));
    SetManualMode(IsAdministrator());
  });
  if (outcome == coLackOfData)
    SetManualMode(true);
  if (outcome == coOverflow) {
    // Stops automatic recalculation and shows the Calculate button, so the user decides when to
    // try again.
    SetManualMode(true);
    ClearCalcResults(false);
    fUnifiedLimit->setPlainText(sOverflow);
    fUnifiedLimitAfter->setPlainText(sOverflow);
  }
  // The wait is limited only when questions are still open; if all was known, this result stands.
  if (fRequestCount > 0)
    fDeadline->StartIn(kRequestDeadlineMs);
}

// The selection is put off until the focus event is done, since a mouse press that gives the focus
// would otherwise clear it. The memo is the timer's context, so nothing runs if it is gone.
bool TdlgPlannedOpsEx::eventFilter(QObject* watched, QEvent* event)
{
  // Entering a figure selects all of it, ready for Copy.
  if (event->type() == QEvent::FocusIn)
    if (auto* m = qobject_cast<QPlainTextEdit*>(watched))
      QTimer::singleShot(0, m, [m] { m->selectAll(); });
  return TdlgBaseTE::eventFilter(watched, event);
}
