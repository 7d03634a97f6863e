/*
 * Supplies the security, price and quantity parts of the order and deal dialogs, and the hooks
 * through which they reach the positions module. A security can be chosen by its code or by a pair
 * plus a suffix; TCurrencyPairAdapter derives both of those lists from the offered securities, and
 * a shared flag stops the two sides from rewriting each other. The quantity part gathers its
 * neighbour frames into an order and answers a request for the maximum later, on an idle tick,
 * once the positions are loaded. Initialization has to fill the hooks first: without them the
 * maximum and the limit preview stay unavailable.
 */
#include "cuTransElemFrames.h"

#include "cuOTCT.h"
#include "cuPositionsModule.h"
#include "cuPriceLimitDialog.h"
#include "cuTransElemCommission.h"
#include "cuTransElemParties.h"
#include "krBaseTransaction.h"
#include "krBuySellDialog.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krFrameworkServices.h"
#include "krMarketTables.h"
#include "krSettings.h"
#include "krTransElemAccount.h"
#include "krTransElemSettle.h"
#include "krTranslateConst.h"

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSet>
#include <QToolButton>

#include <cmath>

namespace {
const QString kSecBoard = QStringLiteral("SECBOARD");
const QString kSecCode = QStringLiteral("SECCODE");
const QString kPairCode = QStringLiteral("PAIR_CODE");
const QString kPairSuffix = QStringLiteral("PAIR_SUFFIX");
}  // namespace

// One set of hooks shared by the whole program, created empty on the first call. The frames here
// test a hook before calling it, so an empty one means "not available" and not an error.
TEntryRiskHooks& EntryRiskHooks()
{
  static TEntryRiskHooks hooks;
  return hooks;
}

// Finds the type of the security's asset, asking ASSETS first and RISK_ASSETS second. A table is
// passed over when it is absent, lacks ASSETTYPE or has a key of more than one column, because the
// lookup passes the asset alone as the key. An empty result means the type is unknown.
QString AssetTypeOf(TDovrManager* manager, const TKelRecord& security)
{
  if (!manager || !security.IsValid() || security.Table()->ColumnIndex(QStringLiteral("ASSET")) < 0)
    return QString();
  const QString asset = security.AsString(QStringLiteral("ASSET"));
  for (const char* name : {"ASSETS", "RISK_ASSETS"}) {
    TKelTable* t = manager->GetTable(QLatin1String(name));
    if (!t || t->ColumnIndex(QStringLiteral("ASSETTYPE")) < 0 || t->KeyColumns().size() != 1)
      continue;
    const TKelRecord r = t->FindKey({asset});
    if (r.IsValid())
      return r.AsString(QStringLiteral("ASSETTYPE"));
  }
  return QString();
}

// ---- TCurrencyPairAdapter ------------------------------------------------------

TCurrencyPairAdapter::TCurrencyPairAdapter(QObject* owner) : QObject(owner)
{
  // The adapter's own address, in hex, is part of the store's name, so two dialogs open at once do
  // not get stores of the same name.
  fLocalStore = std::make_unique<TKelStore>(
      QStringLiteral("%1_%2").arg(QLatin1String(metaObject()->className())).arg(quintptr(this), 0, 16));
  fPairTable = fLocalStore->CreateTable(QStringLiteral("PAIRS"), {TKelColumnDef(QStringLiteral("PAIR"), dtString, 9)},
                                        {QStringLiteral("PAIR")});
  cPairPair = fPairTable->ColumnByName(QStringLiteral("PAIR"));
}

// The view's filter calls back into this adapter and reads its members, so the view is destroyed
// while they all still exist.
TCurrencyPairAdapter::~TCurrencyPairAdapter() { fCodeView.reset(); }

// Rebuilds the list of pairs from the securities now offered and remembers that view for later
// lookups. The columns are bound once, on the first successful call, so later calls must pass
// views of the same table.
void TCurrencyPairAdapter::Analyze(TKelView* securities)
{
  if (!securities)
    return;
  if (!fSecsTable) {
    TKelTable* t = securities->Table();
    cSecBoard = t->ColumnByName(kSecBoard);
    cSecPaper = t->ColumnByName(kSecCode);
    cSecShort = t->ColumnByName(QStringLiteral("SHORTNAME"));
    cSecDate = t->FindColumn(QStringLiteral("SETTLEDATE"));
    if (!cSecDate)
      cSecDate = t->ColumnByName(QStringLiteral("SETTLEDATE1"));
    cSecFaceUnit = t->ColumnByName(QStringLiteral("FACEUNIT"));
    cSecCurrency = t->ColumnByName(QStringLiteral("CURRENCYID"));
    cSecPair = t->ColumnByName(kPairCode);
    cSecSuffix = t->ColumnByName(kPairSuffix);
    // Set only after the columns are found: if one is missing and the lookup throws, the adapter
    // stays unbound and GetCodeView keeps returning null.
    fSecsTable = t;
  }
  fSecView = securities;
  {
    // Pairs still offered keep their rows, so a lookup showing one keeps it through the rebuild.
    TKelFreezeGuard freeze(fPairTable);
    QSet<QString> offered;
    for (int i = 0; i < securities->Count(); ++i) {
      const QVariant pair = securities->Record(i).Value(cSecPair);
      if (!VarIsClear(pair))
        offered.insert(VarToStr(pair));
    }
    // Each pair already in the table is taken out of the set, and what is left over is new. With
    // A/B and E/F in the table and A/B and C/D offered, A/B keeps its row, E/F is deleted and C/D
    // is added below.
    for (const quint32 id : fPairTable->RowIds())
      if (!offered.remove(fPairTable->Record(id).AsString(cPairPair->Index())))
        fPairTable->Delete(id);
    for (const QString& pair : std::as_const(offered))
      fPairTable->ApplyRow({pair}, 0);
  }
  // The code view's filter also asks whether a row is in the offered view, so it has to run again
  // even when the set of pairs is unchanged.
  if (fCodeView)
    fCodeView->Refresh();
}

TKelView* TCurrencyPairAdapter::GetPairView() const { return fPairTable->DefaultView(); }

// Built on first use and null until Analyze has bound a table. The filter reads the current board
// and pair at the time it runs, which is why the setters refresh the view after changing either.
TKelView* TCurrencyPairAdapter::GetCodeView()
{
  if (!fCodeView && fSecsTable)
    fCodeView = std::make_unique<TKelView>(fSecsTable, cSecDate->Name(), [this](const TKelRecord& r) {
      return !VarIsClear(DetectPaperFor(fCurrentBoard, fCurrentPair, r));
    });
  return fCodeView.get();
}

// Returns the row's security code if the row is of that board and pair and is among the offered
// securities, and an empty value otherwise. It serves both as the code view's filter and as the
// final step from a pair to a security. An empty board matches nothing, so no codes are listed
// before a board is chosen.
QVariant TCurrencyPairAdapter::DetectPaperFor(const QVariant& board, const QVariant& pair, const TKelRecord& row) const
{
  if (VarIsClear(board) || VarIsClear(pair) || !row.IsValid() || !fSecView || row.Table() != fSecsTable)
    return QVariant();
  if (row.AsString(cSecBoard->Index()) != VarToStr(board) || row.AsString(cSecPair->Index()) != VarToStr(pair) ||
      !fSecView->Contains(row.RowId()))
    return QVariant();
  return row.Value(cSecPaper);
}

