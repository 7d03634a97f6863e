/*
 * Ties two lookups together so that a choice in one narrows or fills the other, then tells the
 * dialog's frames what is chosen. InitializeControls binds filtered views over the two tables,
 * DisplayParams fills the combos without announcing, and later picks run through BoardPicked or
 * SecurityPicked to Announce. These steps share fPicking: while it is set, key changes made by the
 * code itself do not start another round of picking.
 */
#include "krTransElemSec.h"
#include "krQorConsts.h"

#include "krBaseTransaction.h"
#include "krBuySellDialog.h"
#include "krDovrManager.h"
#include "krFrameworkServices.h"
#include "krFrameworkTexts_p.h"
#include "krTableLoads.h"
#include "krTranslateConst.h"
#include "qwParamsFilter.h"

#include <QGridLayout>
#include <QLabel>

namespace {
const QString kBoardId = QStringLiteral("BOARDID");
}  // namespace

TfrmTransElemSec::TfrmTransElemSec(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmSec"));
  auto* l = new QGridLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fBoardLabel = new QLabel(QStringLiteral("Board:"), this);
  fBoardLabel->setObjectName(QStringLiteral("lblBoard"));
  fSecLabel = new QLabel(QStringLiteral("Security:"), this);
  fSecLabel->setObjectName(QStringLiteral("lblSec"));
  fBoardCombo = new TKelLookupCombo(this);
  fBoardCombo->setObjectName(QStringLiteral("lcBoard"));
  fBoardCombo->SetKeyField(kBoardId);
  fBoardCombo->SetListFields(QStringLiteral("BOARDID;BOARDNAME"));
  fSecCombo = new TKelLookupCombo(this);
  fSecCombo->setObjectName(QStringLiteral("lcSec"));
  fSecCombo->SetKeyField(kSecCode);
  fSecCombo->SetListFields(QStringLiteral("SECCODE;SHORTNAME"));
  fBoardLabel->setBuddy(fBoardCombo);
  fSecLabel->setBuddy(fSecCombo);
  l->addWidget(fBoardLabel, 0, 0);
  l->addWidget(fBoardCombo, 0, 1);
  l->addWidget(fSecLabel, 1, 0);
  l->addWidget(fSecCombo, 1, 1);
  l->setColumnStretch(1, 1);
  connect(fBoardCombo, &TKelLookupCombo::KeyChanged, this, [this] {
    BoardPicked();
    NotifyChanged(fBoardCombo);
  });
  connect(fSecCombo, &TKelLookupCombo::KeyChanged, this, [this] {
    // While the code is picking, a key without a row does not overwrite the wanted code. A board
    // change that drops the security thus still lets Refusal name it, whereas a user who clears
    // the field clears the wanted code too.
    if (fSecCombo->HasCurrent() || !fPicking)
      fWantedCode = SecCode();
    SecurityPicked();
    NotifyChanged(fSecCombo);
  });
}

void TfrmTransElemSec::SetSelectionMode(TSecBoardSelectionMode m)
{
  if (m == fMode)
    return;
  fMode = m;
  // SecurityAccepted depends on the mode, so the rows already filtered have to be filtered again.
  if (fSecCombo->ListSource())
    fSecCombo->ListSource()->Refresh();
}

QString TfrmTransElemSec::Board() const { return VarToStr(fBoardCombo->KeyValue()); }

QString TfrmTransElemSec::SecCode() const { return VarToStr(fSecCombo->KeyValue()); }

TKelRecord TfrmTransElemSec::SecurityRecord() const
{
  if (!fSecs || Board().isEmpty() || SecCode().isEmpty())
    return TKelRecord();
  return fSecs->FindKey({Board(), SecCode()});
}

qint64 TfrmTransElemSec::OrderMethods() const
{
  const TKelRecord b = BoardRecord();
  return b.IsValid() && b.Table()->ColumnIndex(QStringLiteral("ORDERMETHODS")) >= 0
             ? b.Value(QStringLiteral("ORDERMETHODS")).toLongLong()
             : 0;
}

