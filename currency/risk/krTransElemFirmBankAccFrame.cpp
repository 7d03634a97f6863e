/*
 * Lets the user choose a firm and one of its settlement accounts, and tells the dialog when that
 * choice may be calculated. FirmChanged drops the old account list and starts the position loads;
 * InitiateAction polls them and, once they are ready, has FilterBankAccs build the list and choose
 * an account. That choice restarts fChangeDelay, whose timeout emits BankAccChanged. IsReady is
 * the gate callers test before calculating, and fFutures is the state that links all these steps.
 */
#include "krTransElemFirmBankAccFrame.h"

#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krModules.h"
#include "krTableLoads.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>

namespace {
// Returns the first module that implements the interface, or null. The constructor asks just once,
// so the module has to be registered before the selector is created.
IPositionsModule* FindPositionsModule()
{
  for (TmdlBaseActions* m : TBroadcastManager::Instance().Modules())
    if (auto* p = dynamic_cast<IPositionsModule*>(m))
      return p;
  return nullptr;
}
}  // namespace

TfrmTransElemFirmBankAcc::TfrmTransElemFirmBankAcc(QObject* owner) : TfrmTransElemFirm(owner)
{
  setObjectName(QStringLiteral("frmFirmBankAcc"));
  fLoadingPrompt = QStringLiteral("loading...");
  fBankAccLabel = new QLabel(Translator().Expand(QStringLiteral("${Bankacc} account:")), this);
  fBankAccLabel->setObjectName(QStringLiteral("BankAcc"));
  fBankAcc = new TKelLookupCombo(this);
  fBankAcc->setObjectName(QStringLiteral("lcBankAcc"));
  fBankAcc->SetKeyField(QStringLiteral("BANKACCID"));
  fBankAcc->SetListFields(QStringLiteral("BANKACCID;DESCRIPTION"));
  fBankAcc->setMinimumWidth(177);
  fBankAcc->setEnabled(false);
  fBankAccLabel->setBuddy(fBankAcc);
  if (auto* l = qobject_cast<QHBoxLayout*>(layout())) {
    l->addSpacing(12);
    l->addWidget(fBankAccLabel);
    l->addWidget(fBankAcc, 1);
  }
  // Scrolling through the list recalculates once, when the choice rests.
  fChangeDelay = new QTimer(this);
  fChangeDelay->setSingleShot(true);
  fChangeDelay->setInterval(200);
  connect(fChangeDelay, &QTimer::timeout, this, &TfrmTransElemFirmBankAcc::BankAccChanged);
  connect(fBankAcc, &TKelLookupCombo::KeyChanged, this, [this] {
    // The default account is the chosen settlement account's: a firm with
    // several has none of its own.
    if (fAccount)
      fAccount->SetBankAccID(BankAccID());
    // Starting a running timer restarts it: choices at 0, 150 and 300 ms give one BankAccChanged
    // at 500 ms. NotifyChanged is not delayed.
    fChangeDelay->start();
    NotifyChanged(fBankAcc);
  });
  fPositions = FindPositionsModule();
}

TfrmTransElemFirmBankAcc::~TfrmTransElemFirmBankAcc() = default;

bool TfrmTransElemFirmBankAcc::ChangePending() const { return fChangeDelay->isActive(); }

// Works in one direction: false leaves the present layout as it is.
void TfrmTransElemFirmBankAcc::SetTwoRows(bool twoRows)
{
  auto* old = layout();
  if (!twoRows || !old)
    return;
  // Rebuild as a grid: the firm in the first row, the account under it.
  QList<QWidget*> widgets{Caption(), lcFirm(), fBankAccLabel, fBankAcc};
  for (QWidget* w : widgets)
    old->removeWidget(w);
  // A widget holds one layout at a time, so the old one must be gone before the grid is installed;
  // deleting it leaves the widgets alive.
  delete old;
  auto* g = new QGridLayout(this);
  g->setContentsMargins(0, 0, 0, 0);
  g->addWidget(Caption(), 0, 0);
  g->addWidget(lcFirm(), 0, 1);
  g->addWidget(fBankAccLabel, 1, 0);
  g->addWidget(fBankAcc, 1, 1);
  g->setColumnStretch(1, 1);
}

void TfrmTransElemFirmBankAcc::InitializeControls()
{
  TdlgBaseTransaction* d = Dialog();
  auto* te = qobject_cast<TdlgBaseTE*>(d);
  if (te && !te->IsAdministrator()) {
    // A user of one firm never chooses another.
    Caption()->hide();
    lcFirm()->hide();
    if (layout())
      layout()->invalidate();
  }
  // Created before the base call, so a firm change during that call already finds fAccount.
  fAccount = new TDefaultAccount(this, d ? d->DovrManager() : nullptr);
  TfrmTransElemFirm::InitializeControls();
  if (d && d->DovrManager())
    EnsureLoaded(d->DovrManager(), {QStringLiteral("BANKACC")});
}

void TfrmTransElemFirmBankAcc::FinalizeControls()
{
  TfrmTransElemFirm::FinalizeControls();
  // The lookup lets go of its view first, because the view's row test, AcceptBankAcc, reads
  // fFilter.
  FreeKelLookup(fBankAcc);
  fFilter.reset();
}