bool TCurrencyPairAdapter::HasPairOnBoard(const QVariant& board, const QVariant& pair) const
{
  if (VarIsClear(pair) || !fSecView)
    return false;
  // A security of the pair that the lookup offers and that has a row of that board (with the security chosen
  // first the lookup offers each code once, from one of its boards).
  const QString b = VarToStr(board);
  for (int i = 0; i < fSecView->Count(); ++i) {
    const TKelRecord r = fSecView->Record(i);
    if (r.AsString(cSecPair->Index()) != VarToStr(pair))
      continue;
    if (r.AsString(cSecBoard->Index()) == b)
      return true;
    // A two-column key is read as board and code. If the view offers code X from board A and the
    // question is about board B, the row (B, X) is fetched, and its own pair is compared before it
    // counts.
    if (fSecsTable->KeyColumns().size() == 2) {
      const TKelRecord there = fSecsTable->FindKey({b, r.Value(cSecPaper)});
      if (there.IsValid() && there.AsString(cSecPair->Index()) == VarToStr(pair))
        return true;
    }
  }
  return false;
}

void TCurrencyPairAdapter::SetCurrentBoard(const QVariant& board)
{
  // Values are compared as text, and an unchanged board skips the refresh, which would run the
  // filter over the securities again.
  if (VarToStr(board) == VarToStr(fCurrentBoard))
    return;
  fCurrentBoard = board;
  if (fCodeView)
    fCodeView->Refresh();
}

void TCurrencyPairAdapter::SetCurrentPair(const QVariant& pair)
{
  if (VarToStr(pair) == VarToStr(fCurrentPair))
    return;
  fCurrentPair = pair;
  if (fCodeView)
    fCodeView->Refresh();
}

QVariant TCurrencyPairAdapter::GetCurrencyPair(const TKelRecord& row) const
{
  // The column is tested as well as the row, since Analyze may not have bound it.
  return row.IsValid() && cSecPair ? row.Value(cSecPair) : QVariant();
}

QVariant TCurrencyPairAdapter::GetSettleAlias(const TKelRecord& row) const
{
  return row.IsValid() && cSecSuffix ? row.Value(cSecSuffix) : QVariant();
}

// ---- TfrmTransElemSecC ---------------------------------------------------------

TfrmTransElemSecC::TfrmTransElemSecC(QObject* owner) : TfrmTransElemSec(owner)
{
  // The base frame must have a grid layout with the security in row 1: the toggle is placed beside
  // it and the pair controls go into row 2.
  auto* l = static_cast<QGridLayout*>(layout());
  fPairLabel = new QLabel(QStringLiteral("Pair:"), this);
  fPairLabel->setObjectName(QStringLiteral("lblPair"));
  fPair = new TKelLookupCombo(this);
  fPair->setObjectName(QStringLiteral("lcPair"));
  fPair->SetKeyField(QStringLiteral("PAIR"));
  fPair->SetListFields(QStringLiteral("PAIR"));
  fCode = new TKelLookupCombo(this);
  fCode->setObjectName(QStringLiteral("lcCode"));
  fToggle = new QToolButton(this);
  fToggle->setObjectName(QStringLiteral("ToggleMode"));
  fToggle->setText(QStringLiteral("⇄"));
  fToggle->setToolTip(QStringLiteral("Toggle selection mode"));
  fToggle->setAutoRaise(true);
  // Without a focus policy a click on the toggle leaves the focus where it was, so it does not set
  // off the pair lookup's focus-out handling.
  fToggle->setFocusPolicy(Qt::NoFocus);
  auto* pairRow = new QHBoxLayout;
  pairRow->addWidget(fPair, 1);
  pairRow->addWidget(fCode, 1);
  l->addWidget(fPairLabel, 2, 0);
  l->addLayout(pairRow, 2, 1);
  l->addWidget(fToggle, 1, 2);
  fPairLabel->hide();
  fPair->hide();
  fCode->hide();
  fAdapter = new TCurrencyPairAdapter(this);
  connect(fToggle, &QToolButton::clicked, this, [this] {
    SetSecuritySelectionMode(fSecuritySelectionMode == ssmSecurityList ? ssmCurrencyPair : ssmSecurityList);
  });
  connect(fPair, &TKelLookupCombo::KeyChanged, this, [this] {
    // The adapter has to learn the pair first: the code list refreshed next is filtered by it, and
    // the security is then looked up in that list.
    fAdapter->SetCurrentPair(fPair->KeyValue());
    UpdateSettleCodeCombo();
    if (fSecuritySelectionMode == ssmCurrencyPair) {
      UpdateSelectedPaper();
      // The boards offered follow the pair while the security comes first.
      if (SelectionMode() == sbmSecurityFirst && lcBoard()->ListSource())
        lcBoard()->ListSource()->Refresh();
    }
  });
  // Choosing from the list (and leaving the lookup) picks the pair's board where there is one.
  connect(fPair, &QComboBox::activated, this, [this] {
    if (fSecuritySelectionMode == ssmCurrencyPair)
      TryAssignBoardForPair();
  });
  fPair->installEventFilter(this);
  connect(fCode, &TKelLookupCombo::KeyChanged, this, [this] {
    if (fSecuritySelectionMode == ssmCurrencyPair)
      UpdateSelectedPaper();
  });
  connect(lcBoard(), &TKelLookupCombo::KeyChanged, this, [this] {
    // Both choices are read before anything is refreshed, because rebuilding the lists for the new
    // board can clear them. They are put back below, the pair before the alias, since the list of
    // aliases depends on the pair.
    const QVariant pair = fPair->KeyValue();
    const QVariant alias = fCode->KeyValue();
    fAdapter->SetCurrentBoard(lcBoard()->KeyValue());
    RefreshPairs();
    UpdateSelectionMode();
    // The board change keeps the pair and alias where the new board trades them.
    if (fSecuritySelectionMode == ssmCurrencyPair && !fPair->HasCurrent() && !VarIsClear(pair))
      fPair->SetKeyValue(pair);
    if (fSecuritySelectionMode == ssmCurrencyPair && !fCode->HasCurrent() && !VarIsClear(alias))
      fCode->SetKeyValue(alias);
  });
  connect(lcSec(), &TKelLookupCombo::KeyChanged, this, [this] {
    // In list mode a security that was cleared takes its pair with it. The flag excludes changes
    // made by this frame's own synchronising code, which sets the pair itself.
    if (!fIsExplicitComboChange && !lcSec()->HasCurrent() && fSecuritySelectionMode == ssmSecurityList)
      fPair->SetKeyValue(QVariant());
  });
}

QString TfrmTransElemSecC::SettingsKey() const
{
  TdlgBaseTransaction* d = Dialog();
  // Keyed by the dialog's class, so each kind of dialog remembers its own selection mode.
  return d ? QString::fromLatin1(d->metaObject()->className()) : QStringLiteral("TfrmTransElemSecC");
}

