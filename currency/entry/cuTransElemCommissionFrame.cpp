/*
 * Shows what an order would cost in commission and how it would change the single limit. A click
 * on the button clears the labels and queues the two calculations; InitiateAction later runs them,
 * the commission as a request answered through a callback, the limit once the account's positions
 * are loaded. Both use the order calculator found through the dialog. A change of security or side
 * discards the queue, the results and the awaited reply. The two results may arrive in either
 * order, because UpdateContent shows whichever are there.
 */
#include "cuTransElemCommissionFrame.h"

#include "cuTransElemMemberFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Returns the column so that it can be enabled as a unit, and hands the value label back through
// the reference argument.
QWidget* Column(QWidget* parent, const QString& caption, QLabel*& value, const char* name)
{
  auto* w = new QWidget(parent);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(caption, w);
  title->setObjectName(QLatin1String(name) + QStringLiteral("Caption"));
  l->addWidget(title);
  value = new QLabel(QStringLiteral("-"), w);
  value->setObjectName(QLatin1String(name));
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->addWidget(value);
  return w;
}
}  // namespace

TfrmTransElemCommission::TfrmTransElemCommission(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmCommission"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  fBox = new QGroupBox(QStringLiteral(" Commission and Single Limit for the Order "), this);
  fBox->setObjectName(QStringLiteral("CommissionBox"));
  outer->addWidget(fBox);
  auto* l = new QHBoxLayout(fBox);
  fCalc = new QToolButton(fBox);
  fCalc->setObjectName(QStringLiteral("CalcCommission"));
  fCalc->setText(QStringLiteral("="));
  fCalc->setToolTip(QStringLiteral("Calculate order commission and single limit required"));
  fCalc->setAutoRaise(true);
  fCalc->setFocusPolicy(Qt::NoFocus);
  fPnCommission = Column(fBox, Translator().Expand(TranslateConst(QStringLiteral("CommissionCaption"))),
                         fCommissionValue, "lbCommission");
  fPnLimitDelta = Column(fBox, QStringLiteral("SL delta:"), fDeltaValue, "lbLimitDelta");
  fPnLimitAfter = Column(fBox, QStringLiteral("SL after order entry:"), fAfterValue, "lbLimitAfter");
  l->addWidget(fCalc);
  l->addWidget(fPnCommission);
  l->addWidget(fPnLimitDelta);
  l->addWidget(fPnLimitAfter);
  connect(fCalc, &QToolButton::clicked, this, [this] { Guarded([this] { CalcCommissionClick(); }); });
}

// Looked up afresh on each call and not owned; null means no dialog or no calculator, which
// callers treat as unable to calculate.
IRMOrderCalculator* TfrmTransElemCommission::Calculator() const
{
  TdlgBaseTransaction* d = Dialog();
  if (!d)
    return nullptr;
  // The dialog answers the interface with the frame it delegates it to.
  if (auto* c = d->Delegated<IRMOrderCalculator>())
    return c;
  for (const auto& f : d->Frames())
    if (auto* c = dynamic_cast<IRMOrderCalculator*>(f.data()))
      return c;
  return nullptr;
}

void TfrmTransElemCommission::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  fFirmFrame = FindNearestFrame<TfrmTransElemMember>();
  fTrdAccFrame = FindNearestFrame<TfrmTransElemTrdAccGroup>();
  fLoadingPrompt = TranslateConst(QStringLiteral("CalcLoadingPrompt"));
  fNotSupported = TranslateConst(QStringLiteral("CalcNotSupported"));
  UpdateCommission(true);
}

void TfrmTransElemCommission::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TfrmBaseTransElem::SecurityChanged(security, orderMethods);
  UpdateCommission(true);
}

void TfrmTransElemCommission::BuySellChanged(const QString& side)
{
  TfrmBaseTransElem::BuySellChanged(side);
  UpdateCommission(true);
}

void TfrmTransElemCommission::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TfrmBaseTransElem::FrameChanged(frame, control);
  // The loaded positions may belong to the former firm, so they are dropped, not reloaded; the
  // next click loads again.
  if (frame && frame == fFirmFrame.data())
    GetReady(false);
}

