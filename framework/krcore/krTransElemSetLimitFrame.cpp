/*
 * Edits one of two limits together with a check flag and an optional permission to break the
 * limit. SetExternalLimit decides which of the two edits is writable, and Editor() carries that
 * decision into gathering and acceptance. fSetFlag names the flag's parameter, from which the
 * limit's own name is derived. DisplayRow and DisplayParams both fill the controls through Show.
 */
#include "krTransElemSetLimitFrame.h"

#include "krQorConsts.h"
#include "qwNumberEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// Only the first character counts, and only as a capital; null means no.
bool IsYes(const QVariant& v) { return !VarIsClear(v) && VarToStr(v).startsWith(QLatin1Char('Y')); }

}  // namespace

TfrmTransElemSetLimit::TfrmTransElemSetLimit(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmLimit"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  auto edit = [this](const char* name) {
    auto* e = new TVexalNumberEdit(this);
    e->setObjectName(QLatin1String(name));
    e->SetFormat(nefFixed);
    e->SetPrecision(2);
    e->SetMaxDigits(16);
    // textChanged also fires when the code sets the text, so filling the edits through Show can
    // notify as well.
    connect(e, &QLineEdit::textChanged, this, [this, e] { NotifyChanged(e); });
    return e;
  };
  fExtLimitLabel = new QLabel(QStringLiteral("External limit:"), this);
  fExtLimitLabel->setObjectName(QStringLiteral("ExtLimit"));
  fExtLimit = edit("edExtLimit");
  fLimitLabel = new QLabel(QStringLiteral("Limit:"), this);
  fLimitLabel->setObjectName(QStringLiteral("Limit"));
  fLimit = edit("edLimit");
  fExtLimitLabel->setBuddy(fExtLimit);
  fLimitLabel->setBuddy(fLimit);
  fCheck = new QCheckBox(QStringLiteral("Check"), this);
  fCheck->setObjectName(QStringLiteral("Check"));
  fAllowBreach = new QCheckBox(QStringLiteral("Allow the limit to be broken"), this);
  fAllowBreach->setObjectName(QStringLiteral("AllowBreach"));
  grid->addWidget(fExtLimitLabel, 0, 0);
  grid->addWidget(fExtLimit, 0, 1);
  grid->addWidget(fLimitLabel, 1, 0);
  grid->addWidget(fLimit, 1, 1);
  grid->addWidget(fCheck, 1, 2);
  grid->addWidget(fAllowBreach, 2, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  connect(fCheck, &QCheckBox::toggled, this, [this] { NotifyChanged(fCheck); });
  connect(fAllowBreach, &QCheckBox::toggled, this, [this] { NotifyChanged(fAllowBreach); });
  // Comes last because it moves the check box within the grid and sets both edits, which must
  // exist by then.
  SetExternalLimit(false);
}

void TfrmTransElemSetLimit::SetExternalLimit(bool external)
{
  fExternal = external;
  fExtLimit->setReadOnly(!external);
  fLimit->setReadOnly(external);
  // The check box sits beside the limit it sets.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    grid->removeWidget(fCheck);
    grid->addWidget(fCheck, external ? 0 : 1, 2);
  }
  // Focus given to the frame goes to the edit that can be written.
  setFocusProxy(Editor());
}

void TfrmTransElemSetLimit::ShowAllowBreach(bool shown)
{
  // Kept apart from the widget's own visibility, which is also false while the dialog is not yet
  // on screen; GatherParams relies on this flag.
  fAllowBreachShown = shown;
  fAllowBreach->setVisible(shown);
}

TVexalNumberEdit* TfrmTransElemSetLimit::Editor() const { return fExternal ? fExtLimit : fLimit; }

QString TfrmTransElemSetLimit::LimitParam() const
{
  // A flag named LIMIT1SET would give LIMIT1; a name without that ending is used unchanged.
  QString p = fSetFlag;
  if (p.endsWith(QLatin1String("SET")))
    p.chop(3);
  return p;
}

void TfrmTransElemSetLimit::Show(const QVariant& limit1, const QVariant& limit2, const QVariant& setFlag,
                                 const QVariant& allowBreach)
{
  // LIMIT1 is the external limit and LIMIT2 the other one, whichever of them is being edited.
  InitNumberEdit(fExtLimit, limit1);
  InitNumberEdit(fLimit, limit2);
  fCheck->setChecked(IsYes(setFlag));
  fAllowBreach->setChecked(IsYes(allowBreach));
}

void TfrmTransElemSetLimit::DisplayRow(const TKelRecord& row)
{
  if (!row.IsValid()) {
    Show(QVariant(), QVariant(), QVariant(), QVariant());
    return;
  }
  // A column the table lacks reads as null, which leaves an edit without a value and a box
  // unchecked.
  auto value = [&](const char* column) {
    const QString c = QLatin1String(column);
    return row.Table()->ColumnIndex(c) >= 0 ? row.Value(c) : QVariant();
  };
  const QByteArray flag = fSetFlag.toLatin1();
  Show(value("LIMIT1"), value("LIMIT2"), value(flag.constData()), value("ALLOWBREACH"));
}

void TfrmTransElemSetLimit::DisplayParams(const TKelParams& params)
{
  auto value = [&](const QString& name) { return params.Exists(name) ? params.Get(name) : QVariant(); };
  Show(value(QStringLiteral("LIMIT1")), value(QStringLiteral("LIMIT2")), value(fSetFlag),
       value(QStringLiteral("ALLOWBREACH")));
}

void TfrmTransElemSetLimit::GatherParams(TKelParams& params)
{
  // An empty or invalid limit is deleted rather than skipped, so that a value gathered earlier
  // does not linger in params. ALLOWBREACH is treated the same way while its box is hidden.
  if (Editor()->Valid() && !Editor()->text().trimmed().isEmpty())
    params.Put(LimitParam(), Editor()->Value());
  else
    params.Delete(LimitParam());
  params.Put(fSetFlag, YesNo(fCheck->isChecked()));
  if (fAllowBreachShown)
    params.Put(QStringLiteral("ALLOWBREACH"), YesNo(fAllowBreach->isChecked()));
  else
    params.Delete(QStringLiteral("ALLOWBREACH"));
}

bool TfrmTransElemSetLimit::InputAccepted() const
{
  const TVexalNumberEdit* e = Editor();
  const bool empty = e->text().trimmed().isEmpty();
  // A checked limit needs a valid number. Unchecked, the edit may be empty, but text that is no
  // valid number still blocks acceptance.
  return fCheck->isChecked() ? !empty && e->Valid() : empty || e->Valid();
}