namespace {
// Finds the profile element that holds one dialog's selection mode. With create set, missing
// elements are added on the way; without it a missing one gives a null element. A null element
// also comes back when there is no profile, so callers test for it in both cases.
QDomElement ModeElement(const QString& dialog, bool create)
{
  TVexalSettingsManager* m = GetSettings();
  TVexalProfile* p = m ? m->Profile() : nullptr;
  if (!p)
    return QDomElement();
  QDomElement root = p->DocumentElement();
  QDomElement modes = root.firstChildElement(QStringLiteral("SecuritySelection"));
  if (modes.isNull() && create)
    modes = root.appendChild(p->GetDocument().createElement(QStringLiteral("SecuritySelection"))).toElement();
  if (modes.isNull())
    return modes;
  for (QDomElement e = modes.firstChildElement(QStringLiteral("Dialog")); !e.isNull();
       e = e.nextSiblingElement(QStringLiteral("Dialog")))
    if (e.attribute(QStringLiteral("Name")) == dialog)
      return e;
  if (!create)
    return QDomElement();
  QDomElement e = modes.appendChild(p->GetDocument().createElement(QStringLiteral("Dialog"))).toElement();
  e.setAttribute(QStringLiteral("Name"), dialog);
  return e;
}
}  // namespace

void TfrmTransElemSecC::InitializeControls()
{
  TfrmTransElemSec::InitializeControls();
  if (TdlgBaseTransaction* d = Dialog())
    fTransElemSettleInfo = d->FindFrame<TfrmTransElemSettleInfo>();
  fCode->SetKeyField(kPairSuffix);
  fCode->SetListFields(kPairSuffix);
  fPair->SetListSource(fAdapter->GetPairView());
  if (TKelView* v = lcSec()->ListSource()) {
    try {
      fAdapter->Analyze(v);
      fCode->SetListSource(fAdapter->GetCodeView());
    } catch (const EKelError&) {
      // A securities table without pair columns offers the security list only.
      fToggle->hide();
    }
  } else {
    fToggle->hide();
  }
  // The order in which the base frame chooses board and security is noted before the mode is set,
  // because UpdateSelectionMode goes back to it once a board is chosen.
  fFrameMode = SelectionMode();
  const QDomElement e = ModeElement(SettingsKey(), false);
  // Bit 0 of Flags stands for pair mode; the other bits are ignored here. A stored 3 gives 3 & 1 =
  // 1, so pairs, and a stored 2 gives the security list.
  const bool pairs = !e.isNull() && (e.attribute(QStringLiteral("Flags")).toInt() & 1) != 0;
  // A hidden toggle forces the security list, as the user could not leave pair mode. isVisibleTo
  // is asked because isVisible would be false for as long as the dialog itself is not shown.
  SetSecuritySelectionMode(pairs && fToggle->isVisibleTo(this) ? ssmCurrencyPair : ssmSecurityList);
}

void TfrmTransElemSecC::FinalizeControls()
{
  QDomElement e = ModeElement(SettingsKey(), true);
  if (!e.isNull()) {
    // Only bit 0 is rewritten. Stored flags of 3 become 2 here and return to 3 if pair mode is
    // still on, so the other bits survive.
    int flags = e.attribute(QStringLiteral("Flags")).toInt() & ~1;
    if (fSecuritySelectionMode == ssmCurrencyPair)
      flags |= 1;
    e.setAttribute(QStringLiteral("Flags"), flags);
    if (TVexalSettingsManager* m = GetSettings())
      if (TVexalProfile* p = m->Profile())
        p->MarkModified();
  }
  FreeKelLookup(fCode);
  FreeKelLookup(fPair);
  TfrmTransElemSec::FinalizeControls();
}

void TfrmTransElemSecC::SetSecuritySelectionMode(TSecuritySelectionMode mode)
{
  // Skipping needs both the mode and the visible controls to agree already. isHidden reports the
  // explicit hide made in the constructor, so it gives the right answer even before the dialog is
  // shown.
  if (mode == fSecuritySelectionMode && (fPair->isHidden() == (mode == ssmSecurityList)))
    return;
  fSecuritySelectionMode = mode;
  const bool pairs = mode == ssmCurrencyPair;
  lcSec()->setVisible(!pairs);
  // Cell (1, 0) of the base grid holds the security's label, which is hidden and shown together
  // with its lookup. The cell must be occupied.
  if (QWidget* label = static_cast<QGridLayout*>(layout())->itemAtPosition(1, 0)->widget())
    label->setVisible(!pairs);
  fPair->setVisible(pairs);
  fPairLabel->setVisible(pairs);
  fCode->setVisible(pairs);
  if (fTransElemSettleInfo)
    fTransElemSettleInfo->SetReplaceSettleCodeWithSecurityName(pairs);
  if (pairs) {
    // Start from the chosen security's pair.
    const TKelRecord sec = SecurityRecord();
    // While the pair is new and the alias still old, UpdateSelectedPaper would find no match or a
    // wrong one and overwrite the chosen security. The flag holds it back until both are set.
    fIsExplicitComboChange = true;
    fPair->SetKeyValue(fAdapter->GetCurrencyPair(sec));
    fCode->SetKeyValue(fAdapter->GetSettleAlias(sec));
    fIsExplicitComboChange = false;
  }
  UpdateSelectionMode();
}

void TfrmTransElemSecC::DisplayParams(const TKelParams& params)
{
  TfrmTransElemSec::DisplayParams(params);
  // The lookups' signals are blocked while the frame is filled: the pair side follows here.
  fAdapter->SetCurrentBoard(lcBoard()->KeyValue());
  UpdateSelectionMode();
}

void TfrmTransElemSecC::UpdateSelectionMode()
{
  // Our frame offers no security before a board unless the security comes first, so the pair mode chooses
  // that order for as long as no board is chosen (and so offers the pairs of every board).
  const TSecBoardSelectionMode wanted =
      fSecuritySelectionMode == ssmCurrencyPair && fFrameMode != sbmFixedBoard && !lcBoard()->HasCurrent()
          ? sbmSecurityFirst
          : fFrameMode;
  // Stopping when nothing changes keeps the refreshes below from being repeated on each call.
  if (wanted == SelectionMode())
    return;
  // Both lists are refreshed after the switch: BoardOffered depends on the order now in force, and
  // the pairs come from the securities offered under it. A fixed board is left alone, since the
  // order is overridden only for the other modes.
  SetSelectionMode(wanted);
  if (lcBoard()->ListSource())
    lcBoard()->ListSource()->Refresh();
  RefreshPairs();
}

bool TfrmTransElemSecC::BoardOffered(const TKelRecord& board) const
{
  if (!TfrmTransElemSec::BoardOffered(board))
    return false;
  // The pair narrows the boards only while the security comes first and a pair is chosen; in the
  // other cases the base frame's answer stands.
  if (fSecuritySelectionMode != ssmCurrencyPair || SelectionMode() != sbmSecurityFirst || !fPair->HasCurrent())
    return true;
  return fAdapter->HasPairOnBoard(board.Value(QStringLiteral("BOARDID")), fPair->KeyValue());
}

void TfrmTransElemSecC::TryAssignBoardForPair()
{
  if (!fPair->HasCurrent())
    return;
  const QVariant pair = fPair->KeyValue();
  TryAssignBoard([this, pair](const QString& b) { return fAdapter->HasPairOnBoard(b, pair); });
}

