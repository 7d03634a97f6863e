/*
 * Shows a transfer's TRANINFO text in a read-only modal dialog. ShowTransferInfo creates the
 * dialog, replaces its default message if the row has text, and destroys it on return.
 */
#include "krTransferInfoDialog.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

TdlgTransferInfo::TdlgTransferInfo(QObject* owner) : TdlgBase(owner)
{
  setObjectName(QStringLiteral("dlgTransferInfo"));
  setWindowTitle(QStringLiteral("Transfer Information"));
  auto* l = new QVBoxLayout(this);
  fInfo = new QPlainTextEdit(this);
  fInfo->setObjectName(QStringLiteral("Info"));
  fInfo->setReadOnly(true);
  fInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Stays visible unless ShowTransferInfo finds text to put in its place.
  fInfo->setPlainText(QStringLiteral("< No additional information specified >"));
  l->addWidget(fInfo);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("Close"));
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(1); });
  l->addWidget(buttons);
  resize(420, 240);
}

void TdlgTransferInfo::keyPressEvent(QKeyEvent* event)
{
  // Escape pressed in the text closes with result 2, while the Close button gives 1; other keys go
  // to the base class.
  if (event->key() == Qt::Key_Escape && fInfo->hasFocus()) {
    done(2);
    return;
  }
  TdlgBase::keyPressEvent(event);
}

void ShowTransferInfo(QWidget* owner, const TKelRecord& row)
{
  std::unique_ptr<TdlgTransferInfo> d(new TdlgTransferInfo(owner));
  // An invalid row or a table without the column gives -1 and so an empty text.
  const int c = row.IsValid() ? row.Table()->ColumnIndex(QStringLiteral("TRANINFO")) : -1;
  const QString text = c >= 0 ? row.AsString(c) : QString();
  // Trimming serves only the test for blank text; what is shown keeps its spaces and line breaks.
  if (!text.trimmed().isEmpty())
    d->Info()->setPlainText(text);
  d->ExecModal();
}