bool TfrmTransElemSec::BoardAccepted(const TKelRecord& board) const
{
  if (!fMasks.isEmpty()) {
    // With ORDERMETHODS 6 and masks 1 and 4, 6 & 1 is 0 but 6 & 4 is 4, so the board passes. A
    // table without the column counts as 0 and fails every mask.
    const int c = board.Table()->ColumnIndex(QStringLiteral("ORDERMETHODS"));
    const qint64 methods = c >= 0 ? board.Value(c).toLongLong() : 0;
    bool any = false;
    for (qint64 m : fMasks)
      any = any || (methods & m) != 0;
    if (!any)
      return false;
  }
  return fBoardFilter.IsEmpty() || TParamsFilter(board.Table(), fBoardFilter).Match(board);
}

bool TfrmTransElemSec::BoardIdAccepted(const QString& board) const
{
  // Without a BOARDS table no board can be checked, so each id passes; with one, an id it does not
  // hold is refused.
  if (!fBoards)
    return true;
  const TKelRecord b = fBoards->FindKey({board});
  return b.IsValid() && BoardAccepted(b);
}

bool TfrmTransElemSec::SecurityFilterMatches(const TKelRecord& security) const
{
  return fSecFilter.IsEmpty() || TParamsFilter(security.Table(), fSecFilter).Match(security);
}

bool TfrmTransElemSec::SecurityAccepted(const TKelRecord& security) const
{
  // The cached column indexes fit only rows of fSecs; a record of another table is read by column
  // name.
  const bool own = security.Table() == fSecs && fSecBoardCol >= 0 && fSecCodeCol >= 0;
  const QString board = own ? security.AsString(fSecBoardCol) : security.AsString(kSecBoard);
  // The chosen board first: it turns most securities away at once.
  if (fMode != sbmSecurityFirst && board != Board())
    return false;
  if (!BoardIdAccepted(board) || !SecurityFilterMatches(security) || (fAccept && !fAccept(security)))
    return false;
  if (fMode != sbmSecurityFirst)
    return true;
  // One line per code: the row of the first accepted board (in BOARDS order) that has it.
  if (fBoards) {
    const QVariant code = own ? security.Value(fSecCodeCol) : security.Value(kSecCode);
    for (const quint32 id : fBoards->RowIds()) {
      const TKelRecord b = fBoards->Record(id);
      const QString other = fBoardIdCol >= 0 ? b.AsString(fBoardIdCol) : b.AsString(kBoardId);
      if (other == board)
        return true;
      // An earlier accepted board with the same code hides this row. If boards A and B both have
      // the code and A comes first, A's row meets its own board and stays, while B's row finds A's
      // and is dropped.
      const TKelRecord s = fSecs->FindKey({other, code});
      if (s.IsValid() && BoardIdAccepted(other) && SecurityFilterMatches(s))
        return false;
    }
  }
  return true;
}

void TfrmTransElemSec::InitializeControls()
{
  TdlgBaseTransaction* d = Dialog();
  TKelStore* store = d ? d->Store() : nullptr;
  // The tables are requested before they are looked up. Without a dialog or a store both pointers
  // stay null and the combos get no list.
  EnsureLoaded(d ? d->DovrManager() : nullptr, {QStringLiteral("BOARDS"), QStringLiteral("SECURITIES")});
  fBoards = store ? store->FindTable(QStringLiteral("BOARDS")) : nullptr;
  fSecs = store ? store->FindTable(QStringLiteral("SECURITIES")) : nullptr;
  fBoardIdCol = fBoards ? fBoards->ColumnIndex(kBoardId) : -1;
  fSecBoardCol = fSecs ? fSecs->ColumnIndex(kSecBoard) : -1;
  fSecCodeCol = fSecs ? fSecs->ColumnIndex(kSecCode) : -1;
  if (fBoards)
    fBoardCombo->SetListSource(new TKelView(fBoards, kBoardId, [this](const TKelRecord& r) { return BoardOffered(r); }),
                               true);
  // SecurityRecord finds rows by the pair of board and code, so the list is bound only when the
  // table's key has two columns.
  if (fSecs && fSecs->KeyColumns().size() == 2)
    fSecCombo->SetListSource(new TKelView(fSecs, kSecCode, [this](const TKelRecord& r) { return SecurityAccepted(r); }),
                             true);
}