bool TfrmTransElemSecC::LookupsEnabled() const { return isEnabled() && ValueMode() != vmDisabled; }

// Selects the first pair that starts with the text, ignoring case, and keeps the text as the
// prefix typed so far. Without a match it beeps and leaves both the selection and the earlier
// prefix alone, so one mistyped letter does not lose what was found.
bool TfrmTransElemSecC::SearchPair(const QString& text)
{
  for (int i = 0; i < fPair->count(); ++i)
    if (fPair->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
      fPair->setCurrentIndex(i);
      fPairSearch = text;
      return true;
    }
  QApplication::beep();
  return false;
}

// Handles one typed character and returns true when it was used up, even if nothing matched; the
// caller then keeps it from the combo box's own handling. The prefix also starts afresh when the
// shown pair no longer begins with it, for instance after a choice by mouse.
bool TfrmTransElemSecC::PairKeyPressed(QChar key)
{
  // What was typed a while ago is forgotten, as in any list's incremental search.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now - fPairSearchAt > QApplication::keyboardInputInterval() ||
      !fPair->currentText().startsWith(fPairSearch, Qt::CaseInsensitive))
    fPairSearch.clear();
  fPairSearchAt = now;
  const QString shown = fPair->currentText();
  const int slash = shown.indexOf(QLatin1Char('/'));
  const int caret = int(fPairSearch.size());
  // With "EUR/USD" shown and only "E" typed, the slash sits at 3 and the prefix ends at 1, so "/"
  // searches for "EUR/" and typing goes on with the second currency.
  if (key == QLatin1Char('/') && slash >= 0 && caret <= slash) {
    // The first currency as shown, up to its slash.
    SearchPair(shown.left(slash + 1));
    return true;
  }
  // With "EUR" typed and "EUR/USD" shown, both positions are 3, so "U" searches for "EUR/U".
  if (key.isLetter() && slash >= 0 && caret == slash) {
    // The slash between the currencies need not be typed.
    SearchPair(fPairSearch + QLatin1Char('/') + key);
    return true;
  }
  if (!key.isPrint() || key.isSpace())
    return false;
  SearchPair(fPairSearch + key);
  return true;
}

bool TfrmTransElemSecC::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == fPair) {
    if (event->type() == QEvent::KeyPress) {
      const auto* k = static_cast<QKeyEvent*>(event);
      // Keys with Ctrl or Alt go on to the base, so shortcuts keep working.
      if (k->text().size() == 1 && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
          PairKeyPressed(k->text().at(0)))
        return true;
    } else if (event->type() == QEvent::FocusOut && fSecuritySelectionMode == ssmCurrencyPair) {
      // The event is not swallowed: focus-out goes on to the base filter like the rest.
      TryAssignBoardForPair();
    }
  }
  return TfrmTransElemSec::eventFilter(watched, event);
}

// Brings the pair and alias lookups in line with the securities now offered. If the table has no
// pair columns, it stops with both lookups unchanged.
void TfrmTransElemSecC::RefreshPairs()
{
  if (TKelView* v = lcSec()->ListSource()) {
    try {
      fAdapter->Analyze(v);
    } catch (const EKelError&) {
      return;
    }
  }
  fPair->UpdateList();
  // A single pair is chosen without asking, but only in pair mode; in list mode the pair follows
  // the security.
  if (!fPair->HasCurrent() && fPair->RowCount() == 1 && fSecuritySelectionMode == ssmCurrencyPair)
    fPair->SetKeyValue(fAdapter->GetPairView()->Record(0).Value(0));
  UpdateSettleCodeCombo();
}

// Refreshes the list of aliases for the chosen pair and decides whether it can be used. Without a
// pair it is cleared and disabled.
void TfrmTransElemSecC::UpdateSettleCodeCombo()
{
  if (!fPair->HasCurrent()) {
    fCode->setEnabled(false);
    fCode->ClearSelection();
    return;
  }
  fCode->UpdateList();
  // Before a board is chosen the list has no rows, yet the lookup stays enabled. Once there is a
  // board it needs at least two aliases, or exactly one if EnableSingleSecLookup allows that.
  fCode->setEnabled(LookupsEnabled() && (!lcBoard()->HasCurrent() || fCode->RowCount() > 1 ||
                                         (fCode->RowCount() == 1 && EnableSingleSecLookup)));
  if (!fCode->HasCurrent() && fCode->RowCount() == 1 && fCode->ListSource())
    fCode->SetKeyValue(fCode->ListSource()->Record(0).Value(kPairSuffix));
}

// Turns the chosen pair and alias into a security: the first listed row with that alias supplies
// the code. If none matches, the code stays empty and the security is cleared, so an old one does
// not remain beside a new pair.
void TfrmTransElemSecC::UpdateSelectedPaper()
{
  if (fIsExplicitComboChange)
    return;
  // Setting the security leads to SecurityChanged, which would write the pair and alias back. The
  // flag breaks that circle.
  fIsExplicitComboChange = true;
  QVariant code;
  if (TKelView* v = fCode->ListSource()) {
    for (int i = 0; i < v->Count() && VarIsClear(code); ++i) {
      const TKelRecord r = v->Record(i);
      if (VarToStr(r.Value(kPairSuffix)) == VarToStr(fCode->KeyValue()))
        code = fAdapter->DetectPaperFor(lcBoard()->KeyValue(), fPair->KeyValue(), r);
    }
  }
  lcSec()->SetKeyValue(code);
  fIsExplicitComboChange = false;
}

void TfrmTransElemSecC::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TfrmTransElemSec::SecurityChanged(security, orderMethods);
  // In pair mode the pair is the user's choice: a security gone (a board changed) leaves it for the board's
  // handler to find again.
  if (fIsExplicitComboChange || (fSecuritySelectionMode == ssmCurrencyPair && !security.IsValid()))
    return;
  fIsExplicitComboChange = true;
  fPair->SetKeyValue(fAdapter->GetCurrencyPair(security));
  // Told to the adapter directly, because the KeyChanged handler that normally does so does not
  // run while the lookups' signals are blocked.
  fAdapter->SetCurrentPair(fPair->KeyValue());
  // The list has to hold the new pair's aliases before one of them can be selected.
  fCode->UpdateList();
  fCode->SetKeyValue(fAdapter->GetSettleAlias(security));
  fIsExplicitComboChange = false;
}

void TfrmTransElemSecC::UpdateEnabledState()
{
  TfrmTransElemSec::UpdateEnabledState();
  // The securities arrive after the dialog opens: the pairs follow on the idle tick.
  if (TKelView* v = lcSec()->ListSource(); v && v->Count() != fAnalyzedCount && fToggle->isVisibleTo(this)) {
    // The row count is a cheap test that keeps the full rebuild off most idle ticks. It is noted
    // before the rebuild, so a rebuild that stops early is not tried again until the count
    // changes.
    fAnalyzedCount = v->Count();
    RefreshPairs();
  }
  fPair->setEnabled(LookupsEnabled() && (fPair->RowCount() > 1 || (fPair->RowCount() == 1 && EnableSingleSecLookup)));
}