void TfrmTransElemCommission::GetReady(bool load)
{
  // The dialog answers the calculator itself: the account is its quantity frame's.
  TfrmTransElemQtyC* qty = nullptr;
  // With load false the dialog is taken as null, the loop is skipped and the account stays
  // invalid, which resets fFutures below.
  if (TdlgBaseTransaction* d = load ? Dialog() : nullptr)
    for (const auto& f : d->Frames())
      if (!qty)
        qty = qobject_cast<TfrmTransElemQtyC*>(f.data());
  const TKelRecord account = qty ? qty->AccountRow() : TKelRecord();
  TPositionLoader* loader = TPositionLoader::Instance();
  if (account.IsValid() && loader)
    fFutures = loader->LoadPositions(account.AsString(QStringLiteral("FIRMID")), true);
  else
    fFutures.reset();
}

void TfrmTransElemCommission::UpdateCommission(bool controlsChanged)
{
  IRMOrderCalculator* c = Calculator();
  const bool a = c && c->CanCalculate(rmCommission);
  const bool b = c && c->CanCalculate(rmSingleLimit);
  fCalc->setEnabled(a || b);
  fPnCommission->setEnabled(a);
  fPnLimitDelta->setEnabled(b);
  fPnLimitAfter->setEnabled(b);
  if (controlsChanged) {
    ClearContent(QStringLiteral("-"));
    fNeedToCalculate.clear();
    // Zero means no reply is awaited: if request 4 is under way when the side changes, its answer
    // no longer matches and is dropped.
    fGeneration = 0;
  }
}

void TfrmTransElemCommission::ClearContent(const QString& text)
{
  fCommission = fLimitDelta = fPlannedLimit = 0;
  fCommissionGot = fSingleLimitGot = fCommissionAffects = false;
  // A label in a disabled column ignores the loading prompt, since nothing will be calculated for
  // it; the dash is written to all three.
  for (QLabel* l : {fCommissionValue, fDeltaValue, fAfterValue})
    if (l->isEnabled() || text == QLatin1String("-"))
      ShowText(l, text);
}

void TfrmTransElemCommission::CalcCommissionClick()
{
  // Positions come first, as the test of fFutures below decides whether the limit stays queued.
  // The prompt is written before that test so that its text can be replaced.
  GetReady(true);
  ClearContent(fLoadingPrompt);
  fNeedToCalculate = {rmSingleLimit, rmCommission};
  // Without the account's positions the limit is never computed: say so, not "calculating".
  if (!fFutures) {
    fNeedToCalculate.erase(rmSingleLimit);
    for (QLabel* l : {fDeltaValue, fAfterValue})
      ShowText(l, fNotSupported);
  }
}

void TfrmTransElemCommission::InitiateAction()
{
  TfrmBaseTransElem::InitiateAction();
  // Refreshes the enabled states tested below without clearing queued work.
  UpdateCommission(false);
  if (fNeedToCalculate.count(rmCommission) && fCalc->isEnabled())
    CalculateCommission();
  QString failure;
  if (fNeedToCalculate.count(rmSingleLimit) && TakeLoadFailure(fFutures, failure)) {
    // The loads never finish: say why once, and wait no longer.
    fNeedToCalculate.erase(rmSingleLimit);
    for (QLabel* l : {fDeltaValue, fAfterValue})
      ShowText(l, QStringLiteral("-"));
    // The entry is erased before the message opens, so a later call does not report the same
    // failure again.
    MessageDlg(Dialog(), failure, mtError, {mrClose});
    return;
  }
  // Positions that are not ready yet leave the entry queued for a later call.
  if (fNeedToCalculate.count(rmSingleLimit) && fCalc->isEnabled() && fFutures && fFutures->Ready())
    CalculateSingleLimit();
}