void TfrmTransElemSec::FinalizeControls()
{
  FreeKelLookup(fSecCombo);
  FreeKelLookup(fBoardCombo);
}

void TfrmTransElemSec::PickSingle(TKelLookupCombo* combo)
{
  // Fills in a choice only where none exists and the list leaves no alternative; a current choice
  // is never replaced.
  if (!combo->HasCurrent() && combo->RowCount() == 1 && combo->ListSource())
    combo->SetKeyValue(combo->ListSource()->Record(0).Value(combo->KeyField()));
}

void TfrmTransElemSec::BoardPicked()
{
  if (fPicking)
    return;
  // The refresh and the single pick below can each change the security's key. The guard makes
  // SecurityPicked return at once for them, so the frames hear one announcement, after both combos
  // have settled.
  fPicking = true;
  if (fMode != sbmSecurityFirst && fSecCombo->ListSource())
    fSecCombo->ListSource()->Refresh();  // the combo keeps the code when the new board has it
  PickSingle(fSecCombo);
  fPicking = false;
  if (!Loading())
    Announce();
}

void TfrmTransElemSec::SecurityPicked()
{
  if (fPicking)
    return;
  fPicking = true;
  // The board may change here while the guard is set, so BoardPicked does nothing and the
  // announcement below covers both values.
  if (fMode == sbmSecurityFirst)
    TryAssignBoard();
  fPicking = false;
  if (!Loading())
    Announce();
}

void TfrmTransElemSec::TryAssignBoard()
{
  const QString code = SecCode();
  if (code.isEmpty() || !fSecs)
    return;
  TryAssignBoard([this, &code](const QString& b) { return fSecs->FindKey({b, code}).IsValid(); });
}

void TfrmTransElemSec::TryAssignBoard(const std::function<bool(const QString& board)>& trades)
{
  auto offered = [this](const QString& b) {
    if (!fBoards)
      return true;
    const TKelRecord r = fBoards->FindKey({b});
    return r.IsValid() && BoardOffered(r);
  };
  // A chosen board that still fits is kept, even if other boards would fit as well.
  if (!Board().isEmpty() && offered(Board()) && trades(Board()))
    return;
  QString only;
  int found = 0;
  if (fBoards)
    for (const quint32 id : fBoards->RowIds()) {
      const QString b = fBoards->Record(id).AsString(kBoardId);
      if (offered(b) && trades(b)) {
        only = b;
        ++found;
      }
    }
  // Exactly one match is chosen. With none, or with two or more, the board is cleared, so the user
  // has to decide.
  fBoardCombo->SetKeyValue(found == 1 ? QVariant(only) : QVariant());
}

void TfrmTransElemSec::Announce()
{
  // Board, security and methods are read once, before anyone is told, so each frame gets the same
  // values even if one of them reacts by changing a combo.
  const TKelRecord board = BoardRecord();
  const TKelRecord sec = SecurityRecord();
  const qint64 methods = OrderMethods();
  // This kind of dialog is told directly and the method returns; for other dialogs the loop below
  // tells the frames. Either way the board comes before the security.
  if (auto* te = qobject_cast<TdlgBaseTE*>(Dialog())) {
    te->BoardChanged(board);
    te->SecurityChanged(sec, methods);
    return;
  }
  if (TdlgBaseTransaction* d = Dialog())
    for (const auto& f : d->Frames())
      if (f) {
        f->BoardChanged(board);
        f->SecurityChanged(sec, methods);
      }
}

