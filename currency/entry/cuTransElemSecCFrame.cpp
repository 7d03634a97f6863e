/*
 * Lets the user choose a security directly or as a currency pair plus settlement alias, and keeps
 * the two views in step. The adapter collects the distinct pairs of the offered securities and
 * filters the securities table by its current board and pair to supply the aliases. In pair mode
 * the choice flows from pair and alias to the security lookup through UpdateSelectedPaper; a
 * security chosen otherwise flows back through SecurityChanged. fIsExplicitComboChange keeps the
 * two directions from triggering each other. Analyze must have bound the columns before the alias
 * view can exist, and the adapter's board and pair must be current before the alias list is read.
 */
#include "cuTransElemSecCFrame.h"
#include "krQorConsts.h"

#include "krBaseTransaction.h"
#include "krDovrManager.h"
#include "krFrameworkServices.h"
#include "krSettings.h"
#include "krTransElemSettle.h"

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
const QString kPairCode = QStringLiteral("PAIR_CODE");
const QString kPairSuffix = QStringLiteral("PAIR_SUFFIX");
}  // namespace

TCurrencyPairAdapter::TCurrencyPairAdapter(QObject* owner) : QObject(owner)
{
  // The object's address in the name keeps the stores of adapters that live at the same time
  // apart.
  fLocalStore = std::make_unique<TKelStore>(
      QStringLiteral("%1_%2").arg(QLatin1String(metaObject()->className())).arg(quintptr(this), 0, 16));
  fPairTable = fLocalStore->CreateTable(QStringLiteral("PAIRS"), {TKelColumnDef(QStringLiteral("PAIR"), dtString, 9)},
                                        {QStringLiteral("PAIR")});
  cPairPair = fPairTable->ColumnByName(QStringLiteral("PAIR"));
}

// The code view goes first because its filter reads the current pair and board, which are declared
// after it and would otherwise be destroyed before it.
TCurrencyPairAdapter::~TCurrencyPairAdapter() { fCodeView.reset(); }

void TCurrencyPairAdapter::Analyze(TKelView* securities)
{
  if (!securities)
    return;
  // Columns are bound once. fSecsTable is set last, so when a missing column raises, it stays
  // null, GetCodeView keeps returning null and the next call tries the binding again.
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
    // The set ends up holding just the pairs to add. With rows EUR/USD and GBP/USD and offered
    // pairs EUR/USD and CNY/RUB, EUR/USD is taken out of the set and keeps its row, GBP/USD is
    // deleted, and CNY/RUB remains to be inserted below.
    for (const quint32 id : fPairTable->RowIds())
      if (!offered.remove(fPairTable->Record(id).AsString(cPairPair->Index())))
        fPairTable->Delete(id);
    for (const QString& pair : std::as_const(offered))
      fPairTable->ApplyRow({pair}, 0);
  }
  // The filter also depends on which rows the analysed view contains, so it has to be evaluated
  // again even though board and pair are the same.
  if (fCodeView)
    fCodeView->Refresh();
}

TKelView* TCurrencyPairAdapter::GetPairView() const { return fPairTable->DefaultView(); }

TKelView* TCurrencyPairAdapter::GetCodeView()
{
  // Created on first use, and null until Analyze has succeeded. The filter reads the adapter's
  // current board and pair each time it runs, so whoever changes either must refresh the view, as
  // the two setters do.
  if (!fCodeView && fSecsTable)
    fCodeView = std::make_unique<TKelView>(fSecsTable, cSecDate->Name(), [this](const TKelRecord& r) {
      return !VarIsClear(DetectPaperFor(fCurrentBoard, fCurrentPair, r));
    });
  return fCodeView.get();
}

QVariant TCurrencyPairAdapter::DetectPaperFor(const QVariant& board, const QVariant& pair, const TKelRecord& row) const
{
  // With no board or no pair nothing matches, which leaves the alias list empty until both are
  // set. The table check comes before the column indexes are used, since they are valid for the
  // bound table only.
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
    // A two-column key is looked up as board, then code. The row found on the other board is
    // checked for the pair again, because the same code there need not carry it.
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
  // The column is still null when Analyze never ran or failed before binding it; the caller then
  // gets an empty value, as for an invalid row.
  return row.IsValid() && cSecPair ? row.Value(cSecPair) : QVariant();
}

QVariant TCurrencyPairAdapter::GetSettleAlias(const TKelRecord& row) const
{
  return row.IsValid() && cSecSuffix ? row.Value(cSecSuffix) : QVariant();
}