// ---- TfrmTransElemPriceC -------------------------------------------------------

TfrmTransElemPriceC::TfrmTransElemPriceC(QObject* owner) : TfrmTransElemPricePML(owner)
{
  setObjectName(QStringLiteral("frmPrice"));
  fPriceLimits = new QToolButton(this);
  fPriceLimits->setObjectName(QStringLiteral("btnPriceLimits"));
  fPriceLimits->setText(QStringLiteral("Limits..."));
  fPriceLimits->setToolTip(QStringLiteral("Price Move Limits"));
  fPriceLimits->setFocusPolicy(Qt::NoFocus);
  fPriceLimits->setEnabled(false);
  layout()->addWidget(fPriceLimits);
  connect(fPriceLimits, &QToolButton::clicked, this, [this] { Guarded([this] { ShowPriceLimits(); }); });
}

void TfrmTransElemPriceC::InitializeControls()
{
  TfrmTransElemPricePML::InitializeControls();
  TdlgBaseTransaction* d = Dialog();
  // The button is of use only where the dialog's store has the PRICEMOVELIMIT table.
  fPriceLimits->setVisible(d && d->Store() && d->Store()->FindTable(QStringLiteral("PRICEMOVELIMIT")));
}

void TfrmTransElemPriceC::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TfrmTransElemPricePML::SecurityChanged(security, orderMethods);
  // A handle is kept and the record is fetched from it at the click. Without a security the handle
  // is empty, and ShowPriceLimits does nothing.
  fChosen = security.IsValid() ? security.Handle() : TKelRowHandle();
  fPriceLimits->setEnabled(security.IsValid());
}

void TfrmTransElemPriceC::ShowPriceLimits()
{
  if (!fChosen.IsValid())
    return;
  const TKelRecord sec = fChosen.Record();
  // Not all security tables need to have a SETTLECODE column; where it is absent the dialog is
  // given an empty code.
  const QString settle = sec.Table()->ColumnIndex(QStringLiteral("SETTLECODE")) >= 0
                             ? sec.AsString(QStringLiteral("SETTLECODE"))
                             : QString();
  TdlgPriceLimit::Display(sec.AsString(kSecBoard), sec.AsString(kSecCode), settle);
}

// ---- TfrmTransElemQtyC ---------------------------------------------------------

namespace {

// Six quick amounts, in the security's units (0: no button).
using TQuick = std::array<qint64, TfrmTransElemQtyA::kQuickButtons>;
// These tables are indexed by button number without a check, so the index must lie between 0 and
// kQuickButtons - 1.
const TQuick kOtcfAmounts = {1000000, 2000000, 5000000, 10000000, 0, 0};
const TQuick kOtctAmounts = {100000, 500000, 1000000, 3000000, 5000000, 10000000};
const TQuick kSdbpAmounts = {1000000, 2000000, 3000000, 5000000, 10000000, 0};
const TQuick kOunceAmounts = {10, 50, 100, 200, 500, 1000};

// A label that reports clicks and the pointer entering or leaving.
class TClickLabel : public QLabel
{
public:
  using QLabel::QLabel;
  // Plain callbacks are used in place of signals, so the class needs no Q_OBJECT. Any of them may
  // be left unset.
  std::function<void()> OnClick, OnEnter, OnLeave;

protected:
  void mouseReleaseEvent(QMouseEvent* e) override
  {
    if (e->button() == Qt::LeftButton && OnClick)
      OnClick();
  }
  void enterEvent(QEnterEvent*) override
  {
    if (OnEnter)
      OnEnter();
  }
  void leaveEvent(QEvent*) override
  {
    if (OnLeave)
      OnLeave();
  }
};

// The button that shows the maximum when the pointer rests on it prepares the positions.
class THoverButton : public QToolButton
{
public:
  using QToolButton::QToolButton;
  std::function<void()> OnEnter;

protected:
  void enterEvent(QEnterEvent* e) override
  {
    QToolButton::enterEvent(e);
    if (OnEnter)
      OnEnter();
  }
};

}  // namespace

TfrmTransElemQtyC::TfrmTransElemQtyC(QObject* owner) : TfrmTransElemQtyA(owner)
{
  setObjectName(QStringLiteral("frmQty"));
  auto* hover = new THoverButton(this);
  fCalcMaxQty = hover;
  fCalcMaxQty->setObjectName(QStringLiteral("CalcMaxQty"));
  fCalcMaxQty->setText(QStringLiteral("Max"));
  fCalcMaxQty->setToolTip(QStringLiteral("Calculate maximum order quantity"));
  fCalcMaxQty->setAutoRaise(true);
  fCalcMaxQty->setFocusPolicy(Qt::NoFocus);
  fMax = new QLabel(QStringLiteral("Max:"), this);
  fMax->setObjectName(QStringLiteral("Max"));
  auto* maxQty = new TClickLabel(QStringLiteral("not limited"), this);
  fMaxQty = maxQty;
  fMaxQty->setObjectName(QStringLiteral("MaxQty"));
  fMaxQty->setToolTip(QStringLiteral("Maximum order quantity\nClick to fill Quantity field with this value"));
  auto* row = new QHBoxLayout;
  row->addWidget(fCalcMaxQty);
  row->addWidget(fMax);
  row->addWidget(fMaxQty);
  row->addStretch(1);
  if (auto* l = qobject_cast<QBoxLayout*>(layout()))
    l->addLayout(row);
  fMax->hide();
  fMaxQty->hide();
  // The maximum's room is kept from the start: its showing must not squeeze the quantity.
  const QString widest = QStringLiteral("999,999,999,999");
  for (QWidget* w : {static_cast<QWidget*>(fMax), static_cast<QWidget*>(fMaxQty)}) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
  }
  fMaxQty->setMinimumWidth(fMaxQty->fontMetrics().horizontalAdvance(widest + QStringLiteral("  ")));
  Editor()->setMinimumWidth(Editor()->fontMetrics().horizontalAdvance(widest) + 16);
  // Loading starts as soon as the pointer arrives, so the positions may already be there when the
  // button is clicked.
  hover->OnEnter = [this] { Guarded([this] { GetReady(true); }); };
  connect(fCalcMaxQty, &QToolButton::clicked, this, [this] { Guarded([this] { RequestMaxQty(); }); });
  // fShown is -1 when the label holds a prompt or "not limited", and then a click copies nothing.
  // Zero is a real maximum and can be copied. NotifyChanged follows because the new value has to
  // be announced to the rest of the dialog.
  maxQty->OnClick = [this] {
    if (fShown < 0 || !Editor()->isEnabled())
      return;
    SetValue(fShown);
    NotifyChanged(Editor());
  };
  maxQty->OnEnter = [this] {
    if (fShown >= 0 && Editor()->isEnabled()) {
      QFont f = fMaxQty->font();
      f.setUnderline(true);
      fMaxQty->setFont(f);
    }
  };
  maxQty->OnLeave = [this] {
    QFont f = fMaxQty->font();
    f.setUnderline(false);
    fMaxQty->setFont(f);
  };
}

TfrmTransElemQtyC::~TfrmTransElemQtyC() = default;

