/*
 * Builds the message form on top of the base transaction dialog, which handles the two recipient
 * fields, while the message box is handled here. InputAccepted, GatherParams and RestoreParams
 * each call the base version first and then deal with the text under MSGTEXT. FormCreate makes the
 * text box and has to run before GatherParams.
 */
#include "krSendMsgDialog.h"

#include "krClassRegistry.h"
#include "krTransElemCheckFrame.h"
#include "krTransElemEditFrame.h"
#include "krTransElemLookupFrame.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
const QString kText = QStringLiteral("MSGTEXT");
}

TdlgSendMsg::TdlgSendMsg(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgSendMsg"));
  setWindowTitle(QStringLiteral("Send Message"));
}

void TdlgSendMsg::FormCreate()
{
  SetTransactionName(DefaultTransName());
  AddEdit(QStringLiteral("FIRMIDTO"), QStringLiteral("To firm:")).UpperCase().Trimmed().Name(QStringLiteral("frmFirm"));
  AddEdit(QStringLiteral("USERIDTO"), QStringLiteral("To user:")).UpperCase().Trimmed().Name(QStringLiteral("frmUser"));
  auto* caption = new QLabel(QStringLiteral("Message:"), this);
  edText = new QPlainTextEdit(this);
  edText->setObjectName(QStringLiteral("edText"));
  caption->setBuddy(edText);
  fFrameLayout->addWidget(caption);
  fFrameLayout->addWidget(edText);
}

bool TdlgSendMsg::InputAccepted() const
{
  // Before FormCreate there is no text box, which counts as empty text and is refused. Blanks
  // alone are refused too, but the length includes outer blanks: 250 characters pass, 251 do not.
  const QString text = edText ? edText->toPlainText() : QString();
  return TdlgBaseTE::InputAccepted() && !text.trimmed().isEmpty() && text.size() <= kMaxTextLength;
}

void TdlgSendMsg::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  // Sent as typed: the receiver reads the text with its own spacing.
  params.Put(kText, edText->toPlainText());
}

void TdlgSendMsg::RestoreParams(const TKelParams& params)
{
  TdlgBaseTE::RestoreParams(params);
  // A set without MSGTEXT leaves the typed text alone.
  if (edText && params.Exists(kText))
    edText->setPlainText(params.AsString(kText));
}

namespace krSendMsgDialog {

void Initialization() { RegisterClassOnce<TdlgSendMsg>(); }

void Finalization() { UnregisterClass<TdlgSendMsg>(); }

}  // namespace krSendMsgDialog
