/*
 * Edits a client code and a reference that travel as one BROKERREF value joined by a slash. The
 * room left for the reference shrinks as the code grows, and this same limit applies while typing,
 * on display and in JoinValue.
 */
#include "cuTransElemClientRefFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
QLabel* NamedLabel(const QString& text, const char* name, QWidget* parent)
{
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}
}  // namespace

TfrmTransElemClientRef::TfrmTransElemClientRef(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmClientRef"));
  SetParamName(QStringLiteral("BROKERREF"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(NamedLabel(QStringLiteral("Client:"), "lblClient", this));
  fClient = new QLineEdit(this);
  fClient->setObjectName(QStringLiteral("edClient"));
  fClient->setMaxLength(kClientMax);
  l->addWidget(fClient, 1);
  l->addWidget(NamedLabel(QStringLiteral("Reference:"), "lblReference", this));
  fReference = new QLineEdit(this);
  fReference->setObjectName(QStringLiteral("edReference"));
  fReference->setMaxLength(ReferenceMax(0));
  l->addWidget(fReference, 1);
  connect(fClient, &QLineEdit::textChanged, this, [this] {
    // Lowering the limit cuts a reference already typed if it no longer fits.
    fReference->setMaxLength(ReferenceMax(int(fClient->text().trimmed().size())));
    NotifyChanged(fClient);
  });
  connect(fReference, &QLineEdit::textChanged, this, [this] { NotifyChanged(fReference); });
}

// A 2-character code counts as five and leaves 14; a 10-character code leaves 9.
int TfrmTransElemClientRef::ReferenceMax(int clientLength) { return 19 - std::max(5, clientLength); }

QString TfrmTransElemClientRef::JoinValue(const QString& client, const QString& reference)
{
  QString v = client.trimmed().left(kClientMax) + QLatin1Char('/');
  const int room = std::min(ReferenceMax(int(client.trimmed().left(kClientMax).size())), kValueMax - int(v.size()));
  v += reference.trimmed().left(std::max(0, room));
  // Two blank parts leave just the slash, returned as empty so that GatherParams puts no
  // parameter.
  return v == QLatin1String("/") ? QString() : v;
}

void TfrmTransElemClientRef::DisplayParams(const TKelParams& params)
{
  const QString v = params.AsString(ParamName());
  const int slash = v.indexOf(QLatin1Char('/'));
  // A value without a slash leaves both fields as they are.
  if (v.isEmpty() || v == QLatin1String("/") || slash < 0)
    return;
  // Order matters: setting the client updates the reference limit used below, through textChanged.
  fClient->setText(v.left(slash).left(kClientMax));
  fReference->setText(v.mid(slash + 1).left(fReference->maxLength()));
}

void TfrmTransElemClientRef::GatherParams(TKelParams& params)
{
  const QString v = JoinValue(fClient->text(), fReference->text());
  if (!v.isEmpty())
    params.Put(ParamName(), v);
}