void TfrmTransElemQtyC::InitializeControls()
{
  TfrmTransElemQtyA::InitializeControls();
  TdlgBaseTransaction* d = Dialog();
  TKelStore* store = d ? d->Store() : nullptr;
  // The button is shown only if the store has the three tables tested here.
  fCalcMaxQty->setVisible(store && store->FindTable(QStringLiteral("BANKACC")) &&
                          store->FindTable(QStringLiteral("RM_PRICERANGE")) &&
                          store->FindTable(QStringLiteral("TRDACC")));
  // Any of these frames may be missing from a given dialog. The pointers are tested before use,
  // and a missing frame leaves its part of the order at the default.
  fPriceFrame = FindNearestFrame<TfrmTransElemPriceBase>();
  fFirmFrame = FindNearestFrame<TfrmTransElemMember>();
  fTrdAccFrame = FindNearestFrame<TfrmTransElemTrdAccGroup>();
  fSettleFrame = FindNearestFrame<TfrmTransElemSettleCode>();
  fSwapPosn = FindNearestFrame<TfrmTransElemPositionSWAP>();
  fHiddenFrame = FindNearestFrame<TfrmTransElemHidden>();
  fCpFirmFrame = FindNearestFrame<TfrmTransElemCpFirm>();
  fMktLimitFrame = FindNearestFrame<TfrmTransElemMktLimitVWAP>();
  fImmCancelFrame = FindNearestFrame<TfrmTransElemImmCancel>();
  fSplitFlagFrame = FindNearestFrame<TfrmTransElemSplitFlag>();
  fWaPriceFrame = FindNearestFrame<TfrmTransElemWaPrice>();
  fCommissionFrame = FindNearestFrame<TfrmTransElemCommission>();
  QPalette p = fMaxQty->palette();
  p.setColor(QPalette::WindowText, palette().color(QPalette::Link));
  fMaxQty->setPalette(p);
  // The wording and hint are taken from the label as it was built, before a request replaces them
  // with the loading prompt.
  sNotLimited = fMaxQty->text();
  sSavedHint = fMaxQty->toolTip();
  sLoadingPrompt = TranslateConst(QStringLiteral("CalcLoadingPrompt"));
  UpdateMaxQty(true);
}

// A buy/sell dialog knows its side itself; for other dialogs the side kept by this frame is used.
QString TfrmTransElemQtyC::GetDirection() const
{
  if (auto* bs = qobject_cast<TdlgBaseTEBuySell*>(Dialog()))
    return bs->Side();
  return fDirection;
}

void TfrmTransElemQtyC::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TfrmTransElemQtyA::SecurityChanged(security, orderMethods);
  if (security.IsValid())
    if (TdlgBaseTransaction* d = Dialog())
      TSettleCodeService::PrepareSettleCodes(d->DovrManager(), security.AsString(kSecBoard),
                                             security.AsString(kSecCode));
  // A maximum worked out for the previous security no longer holds, so it is hidden and a waiting
  // request is dropped.
  UpdateMaxQty(true);
}

void TfrmTransElemQtyC::BuySellChanged(const QString& side)
{
  TfrmTransElemQtyA::BuySellChanged(side);
  UpdateMaxQty(true);
}

void TfrmTransElemQtyC::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TfrmTransElemQtyA::FrameChanged(frame, control);
  // A null frame has to stop here: it would compare equal to each neighbour that this dialog does
  // not have.
  if (!frame)
    return;
  const bool member = frame == fFirmFrame.data();
  if (frame == fPriceFrame.data() || member)
    UpdateMaxQty(true);
  // The loaded positions belong to the previous firm, so they are released; the next hover or
  // click loads them for the new one.
  if (member)
    GetReady(false);
  // The commission and limit figures depend on more inputs than the maximum does. A change of the
  // quantity itself clears them but leaves the maximum on show.
  if (fCommissionFrame &&
      (frame == this || frame == fPriceFrame.data() || member || frame == fTrdAccFrame.data() ||
       frame == fSettleFrame.data() || frame == fSwapPosn.data() || frame == fHiddenFrame.data() ||
       frame == fCpFirmFrame.data() || frame == fMktLimitFrame.data() || frame == fImmCancelFrame.data() ||
       frame == fSplitFlagFrame.data() || frame == fWaPriceFrame.data()))
    fCommissionFrame->UpdateCommission(true);
}

// Re-evaluates whether the button can be used; with hide it also withdraws the shown maximum and
// cancels a request still waiting, after which the user has to click again.
void TfrmTransElemQtyC::UpdateMaxQty(bool hide)
{
  fCalcMaxQty->setEnabled(fCalcMaxQty->isVisibleTo(this) && CanCalculate(rmMaxQty));
  if (hide) {
    fMaxQty->hide();
    fMax->hide();
    fNeedToCalculate = false;
    fShown = -1;
  }
}

// Takes or releases the positions behind the maximum. The firm is read from the account's row and
// not from the firm frame. Without a valid account or a loader whatever was held is released.
void TfrmTransElemQtyC::GetReady(bool load)
{
  const TKelRecord account = load ? AccountRow() : TKelRecord();
  TPositionLoader* loader = TPositionLoader::Instance();
  if (account.IsValid() && loader)
    fFutures = loader->LoadPositions(account.AsString(QStringLiteral("FIRMID")), true);
  else
    fFutures.reset();
}

// Only registers the request and shows the prompt. The calculation runs from InitiateAction when
// the positions are ready, so the dialog is not blocked while they load. fShown is reset first so
// that a click on the prompt copies nothing.
void TfrmTransElemQtyC::RequestMaxQty()
{
  GetReady(true);
  fShown = -1;
  fMaxQty->setText(sLoadingPrompt);
  fMaxQty->setToolTip(QString());
  fMaxQty->setCursor(Qt::ArrowCursor);
  fMaxQty->show();
  fMax->show();
  fNeedToCalculate = true;
  fErrorShown = false;
}

void TfrmTransElemQtyC::InitiateAction()
{
  TfrmTransElemQtyA::InitiateAction();
  UpdateMaxQty(false);
  QString failure;
  // The request is cancelled before the message is shown, so a tick that arrives while the box is
  // open does not report the same failure again.
  if (fNeedToCalculate && TakeLoadFailure(fFutures, failure)) {
    // The loads never finish: say why once, and wait no longer.
    fNeedToCalculate = false;
    fMaxQty->hide();
    fMax->hide();
    MessageDlg(Dialog(), failure, mtError, {mrClose});
    return;
  }
  // Until the positions are ready and the button is usable, the request simply waits for a later
  // tick.
  if (fNeedToCalculate && fCalcMaxQty->isEnabled() && fFutures && fFutures->Ready())
    CalculateMaxQty();
}