TfrmTransElemSecC::TfrmTransElemSecC(QObject* owner) : TfrmTransElemSec(owner)
{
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
  // The adapter gets the pair first, since the alias list is filtered by it; the alias is settled
  // next, and the security is derived from both last.
  connect(fPair, &TKelLookupCombo::KeyChanged, this, [this] {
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
  // Pair and alias are read before anything else, because refreshing the lists for the new board
  // can drop them from the lookups.
  connect(lcBoard(), &TKelLookupCombo::KeyChanged, this, [this] {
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
  // Losing the security in list mode clears the pair as well. The flag leaves out the changes this
  // frame makes itself while it copies one side to the other.
  connect(lcSec(), &TKelLookupCombo::KeyChanged, this, [this] {
    if (!fIsExplicitComboChange && !lcSec()->HasCurrent() && fSecuritySelectionMode == ssmSecurityList)
      fPair->SetKeyValue(QVariant());
  });
}

// The mode is kept per dialog class, so all instances of one dialog class share a setting; the
// fixed name serves a frame without a dialog.
QString TfrmTransElemSecC::SettingsKey() const
{
  TdlgBaseTransaction* d = Dialog();
  return d ? QString::fromLatin1(d->metaObject()->className()) : QStringLiteral("TfrmTransElemSecC");
}

namespace {
// Finds the Dialog element with the given name under SecuritySelection in the profile. Without
// create the document is left untouched and a missing entry gives a null element; with create the
// missing levels are added. Without a profile the result is null either way, so callers must test
// it.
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
  // Remembered before the selection mode is set, because UpdateSelectionMode may replace the
  // frame's mode and needs this value to go back to.
  fFrameMode = SelectionMode();
  const QDomElement e = ModeElement(SettingsKey(), false);
  // The lowest bit of Flags means pair mode; a missing attribute reads as 0, the security list.
  const bool pairs = !e.isNull() && (e.attribute(QStringLiteral("Flags")).toInt() & 1) != 0;
  // isVisibleTo asks whether the button was hidden explicitly, which also works before the dialog
  // is on screen. A hidden button means there are no pairs, so a saved pair mode is ignored.
  SetSecuritySelectionMode(pairs && fToggle->isVisibleTo(this) ? ssmCurrencyPair : ssmSecurityList);
}

void TfrmTransElemSecC::FinalizeControls()
{
  QDomElement e = ModeElement(SettingsKey(), true);
  if (!e.isNull()) {
    // Only the lowest bit belongs to the mode and the others are carried over: 7 becomes 6 in list
    // mode and stays 7 in pair mode.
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
  // Returns only if the widgets already agree with the mode, so a call with the current mode still
  // repairs a mismatch in visibility.
  if (mode == fSecuritySelectionMode && (fPair->isHidden() == (mode == ssmSecurityList)))
    return;
  fSecuritySelectionMode = mode;
  const bool pairs = mode == ssmCurrencyPair;
  lcSec()->setVisible(!pairs);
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
    // Setting the pair fires its change handler while the alias still belongs to the earlier
    // choice. Without the flag UpdateSelectedPaper would then replace the security that this block
    // is reading from.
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
  // Stopping here when nothing changes keeps board changes from reloading the lists twice. A real
  // change alters what the lookups offer, so the boards and then the pairs are refreshed.
  if (wanted == SelectionMode())
    return;
  SetSelectionMode(wanted);
  if (lcBoard()->ListSource())
    lcBoard()->ListSource()->Refresh();
  RefreshPairs();
}

bool TfrmTransElemSecC::BoardOffered(const TKelRecord& board) const
{
  if (!TfrmTransElemSec::BoardOffered(board))
    return false;
  // Without a chosen pair there must be no restriction: HasPairOnBoard answers false for an empty
  // pair, and every board would disappear.
  if (fSecuritySelectionMode != ssmCurrencyPair || SelectionMode() != sbmSecurityFirst || !fPair->HasCurrent())
    return true;
  return fAdapter->HasPairOnBoard(board.Value(QStringLiteral("BOARDID")), fPair->KeyValue());
}

void TfrmTransElemSecC::TryAssignBoardForPair()
{
  if (!fPair->HasCurrent())
    return;
  const QVariant pair = fPair->KeyValue();
  // The pair is captured by value, so the test keeps asking about the same pair even if assigning
  // a board changes the lookup.
  TryAssignBoard([this, pair](const QString& b) { return fAdapter->HasPairOnBoard(b, pair); });
}

bool TfrmTransElemSecC::LookupsEnabled() const { return isEnabled() && ValueMode() != vmDisabled; }

// Selects the first pair that starts with the text, ignoring case. The remembered prefix advances
// only on a match, so after a beep the next key continues from the last prefix that worked.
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

bool TfrmTransElemSecC::PairKeyPressed(QChar key)
{
  // What was typed a while ago is forgotten, as in any list's incremental search.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // The prefix is also dropped when the shown pair no longer starts with it, for example after
  // another pair was picked with the mouse.
  if (now - fPairSearchAt > QApplication::keyboardInputInterval() ||
      !fPair->currentText().startsWith(fPairSearch, Qt::CaseInsensitive))
    fPairSearch.clear();
  fPairSearchAt = now;
  const QString shown = fPair->currentText();
  const int slash = shown.indexOf(QLatin1Char('/'));
  const int caret = int(fPairSearch.size());
  // With EUR/USD shown after typing E, a slash searches for "EUR/", completing the first currency.
  // The key counts as handled even when the search fails.
  if (key == QLatin1Char('/') && slash >= 0 && caret <= slash) {
    // The first currency as shown, up to its slash.
    SearchPair(shown.left(slash + 1));
    return true;
  }
  // With EUR typed and EUR/USD shown, caret and slash are both 3, so typing U searches for
  // "EUR/U".
  if (key.isLetter() && slash >= 0 && caret == slash) {
    // The slash between the currencies need not be typed.
    SearchPair(fPairSearch + QLatin1Char('/') + key);
    return true;
  }
  // Control characters and spaces are left to the lookup's own key handling.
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
      // Shift is let through for capitals, while Ctrl and Alt combinations stay shortcuts of the
      // lookup.
      if (k->text().size() == 1 && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
          PairKeyPressed(k->text().at(0)))
        return true;
    } else if (event->type() == QEvent::FocusOut && fSecuritySelectionMode == ssmCurrencyPair) {
      // The event is not consumed: the base filter below still sees the focus leave.
      TryAssignBoardForPair();
    }
  }
  return TfrmTransElemSec::eventFilter(watched, event);
}

void TfrmTransElemSecC::RefreshPairs()
{
  if (TKelView* v = lcSec()->ListSource()) {
    try {
      fAdapter->Analyze(v);
    } catch (const EKelError&) {
      // Without pair columns there is nothing to rebuild, and the lookups stay as they are.
      return;
    }
    fAnalyzedCount = v->Count();  // the idle tick looks again only when securities came or went
  }
  fPair->UpdateList();
  // A sole pair is chosen for the user, in pair mode only. Value 0 is PAIR, the one column of the
  // table. Setting it runs the pair's change handler, which goes on to the alias and the security.
  if (!fPair->HasCurrent() && fPair->RowCount() == 1 && fSecuritySelectionMode == ssmCurrencyPair)
    fPair->SetKeyValue(fAdapter->GetPairView()->Record(0).Value(0));
  UpdateSettleCodeCombo();
}

void TfrmTransElemSecC::UpdateSettleCodeCombo()
{
  // Aliases belong to a pair, so without one the lookup is emptied and disabled rather than left
  // showing the last choice.
  if (!fPair->HasCurrent()) {
    fCode->setEnabled(false);
    fCode->ClearSelection();
    return;
  }
  fCode->UpdateList();
  // With a board chosen, two or more aliases enable the lookup, and a single one does so only if
  // the layer option allows it. Without a board the number of aliases does not matter.
  fCode->setEnabled(LookupsEnabled() &&
                    (!lcBoard()->HasCurrent() || fCode->RowCount() > 1 ||
                     (fCode->RowCount() == 1 && TDovrManager::LayerOptions().EnableSingleSecLookup)));
  // A single alias leaves nothing to choose, so it is filled in even where the lookup itself is
  // disabled.
  if (!fCode->HasCurrent() && fCode->RowCount() == 1 && fCode->ListSource())
    fCode->SetKeyValue(fCode->ListSource()->Record(0).Value(kPairSuffix));
}

void TfrmTransElemSecC::UpdateSelectedPaper()
{
  if (fIsExplicitComboChange)
    return;
  // Raised while the security lookup is written, so that a resulting SecurityChanged does not
  // write pair and alias back over the choice being made.
  fIsExplicitComboChange = true;
  QVariant code;
  if (TKelView* v = fCode->ListSource()) {
    // Stops at the first row whose alias matches and that yields a code. If there is none the code
    // stays empty and the security is cleared, so an old security never remains beside a pair it
    // does not belong to.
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
  // The order matters: the pair goes to the lookup, then explicitly to the adapter in case the
  // lookup's signals are blocked, then the alias list is reloaded, and only then can the
  // security's alias be found in it.
  fIsExplicitComboChange = true;
  fPair->SetKeyValue(fAdapter->GetCurrencyPair(security));
  fAdapter->SetCurrentPair(fPair->KeyValue());
  fCode->UpdateList();
  fCode->SetKeyValue(fAdapter->GetSettleAlias(security));
  fIsExplicitComboChange = false;
}

void TfrmTransElemSecC::UpdateEnabledState()
{
  TfrmTransElemSec::UpdateEnabledState();
  // The securities arrive after the dialog opens: the pairs follow on the idle tick.
  if (TKelView* v = lcSec()->ListSource(); v && v->Count() != fAnalyzedCount && fToggle->isVisibleTo(this)) {
    // Recorded before the refresh, because RefreshPairs returns early when the pair columns are
    // missing and the same rows would otherwise be analysed on every tick. The field starts at -1,
    // so even an empty view differs from it at first.
    fAnalyzedCount = v->Count();
    RefreshPairs();
  }
  // Same rule as for the aliases of a chosen board: one pair alone enables the lookup only if the
  // layer option allows it, and no pairs leave it disabled.
  fPair->setEnabled(
      LookupsEnabled() &&
      (fPair->RowCount() > 1 || (fPair->RowCount() == 1 && TDovrManager::LayerOptions().EnableSingleSecLookup)));
}