// Only an administrator's firm is taken from the parameters; otherwise the manager's firm is used.
// On the first fill the account list does not exist yet, so the account is kept in fBankAccID
// until FilterBankAccs can look it up.
void TfrmTransElemFirmBankAcc::DisplayParams(const TKelParams& params)
{
  auto* te = qobject_cast<TdlgBaseTE*>(Dialog());
  QString firm;
  if (te && te->IsAdministrator())
    firm = params.AsString(QStringLiteral("FIRMID"));
  if (firm.isEmpty() && Dialog() && Dialog()->DovrManager())
    firm = Dialog()->DovrManager()->GetFirmID();
  if (VarIsClear(lcFirm()->KeyValue())) {
    fBankAccID = params.AsString(QStringLiteral("BANKACCID"));
    SetFirmID(firm);
    // If SetFirmID has already led here, the same-firm test in FirmChanged makes this call
    // harmless.
    FirmChanged();
  } else {
    TfrmTransElemFirm::DisplayParams(params);
  }
}

void TfrmTransElemFirmBankAcc::GatherParams(TKelParams& params)
{
  TfrmTransElemFirm::GatherParams(params);
  if (!BankAccID().isEmpty())
    params.Put(QStringLiteral("BANKACCID"), BankAccID());
}

void TfrmTransElemFirmBankAcc::ShowLoading(bool on)
{
  fBankAcc->setPlaceholderText(on ? fLoadingPrompt : QString());
  QPalette p = fBankAcc->palette();
  p.setColor(QPalette::PlaceholderText, QApplication::palette().color(QPalette::Disabled, QPalette::Text));
  fBankAcc->setPalette(p);
}

void TfrmTransElemFirmBankAcc::FirmChanged()
{
  const QString firm = FirmID();
  // Loads in hand are part of the test: the same firm without them goes through and tries to start
  // them again.
  if (firm == fAccountFirm && fFutures)
    return;  // the same firm told again (a fill from parameters)
  fAccountFirm = firm;
  FreeKelLookup(fBankAcc);
  // An account of the previous firm must not stay chosen while the new list loads.
  fBankAcc->ClearSelection();
  fBankAcc->setEnabled(!firm.isEmpty());
  if (!firm.isEmpty()) {
    if (fAccount)
      fAccount->SetFirmID(firm);
    if (fPositions && fPositions->GetPositionLoader()) {
      fFutures = fPositions->GetPositionLoader()->LoadPositions(firm, true);
      ShowLoading(true);
      fNeedToFilterBankAccs = true;
    } else {
      fFutures.reset();
    }
  } else {
    fFutures.reset();
    fNeedToFilterBankAccs = false;
  }
  // The base class is told last, when fFutures already belongs to the new firm.
  TfrmTransElemFirm::FirmChanged();
}

void TfrmTransElemFirmBankAcc::InitiateAction()
{
  TfrmTransElemFirm::InitiateAction();
  QString failure;
  if (fNeedToFilterBankAccs && TakeLoadFailure(fFutures, failure)) {
    // The loads never finish: say why once; choosing the firm again retries.
    fNeedToFilterBankAccs = false;
    // fFutures still holds the failed loads, so only a forgotten firm lets FirmChanged past its
    // same-firm test.
    fAccountFirm.clear();
    ShowLoading(false);
    MessageDlg(Dialog(), failure, mtError, {mrClose});
    return;
  }
  if (fNeedToFilterBankAccs && fFutures && fFutures->Ready())
    FilterBankAccs();
}

// A row needs both the chosen firm and the module's consent; without a filter or a module nothing
// is accepted.
bool TfrmTransElemFirmBankAcc::AcceptBankAcc(const TKelRecord& row) const
{
  return fFilter && fFilter->Match(row) && fPositions && fPositions->CanCalculateBankAcc(row, true);
}

void TfrmTransElemFirmBankAcc::FilterBankAccs()
{
  fNeedToFilterBankAccs = false;
  ShowLoading(false);
  TKelTable* table = BankAccTable();
  if (!table)
    return;
  if (!fFilter)
    fFilter = std::make_unique<TParamsFilter>(table);
  TKelParams p;
  p.Put(QStringLiteral("FIRMID"), FirmID());
  fFilter->Setup(p);
  auto* view =
      new TKelView(table, QStringLiteral("BANKACCID"), [this](const TKelRecord& r) { return AcceptBankAcc(r); });
  fBankAcc->SetListSource(view, true);
  // The remembered account wins if the list contains it, otherwise the first row is taken. An
  // empty list leaves no choice, and IsReady(true) then stays false.
  QString chosen;
  if (!fBankAccID.isEmpty() && view->Locate(QStringLiteral("BANKACCID"), {fBankAccID}) >= 0)
    chosen = fBankAccID;
  else if (view->Count() > 0)
    chosen = view->Record(0).AsString(QStringLiteral("BANKACCID"));
  // Used once: after a later change of firm the first row is chosen.
  fBankAccID.clear();
  if (!chosen.isEmpty())
    fBankAcc->SetKeyValue(chosen);
}

// Not a pure query: an invalid default account is updated here and tested once more before the
// answer is no.
bool TfrmTransElemFirmBankAcc::IsReady(bool checkFirmAndBankAcc) const
{
  if (checkFirmAndBankAcc && (VarIsClear(lcFirm()->KeyValue()) || VarIsClear(fBankAcc->KeyValue())))
    return false;
  // The two lookups can disagree for a while when the firm changes; rows of different firms are
  // refused.
  const TKelRecord f = lcFirm()->CurrentRecord();
  const TKelRecord b = fBankAcc->CurrentRecord();
  if (f.IsValid() && b.IsValid() && f.AsString(QStringLiteral("FIRMID")) != b.AsString(QStringLiteral("FIRMID")))
    return false;
  if (fAccount && !fAccount->IsValid()) {
    fAccount->Update();
    if (!fAccount->IsValid())
      return false;
  }
  return fFutures && fFutures->Ready();
}