void TfrmTransElemQtyC::CalculateMaxQty()
{
  // Cleared before the work starts: a calculation that fails must not be tried again on each tick.
  fNeedToCalculate = false;
  int64_t qty = 0;
  bool ok = false;
  try {
    // Errors are asked for here, so missing data reaches the handler below and is reported there,
    // not inside CreateOrder.
    std::unique_ptr<TRMOrder> order = CreateOrder(true);
    double value = 0;
    ok = order && CalculateMaxQtyAndValue(*order, qty, value);
  } catch (const std::exception& e) {
    // Shown here, once per request: an idle tick must never carry it out.
    if (!fErrorShown) {
      fErrorShown = true;
      // The most specific kind is tried first: missing data goes to its own hook, an EKrError
      // shows its message and anything else its what() text. If the hook is unset, a lack of data
      // falls through to the later cases.
      const auto* lack = dynamic_cast<const ELackOfData*>(&e);
      if (lack && EntryRiskHooks().ShowLackOfDataError)
        EntryRiskHooks().ShowLackOfDataError(Dialog(), *lack);
      else if (auto* k = dynamic_cast<const EKrError*>(&e))
        MessageDlg(Dialog(), k->Message(), mtError, {mrClose});
      else
        MessageDlg(Dialog(), QString::fromLocal8Bit(e.what()), mtError, {mrClose});
    }
    ok = false;
  }
  if (!ok) {
    fMaxQty->hide();
    fMax->hide();
    return;
  }
  ShowMaxQty(qty);
}

void TfrmTransElemQtyC::ShowMaxQty(int64_t qty)
{
  // The edit holds at most 16 digits.
  constexpr int64_t kEditLimit = 9999999999999999LL;
  // With a MAX_QTY above the edit's limit, 9,999,999,999,999,999 is still shown and can be
  // clicked, while one more unit reads as not limited because it would not fit the edit.
  if (qty >= MAX_QTY || qty > kEditLimit) {
    fShown = -1;
    fMaxQty->setText(sNotLimited);
    fMaxQty->setToolTip(QString());
    fMaxQty->setCursor(Qt::ArrowCursor);
  } else {
    fShown = qty;
    fMaxQty->setText(QLocale().toString(qlonglong(qty)));
    fMaxQty->setToolTip(sSavedHint);
    fMaxQty->setCursor(Qt::PointingHandCursor);
  }
  fMaxQty->show();
  fMax->show();
}

// Finds the row of the account the order is for. Markets with trading accounts take it from the
// account frame, others from the default account object that is a direct child of the dialog. The
// result is an invalid record if there is none, so callers have to test it.
TKelRecord TfrmTransElemQtyC::AccountRow() const
{
  TdlgBaseTransaction* d = Dialog();
  if (!d || !d->DovrManager())
    return TKelRecord();
  if (d->DovrManager()->HasMarketFlag(mfTradingAccounts))
    return fTrdAccFrame ? fTrdAccFrame->AccountRow() : TKelRecord();
  if (auto* account = d->findChild<TDefaultAccount*>(QString(), Qt::FindDirectChildrenOnly))
    return account->TrdAccRow();
  return TKelRecord();
}

// The inputs that the previews share: a security, a price, a firm, an account and a settlement
// code. Nothing is calculated or reported here, so it can be asked on each idle tick.
bool TfrmTransElemQtyC::CommonConditions()
{
  auto* bs = qobject_cast<TdlgBaseTE*>(Dialog());
  if (!bs || !bs->CurrentSecurity().IsValid())
    return false;
  if (!fPriceFrame || !fPriceFrame->HasValue())
    return false;
  // The firm is required only if its frame exists and has not been hidden.
  if (fFirmFrame && !fFirmFrame->isHidden() && fFirmFrame->FirmID().isEmpty())
    return false;
  const TKelRecord account = AccountRow();
  if (!account.IsValid())
    return false;
  // A dialog without a settlement frame passes. With one, a code must be chosen and accepted by
  // the hook, and an unset hook counts as a refusal.
  if (fSettleFrame) {
    if (!fSettleFrame->lcSettleCode()->HasCurrent())
      return false;
    const auto& consider = EntryRiskHooks().ConsiderSettleCode;
    if (!consider || !consider(fSettleFrame->SettleCode()))
      return false;
  }
  return true;
}

// The maximum needs an enabled frame but no quantity, while the limit and the commission need a
// quantity above zero. The commission does not depend on the calculation or bank account hooks;
// the maximum value is not offered at all.
bool TfrmTransElemQtyC::CanCalculate(TRMCalculationType type)
{
  const auto& bankAcc = EntryRiskHooks().CanCalculateBankAcc;
  switch (type) {
  case rmMaxQty:
    return EntryRiskHooks().CalculateMaxOrderQty && CommonConditions() && isEnabled() && bankAcc &&
           bankAcc(AccountRow(), false);
  case rmMaxValue:
    return false;
  case rmSingleLimit:
    return EntryRiskHooks().CalculateOrderSingleLimit && CommonConditions() && Value() > 0 && bankAcc &&
           bankAcc(AccountRow(), false);
  case rmCommission:
    return CommonConditions() && Value() > 0;
  }
  return false;
}

// Builds the order that the previews calculate from, using what is entered now. Missing data is
// thrown on if raiseErrors is set; otherwise it is reported through the hook and null is returned,
// which the caller has to test. Other exceptions pass through in either case.
std::unique_ptr<TRMOrder> TfrmTransElemQtyC::CreateOrder(bool raiseErrors)
{
  auto* bs = qobject_cast<TdlgBaseTE*>(Dialog());
  try {
    const TKelRecord sec = bs ? bs->CurrentSecurity() : TKelRecord();
    // The presence of a counterparty frame is what tells the order that it is a negotiated deal.
    auto order = std::make_unique<TRMOrder>(fCpFirmFrame != nullptr, sec);
    const TKelRecord account = AccountRow();
    if (account.IsValid())
      order->SetAccount(account);
    const QString side = GetDirection();
    // The side is reduced to its first letter, or to 0 while none is chosen.
    order->BuySell = side.isEmpty() ? 0 : side.at(0).toLatin1();
    order->Price = fPriceFrame && fPriceFrame->HasValue() ? fPriceFrame->Value() : 0.0;
    if (fSwapPosn && fSwapPosn->HasCustomBasePrice())
      order->BasePrice = fSwapPosn->BasePrice();
    // The amount in the hidden-quantity frame is added to the one entered: 100 entered and 400
    // hidden make an order of 500.
    order->Qty = Value() + (fHiddenFrame ? fHiddenFrame->Value() : 0);
    QDate date;
    QString code;
    // The date comes from the settlement frame if a code is chosen there, then from the security's
    // own code, and without a security from the trading session. The code stays empty in the last
    // case.
    if (fSettleFrame && fSettleFrame->lcSettleCode()->HasCurrent()) {
      date = fSettleFrame->SettleDate();
      code = fSettleFrame->SettleCode();
    } else if (sec.IsValid()) {
      code = sec.Table()->ColumnIndex(QStringLiteral("SETTLECODE")) >= 0 ? sec.AsString(QStringLiteral("SETTLECODE"))
                                                                         : QString();
      date = TSettleCodeService::SettleDate(Dialog()->DovrManager(), sec, code);
    } else if (Dialog() && Dialog()->DovrManager()) {
      date = Dialog()->DovrManager()->TradeSessionDate();
    }
    order->SettleDate = date;
    // The counterparty frame is used below without a test. That relies on IsNegdeal being true
    // only for an order built with such a frame.
    if (order->IsNegdeal()) {
      order->SetSettleCode(code);
      if (fCpFirmFrame->lcCpFirm()->HasCurrent())
        order->CpFirmID = fCpFirmFrame->FirmID();
    }
    // Codes are passed on as one character, with 0 for an empty code.
    auto letter = [](const QString& s) { return s.isEmpty() ? char(0) : s.at(0).toLatin1(); };
    if (fMktLimitFrame)
      order->MktLimit = letter(fMktLimitFrame->Code());
    if (fSplitFlagFrame)
      order->SplitFlag = letter(fSplitFlagFrame->Code());
    if (fImmCancelFrame)
      order->ImmCancel = letter(fImmCancelFrame->Code());
    if (fWaPriceFrame)
      order->PriceEnterType = fWaPriceFrame->Checked() ? 'W' : 'P';
    return order;
  } catch (const ELackOfData& e) {
    if (raiseErrors)
      throw;
    if (EntryRiskHooks().ShowLackOfDataError)
      EntryRiskHooks().ShowLackOfDataError(Dialog(), e);
    return nullptr;
  }
}

