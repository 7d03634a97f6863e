/*
 * Adds repetition and restoring to the trading-engine dialog. A successful send stores its
 * parameters, which "Again" loads back into the frames. A withdrawn entry, set by the caller, can
 * be sent again unchanged, either from the hint bar or from the question asked on closing.
 * fEntryMade ties these together: once an entry has succeeded, neither the hint nor the question
 * appears.
 */
#include "krBaseTERepeat.h"

#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krTranslateConst.h"
#include "krVexalJob.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

namespace {
const QString kAgain = QStringLiteral("RepeatAgain");
const QString kRestore = QStringLiteral("RepeatRestore");
const QString kStaysWithdrawn = QStringLiteral("RepeatStaysWithdrawn");
}  // namespace

TdlgBaseTERepeat::TdlgBaseTERepeat(QObject* owner) : TdlgBaseTE(owner)
{
  // ActionRole neither accepts nor rejects, so the dialog stays open. The click goes through the
  // virtual AgainClick, which a descendant may override.
  fAgain = Buttons()->addButton(TranslateConst(kAgain), QDialogButtonBox::ActionRole);
  fAgain->setObjectName(QStringLiteral("Again"));
  connect(fAgain, &QPushButton::clicked, this, [this] { AgainClick(); });

  fHintBar = new QWidget(this);
  fHintBar->setObjectName(QStringLiteral("EditHint"));
  auto* row = new QHBoxLayout(fHintBar);
  row->setContentsMargins(0, 0, 0, 0);
  fHintLabel = new QLabel(fHintBar);
  fHintLabel->setWordWrap(true);
  row->addWidget(fHintLabel, 1);
  fRestore = new QPushButton(TranslateConst(kRestore), fHintBar);
  fRestore->setObjectName(QStringLiteral("Restore"));
  row->addWidget(fRestore);
  connect(fRestore, &QPushButton::clicked, this, [this] { RestoreClick(); });
  fHintBar->hide();
  if (auto* main = qobject_cast<QBoxLayout*>(layout()))
    main->insertWidget(0, fHintBar);
}

void TdlgBaseTERepeat::SetEditHint(const QString& hint) { fHintLabel->setText(hint); }

QString TdlgBaseTERepeat::EditHint() const { return fHintLabel->text(); }

// An empty transaction name means there is no withdrawn entry, whatever the parameters hold.
void TdlgBaseTERepeat::SetWithdrawnEntry(const QString& transaction, const TKelParams& params)
{
  fWithdrawnName = transaction;
  fWithdrawn = params;
}

void TdlgBaseTERepeat::showEvent(QShowEvent* event)
{
  // The way back is offered while the withdrawn entry is not yet replaced.
  fHintBar->setVisible(DialogMode() == dmEdit && HasWithdrawnEntry() && !fEntryMade);
  TdlgBaseTE::showEvent(event);
}

void TdlgBaseTERepeat::AgainClick()
{
  if (!fSaved.IsEmpty())
    DisplayParams(fSaved);
}

bool TdlgBaseTERepeat::RestoreClick()
{
  if (!HasWithdrawnEntry() || Sending())
    return false;
  fRestoring = true;
  // Sends the stored parameters directly, without gathering the frames, validating or asking for
  // confirmation.
  const TVexalJobPtr job = SendAndWait(fWithdrawnName, fWithdrawn);
  fRestoring = false;
  if (!job || !job->Success()) {
    if (job)
      ShowRefusal(job.get());
    return false;
  }
  fEntryMade = true;
  fHintBar->hide();
  // The qualified call closes the dialog without entering the inherited accept(), which would
  // execute the transaction shown in the frames.
  QDialog::accept();
  return true;
}

void TdlgBaseTERepeat::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  // Recorded before the inherited handler runs, because that one may close the dialog on success.
  if (job && job->Success()) {
    fEntryMade = true;
    fSaved = SentParams();
    fHintBar->hide();
  }
  TdlgBaseTE::OnTransactionExecuted(sender, job);
}

void TdlgBaseTERepeat::reject()
{
  // Leaving the edit with nothing entered would lose the withdrawn entry unasked.
  if (!Sending() && DialogMode() == dmEdit && HasWithdrawnEntry() && !fEntryMade) {
    const QString text = TranslateConst(kStaysWithdrawn);
    const int answer = MessageDlg(this, ExtractStrHalf(text, true), mtConfirmation, {mrYes, mrNo, mrCancel}, mrYes,
                                  ExtractStrHalf(text, false));
    if (answer == mrCancel)
      return;
    if (answer == mrYes) {
      RestoreClick();  // closes the dialog once entered; a refusal stays shown
      return;
    }
  }
  TdlgBaseTE::reject();
}

namespace krBaseTERepeat {

void Initialization()
{
  RegisterConst(kAgain, QStringLiteral("Again"));
  RegisterConst(kRestore, QStringLiteral("Restore"));
  RegisterConst(kStaysWithdrawn,
                QStringLiteral("Your entry stays withdrawn.|Restore it as it was before closing the dialog?"));
  RegisterClassOnce<TdlgBaseTERepeat>();
}

void Finalization() { UnregisterClass<TdlgBaseTERepeat>(); }

}  // namespace krBaseTERepeat