void TfrmTransElemCommission::CalculateCommission()
{
  // Erased up front, so one click makes one attempt even when a check below gives up.
  fNeedToCalculate.erase(rmCommission);
  IRMOrderCalculator* c = Calculator();
  if (!c || !c->CanCalculate(rmCommission))
    return;
  if (!TCommissionManager::CanQueryCommission(fIsNegdeal)) {
    ShowText(fCommissionValue, fNotSupported);
    return;
  }
  TdlgBaseTransaction* d = Dialog();
  TKelParams params;
  // A calculator was found, which requires a dialog, so d is not null here.
  d->GatherParams(params);
  // The trading account's firm takes precedence over that of a visible member frame; with neither,
  // the gathered FIRMID stands.
  if (params.Exists(QStringLiteral("TRDACCFIRMID")))
    params.Put(QStringLiteral("FIRMID"), params.Get(QStringLiteral("TRDACCFIRMID")));
  else if (fFirmFrame && !fFirmFrame->isHidden())
    params.Put(QStringLiteral("FIRMID"), fFirmFrame->FirmID());
  const QString repo = params.AsString(QStringLiteral("ISOPENREPO"));
  // Reduces the flag to two values: y becomes Y, while N or an empty value becomes one space.
  params.Put(QStringLiteral("ISOPENREPO"),
             repo.compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Y") : QStringLiteral(" "));
  if (OnCommissionQuery)
    OnCommissionQuery(this, params);
  const quint64 generation = ++fLastGeneration;
  // Stored before sending, so that a reply delivered during the call would still match.
  fGeneration = generation;
  // The frame may be destroyed before the answer arrives; the guarded pointer then reads null and
  // the reply is ignored.
  QPointer<TfrmTransElemCommission> self(this);
  if (!TCommissionManager::SendCommissionRequest(
          fRepoMode, fIsNegdeal, params,
          [self, generation](QObject*, TVexalJob* job) {
            if (self)
              self->CommissionLoaded(job, generation);
          },
          0))
    ShowText(fCommissionValue, fNotSupported);
}

void TfrmTransElemCommission::CommissionLoaded(TVexalJob* job, quint64 generation)
{
  // The answer to a question no longer asked (the order changed since) is dropped.
  if (generation != fGeneration)
    return;
  fGeneration = 0;
  double commission = 0;
  if (TCommissionManager::HandleCommissionReply(job, commission)) {
    fCommission = commission;
    fCommissionGot = true;
  } else {
    ShowText(fCommissionValue, fNotSupported);
  }
  // After a failure fCommissionGot is still false, so this leaves the text just shown.
  UpdateContent();
}

void TfrmTransElemCommission::CalculateSingleLimit()
{
  fNeedToCalculate.erase(rmSingleLimit);
  IRMOrderCalculator* c = Calculator();
  if (!c || !c->CanCalculate(rmSingleLimit))
    return;
  std::unique_ptr<TRMOrder> order = c->CreateOrder(false);
  double current = 0, planned = 0;
  bool affects = false;
  if (order && c->CalculateSingleLimit(*order, current, planned, affects)) {
    fPlannedLimit = planned;
    fCommissionAffects = affects;
    // A positive delta is limit used up: a fall from 1000 to 700 gives 300.
    fLimitDelta = current - planned;
    fSingleLimitGot = true;
    UpdateContent();
  } else {
    ShowText(fDeltaValue, fNotSupported);
    ShowText(fAfterValue, fNotSupported);
  }
}

void TfrmTransElemCommission::UpdateContent()
{
  if (fCommissionGot)
    ShowValue(fCommissionValue, fCommission);
  if (fSingleLimitGot) {
    ShowValue(fDeltaValue, fLimitDelta);
    // fCommission is 0 until its reply comes: with a planned limit of 700 and a commission of 5
    // that counts, the label can show 700 first and 695 afterwards.
    ShowValue(fAfterValue, fCommissionAffects ? fPlannedLimit - fCommission : fPlannedLimit);
  }
}

void TfrmTransElemCommission::ShowValue(QLabel* label, double value)
{
  label->setText(MoneyToDisplayStr(value, true, 2));
  QPalette p = label->palette();
  // Negative amounts turn dark red; others get the frame's text colour back, undoing the
  // placeholder colour left by ShowText.
  p.setColor(QPalette::WindowText, value < 0 ? QColor(0x80, 0, 0) : palette().color(QPalette::WindowText));
  label->setPalette(p);
  label->repaint();
}

void TfrmTransElemCommission::ShowText(QLabel* label, const QString& text)
{
  label->setText(text);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
  label->setPalette(p);
}