// Returns false if the hook is unset or gives no result, and then the quantity must not be used.
// The last argument is not written, so the caller's value stays as it was.
bool TfrmTransElemQtyC::CalculateMaxQtyAndValue(TRMOrder& order, int64_t& quantity, double&)
{
  const auto& f = EntryRiskHooks().CalculateMaxOrderQty;
  return f && f(Dialog(), order, quantity);
}

// The three results count only when this returns true; with the hook unset they are left
// untouched.
bool TfrmTransElemQtyC::CalculateSingleLimit(TRMOrder& order, double& current, double& planned, bool& commissionAffects)
{
  const auto& f = EntryRiskHooks().CalculateOrderSingleLimit;
  return f && f(Dialog(), order, current, planned, commissionAffects);
}

QString TfrmTransElemQtyC::DoGetAssetUnits(const TKelRecord& security)
{
  // Ounces are tested before the asset type, so a security that meets both tests is labelled in
  // ounces.
  if (IsOunce(security))
    return TranslateConst(QStringLiteral("OunceUnits"));
  if (Dialog() && AssetTypeOf(Dialog()->DovrManager(), security) == QLatin1String("P"))
    return TranslateConst(QStringLiteral("GrammUnitsLong"));
  return QString();
}

// Works out what a quick button enters and how it is labelled. The base's value is the starting
// point; ounce securities and three boards replace it from the tables, and asset type P turns it
// into a weight. The amount is then measured against the lot size, and the result is returned in
// lots or in the labelled units.
qint64 TfrmTransElemQtyC::DoGetButtonValue(const TKelRecord& security, int index, bool inLots, QString& units,
                                           bool& wholeLots)
{
  qint64 value = TfrmTransElemQtyA::DoGetButtonValue(security, index, inLots, units, wholeLots);
  if (!security.IsValid())
    return value;
  const double lot = TSecuritiesTable::LotSize(security).ToDouble();
  qint64 m = 1;
  const QString board = security.AsString(kSecBoard);
  TDovrManager* manager = Dialog() ? Dialog()->DovrManager() : nullptr;
  if (IsOunce(security)) {
    value = kOunceAmounts[size_t(index)];
    units = TranslateConst(QStringLiteral("OunceUnits"));
  } else if (AssetTypeOf(manager, security) == QLatin1String("P")) {
    // Lots become grams, and full thousands become kilos. A value of 10 with a lot of 100 is 1000
    // grams, so 1 kg with m = 1000; a value of 15 is 1500 grams and stays in grams.
    const qint64 grams = qint64(std::llround(double(value) * lot));
    if (grams >= 1000 && grams % 1000 == 0) {
      value = grams / 1000;
      m = 1000;
      units = TranslateConst(QStringLiteral("KiloUnitsShort"));
    } else {
      value = grams;
      units = TranslateConst(QStringLiteral("GrammUnitsShort"));
    }
  } else if (board == QLatin1String("OTCF")) {
    value = kOtcfAmounts[size_t(index)];
  } else if (board == QLatin1String("OTCT")) {
    value = kOtctAmounts[size_t(index)];
  } else if (board == QLatin1String("SDBP")) {
    value = kSdbpAmounts[size_t(index)];
  } else if (lot >= 1) {
    // The multiplier is at least 1000: a value of 5 becomes 5000 with a lot of 100, and 25000 with
    // a lot of 5000.
    value *= std::max<qint64>(1000, qint64(lot));
  }
  // A security without a lot size has no amount in lots.
  if (!(lot > 0)) {
    wholeLots = false;
    return 0;
  }
  // m brings kilos back to grams, so the amount and the lot size are compared in the same unit.
  const double amount = double(value) * double(m);
  // The small addition keeps a quotient such as 2.9999999999999996 from losing a lot when rounded
  // down. An amount of 50 with a lot of 100 gives 0 lots and is not whole; 200 gives 2 and is.
  const qint64 lots = qint64(std::floor(amount / lot + 1e-9));
  wholeLots = std::fabs(double(lots) * lot - amount) < 1e-9;
  return inLots ? lots : value;
}

namespace cuTransElemFrames {

// Registers the texts that the frames translate and connects the hooks. It has to run before a
// dialog is opened: InitializeControls reads the loading prompt, and the previews test the hooks.
void Initialization()
{
  RegisterConst(QStringLiteral("GrammUnitsShort"), QStringLiteral(" gr"));
  RegisterConst(QStringLiteral("GrammUnitsLong"), QStringLiteral(" grams"));
  RegisterConst(QStringLiteral("KiloUnitsShort"), QStringLiteral(" kg"));
  RegisterConst(QStringLiteral("OunceUnits"), QStringLiteral(" oz"));
  RegisterConst(QStringLiteral("CalcLoadingPrompt"), QStringLiteral("calculating..."));
  RegisterConst(QStringLiteral("CalcNotSupported"), QStringLiteral("calculation n/a"));
  // The previews ask the positions module of the main window (none before it exists).
  TEntryRiskHooks& h = EntryRiskHooks();
  // The hooks capture nothing and look up mdlPositions at each call, so they may be installed
  // before the module exists. Until then this one answers false, which keeps the maximum and the
  // limit preview disabled.
  h.CanCalculateBankAcc = [](const TKelRecord& row, bool check) {
    return mdlPositions && mdlPositions->CanCalculateBankAcc(row, check);
  };
  h.ConsiderSettleCode = [](const QString& code) { return mdlPositions && mdlPositions->ConsiderSettleCode(code); };
  h.CalculateMaxOrderQty = [](QWidget* form, TRMOrder& order, int64_t& qty) {
    return mdlPositions && mdlPositions->CalculateMaxOrderQty(form, order, qty);
  };
  h.CalculateOrderSingleLimit = [](QWidget* form, TRMOrder& order, double& current, double& planned, bool& affects) {
    return mdlPositions && mdlPositions->CalculateOrderSingleLimit(form, order, current, planned, affects);
  };
  h.ShowLackOfDataError = [](QWidget* form, const ELackOfData& e) {
    if (mdlPositions)
      mdlPositions->ShowLackOfDataError(form, e);
  };
}

// Empties the hooks so that a frame still alive can no longer reach the positions module through
// them.
void Finalization() { EntryRiskHooks() = {}; }

}  // namespace cuTransElemFrames