void TfrmTransElemSec::DisplayParams(const TKelParams& params)
{
  // The order matters: the security filter reads the chosen board, so the board is set first, then
  // the list is refreshed, then the code is set. The refresh is explicit because BoardPicked does
  // nothing under the guard.
  fPicking = true;
  const QString board = params.Exists(kSecBoard) ? params.AsString(kSecBoard) : fDefaultBoard;
  if (!board.isEmpty())
    fBoardCombo->SetKeyValue(board);
  else
    PickSingle(fBoardCombo);
  if (fSecCombo->ListSource())
    fSecCombo->ListSource()->Refresh();
  if (params.Exists(kSecCode)) {
    fSecCombo->SetKeyValue(params.Get(kSecCode));
    // Stored directly, because under the guard the combo's handler skips a code that has no row,
    // and Refusal needs exactly that code.
    fWantedCode = params.AsString(kSecCode);
  }
  // A board given in the parameters is kept even if it does not trade the code; only a default or
  // empty one is reconsidered.
  if (fMode == sbmSecurityFirst && !params.Exists(kSecBoard))
    TryAssignBoard();
  PickSingle(fSecCombo);
  fPicking = false;
}

void TfrmTransElemSec::GatherParams(TKelParams& params)
{
  if (!Board().isEmpty())
    params.Put(kSecBoard, Board());
  if (!SecCode().isEmpty())
    params.Put(kSecCode, SecCode());
}

bool TfrmTransElemSec::InputAccepted() const { return ValueMode() == vmDisabled || SecurityRecord().IsValid(); }

QString TfrmTransElemSec::Refusal() const
{
  // If the wanted code is X and the board has no X, the refusal names both. It goes away when the
  // frame is disabled, when no board is chosen, or when the combo holds a code other than X.
  if (ValueMode() == vmDisabled || fWantedCode.isEmpty() || Board().isEmpty() || SecurityRecord().IsValid() ||
      (!SecCode().isEmpty() && SecCode() != fWantedCode))
    return QString();
  return Format(TranslateConst(QStringLiteral("SecNotOnBoard")), {fWantedCode, Board()});
}

void TfrmTransElemSec::UpdateEnabledState()
{
  // The base call comes first so that the settings below have the last word on the two combos.
  TfrmBaseTransElem::UpdateEnabledState();
  // A list of one is chosen already; it stays fixed unless the terminal lets it open.
  const TLayerOptions& options = TDovrManager::LayerOptions();
  fBoardCombo->setEnabled(fMode != sbmFixedBoard && (fBoardCombo->RowCount() > 1 || options.EnableSingleBoardLookup));
  fSecCombo->setEnabled(fSecCombo->RowCount() > 1 || options.EnableSingleSecLookup);
}

// ---- TfrmTransElemBoard ----------------------------------------------------------------------------------------

TfrmTransElemBoard::TfrmTransElemBoard(QObject* owner) : TfrmTransElemLookup(owner)
{
  setObjectName(QStringLiteral("frmBoard"));
  SetParamName(kBoardId);
  SetCaption(QStringLiteral("Board:"));
  SetSource(QStringLiteral("BOARDS"), kBoardId, QStringLiteral("BOARDID;BOARDNAME"));
  SetRequired(true);
}

// A key that matches no row of the list counts as no board.
QString TfrmTransElemBoard::Board() const { return List()->HasCurrent() ? VarToStr(List()->KeyValue()) : QString(); }

void TfrmTransElemBoard::InitializeControls()
{
  // BOARDS is requested before the base class initializes its controls.
  EnsureLoaded(Dialog() ? Dialog()->DovrManager() : nullptr, {QStringLiteral("BOARDS")});
  TfrmTransElemLookup::InitializeControls();
}

void krFrameworkTexts::TransElemSec() { RegisterConsts({{"SecNotOnBoard", "%s is not traded on board %s"}}); }
