/*
 * Runs a transaction dialog from its opening parameters to the reply. Initialize builds,
 * translates and prepares the frames, and RestoreParams fills them. OK leads to Execute, which
 * gathers, validates, confirms and sends, then passes the reply to OnTransactionExecuted, where
 * the dialog closes or shows the refusal. Input comes from frames and from plain controls bound to
 * a parameter by the field builders; both take part in showing, gathering, accepting and locking.
 * A transaction counter and the sending and following flags keep OK unavailable until the outcome
 * is known.
 */
#include "krBaseTransaction.h"
#include "krTranslateClasses.h"
#include "krTranslator.h"

#include "krSettings.h"

#include "krAccessManager.h"
#include "krActions.h"
#include "krClassRegistry.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krFrameworkTexts_p.h"
#include "krTransElemCheckFrame.h"
#include "krTransElemChoiceFrame.h"
#include "krTransElemEditFrame.h"
#include "krTransElemLookupFrame.h"
#include "krTransValidator.h"
#include "krTranslateConst.h"
#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

// Optional factory for the confirmation dialog. When it is unset or returns null, Confirm uses the
// standard one.
TTransConfirmationFactory TransConfirmationDialogClass;

namespace {

QStringList& NonModal()
{
  static QStringList list;
  return list;
}

QHash<QString, QString>& Kinds()
{
  static QHash<QString, QString> kinds;  // upper-case transaction -> class name
  return kinds;
}

// The dialogs alive now, entered by the constructor and removed by the destructor. The entries are
// QPointers, so readers must skip nulls.
QList<QPointer<TdlgBaseTransaction>>& Open()
{
  static QList<QPointer<TdlgBaseTransaction>> list;
  return list;
}

// Values that must never be shown in clear.
bool IsSecretParam(const QString& name)
{
  return name.contains(QLatin1String("PASSWORD"), Qt::CaseInsensitive) ||
         name.contains(QLatin1String("SECRET"), Qt::CaseInsensitive);
}

// The trading system's reply text has priority; without one, the job's own result text is used,
// which may be empty too.
QString JobText(const TVexalJob* job)
{
  if (auto* x = dynamic_cast<const TVexalExecuteJob*>(job))
    if (x->HasReply() && !x->Reply().Text().isEmpty())
      return x->Reply().Text();
  return job->ResultText();
}

QString JobName(const TVexalJob* job)
{
  if (auto* x = dynamic_cast<const TVexalExecuteJob*>(job))
    return x->Transaction();
  if (auto* l = dynamic_cast<const TVexalLoadTableJob*>(job))
    return l->TableName();
  return job->KindName();
}

}  // namespace

// ---- Confirmation ------------------------------------------------------------

void TdlgTransConfirmation::ShowParams(const QString& text, const TKelParams* params)
{
  fText = text;
  fParams = params;
  fLines.clear();
  if (!params)
    return;
  for (const TKelParam& p : *params) {
    if (p.IsHidden() || !p.Visible())
      continue;
    TVexalField* field = fTransaction ? fTransaction->FindField(p.Name()) : nullptr;
    // A parameter the transaction does not take changes nothing: not one to confirm.
    if (!field && fTransaction && fTransaction->FieldCount() > 0)
      continue;
    QVariant value = p.Value();
    if (!p.Items().isEmpty()) {
      QStringList items;
      for (const QVariant& v : p.Items())
        items << VarToStr(v);
      value = items.join(QStringLiteral(", "));
    }
    // A field left empty says nothing the user must confirm.
    const QString shown = GetDisplayValue(p.Name(), field, value);
    if (shown.trimmed().isEmpty())
      continue;
    fLines << GetParamName(p.Name(), field) + QStringLiteral(": ") + shown;
  }
}

QString TdlgTransConfirmation::GetParamName(const QString& name, const TVexalField* field) const
{
  // A field the trading system gives no caption reads as the grids' column of that name.
  const QString configured = field ? field->Caption() : name;
  return configured != name ? configured : Translator().ColumnCaption(QString(), name, name);
}

QString TdlgTransConfirmation::GetDisplayValue(const QString& name, const TVexalField*, const QVariant& value) const
{
  // Tested before the dialog's own value text, so that a callback cannot show a secret. The mask
  // is not empty, so even an empty secret gets its line.
  if (IsSecretParam(name))
    return QStringLiteral("********");
  if (fValueText)
    if (const QString own = fValueText(name, value); !own.isEmpty())
      return own;
  return fTransaction ? fTransaction->FormatValue(name, value) : VarToStr(value);
}

bool TdlgTransConfirmation::Execute(QWidget* parent, const QString& checkText, bool* checked)
{
  TTaskDialogRequest req;
  req.Parent = parent;
  req.Caption = TranslateConst(QStringLiteral("ConfirmCaption"));
  req.Text = Format(TranslateConst(QStringLiteral("ConfirmQuestion")), {fText});
  req.Detail = fLines.join(QLatin1Char('\n'));
  req.DlgType = mtConfirmation;
  req.Buttons = {mrYes, mrNo};
  req.DefaultButton = mrYes;
  req.VerificationText = checkText;
  req.Checked = checked;
  // Any answer other than Yes counts as a refusal.
  return TaskDialog(req) == mrYes;
}

QString ConfirmActionText(int mode)
{
  switch (mode) {
  case dmEdit:
  case dmView:  // the negotiated-deal dialogs edit a counterparty's deal here
    return TranslateConst(QStringLiteral("ConfirmActionEdit"));
  case dmAccept:
    return TranslateConst(QStringLiteral("ConfirmActionAccept"));
  default:
    return TranslateConst(QStringLiteral("ConfirmActionEnter"));
  }
}

QString JoinConfirmation(const QString& action, const QString& prompt)
{
  // "enter" and "order" give "enter order"; with either part empty the other stands alone, without
  // a stray space.
  if (action.isEmpty())
    return prompt;
  return prompt.isEmpty() ? action : action + QLatin1Char(' ') + prompt;
}

bool ConfirmTransaction(QWidget* parent, const QString& prompt, const QString& transaction, const TKelParams* params,
                        unsigned flags)
{
  return ConfirmTransactionEx(parent, prompt, transaction, params, flags);
}

namespace {

// The common path of both public confirmation functions. kConfirmSkip is tested first and wins
// over kConfirmForce, which in turn overrides the option that turns confirmations off. True means
// that the transaction may go on, whether or not the user was asked.
bool Confirm(TDovrManager* session, QWidget* parent, const QString& prompt, const QString& transaction,
             const TKelParams* params, unsigned flags, const QString& checkText, bool* checked,
             const TdlgTransConfirmation::TValueText& valueText = {})
{
  if (flags & kConfirmSkip)
    return true;
  if (!TDovrManager::LayerOptions().ConfirmTransactions && !(flags & kConfirmForce))
    return true;
  std::unique_ptr<TdlgTransConfirmation> dlg = TransConfirmationDialogClass ? TransConfirmationDialogClass() : nullptr;
  if (!dlg)
    dlg = std::make_unique<TdlgTransConfirmation>();
  // A plug-in's transaction ("algo:...") is described by the connection it goes through.
  TVexalMessageEx* description = nullptr;
  QString sent;
  // Without a session of its own the caller gets the global instance. ClientFor also yields the
  // name under which that connection knows the transaction, and the description is looked up by
  // it.
  if (TDovrManager* m = session ? session : TDovrManager::Instance())
    if (TQorClient* client = m->ClientFor(transaction, &sent))
      description = client->FindTransaction(sent);
  dlg->SetTransaction(transaction, description);
  dlg->SetValueText(valueText);
  dlg->ShowParams(prompt.isEmpty() ? transaction : prompt, params);
  return dlg->Execute(parent, checkText, checked);
}

}  // namespace

bool ConfirmTransactionEx(QWidget* parent, const QString& prompt, const QString& transaction, const TKelParams* params,
                          unsigned flags, const QString& checkText, bool* checked)
{
  return Confirm(nullptr, parent, prompt, transaction, params, flags, checkText, checked);
}

bool ConfirmSessionTransaction(TDovrManager* session, QWidget* parent, const QString& prompt,
                               const QString& transaction, const TKelParams* params, unsigned flags,
                               const TdlgTransConfirmation::TValueText& valueText)
{
  return Confirm(session, parent, prompt, transaction, params, flags, QString(), nullptr, valueText);
}

void ShowTransactionResult(QWidget* parent, const TVexalJob* job, const QString& caption)
{
  if (job)
    ShowTransactionText(parent, job, JobText(job), caption);
}

void ShowTransactionText(QWidget* parent, const TVexalJob* job, QString text, const QString& caption)
{
  // With no text the outcome is composed from the job: for a refused job named ORDER with code 5,
  // the registered text reads "Transaction ORDER failed (code 5)."
  if (text.isEmpty())
    text = job->Success()
               ? Format(TranslateConst(QStringLiteral("TransactionDone")), {JobName(job)})
               : Format(TranslateConst(QStringLiteral("TransactionFailed")), {JobName(job), job->ResultCode()});
  TTaskDialogRequest req;
  req.Parent = parent;
  req.Caption = caption;
  req.Text = text;
  req.DlgType = job->Success() ? mtInformation : mtError;
  req.Buttons = {mrOk};
  TaskDialog(req);
}

// ---- TdlgBaseTransaction -----------------------------------------------------

TdlgBaseTransaction::TdlgBaseTransaction(QObject* owner)
    : QDialog(qobject_cast<QWidget*>(owner)), fConfirmation(TKelActionEnvironment::TakeDialogConfirmation())
{
  auto* main = new QVBoxLayout(this);
  fFrameLayout = new QVBoxLayout;
  main->addLayout(fFrameLayout);
  fRefusals = new QWidget(this);
  fRefusals->setObjectName(QStringLiteral("Refusals"));
  auto* refusals = new QVBoxLayout(fRefusals);
  refusals->setContentsMargins(0, 0, 0, 0);
  refusals->setSpacing(0);
  // One text line of height is reserved even while no refusal is shown, so the buttons do not move
  // when the first one appears.
  fRefusals->setMinimumHeight(fontMetrics().height());
  main->addWidget(fRefusals);
  fResultLabel = new QLabel(this);
  fResultLabel->setObjectName(QStringLiteral("ResultText"));
  fResultLabel->setWordWrap(true);
  fResultLabel->setStyleSheet(QStringLiteral("color: #b00000"));
  fResultLabel->hide();
  main->addWidget(fResultLabel);
  fButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  fButtons->setObjectName(QStringLiteral("Buttons"));
  fButtons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
  fButtons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  main->addWidget(fButtons);
  connect(fButtons, &QDialogButtonBox::accepted, this, &TdlgBaseTransaction::accept);
  // Although the base class's slot is named, reject is virtual, so Cancel reaches the overrides
  // here and in descendants.
  connect(fButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Open().append(this);
  // The callback captures this; the destructor removes the client before the dialog goes.
  fIdleClient = TIdleService::Instance().AddClient(this, [this] {
    if (isVisible())
      InitiateAction();
  });
}

TdlgBaseTransaction::~TdlgBaseTransaction()
{
  TIdleService::Instance().RemoveClient(fIdleClient);
  Open().removeAll(this);
  Open().removeAll(nullptr);
}

void TdlgBaseTransaction::RegisterNonModalDialogs(const QStringList& classNames)
{
  for (const QString& c : classNames)
    if (!NonModal().contains(c))
      NonModal() << c;
}

void TdlgBaseTransaction::UnregisterNonModalDialogs(const QStringList& classNames)
{
  for (const QString& c : classNames)
    NonModal().removeAll(c);
}

bool TdlgBaseTransaction::IsNonModal(const QString& className) { return NonModal().contains(className); }

QStringList TdlgBaseTransaction::NonModalDialogs() { return NonModal(); }

// Names are stored in upper case, so the lookup ignores case. A second registration of a
// transaction replaces the first.
void TdlgBaseTransaction::RegisterTransactionKind(const QStringList& transactions, const QString& className)
{
  for (const QString& t : transactions)
    Kinds().insert(t.toUpper(), className);
}

TMetaClass* TdlgBaseTransaction::TransactionKind(const QString& transaction)
{
  const QString c = Kinds().value(transaction.toUpper());
  return c.isEmpty() ? nullptr : TClassRegistry::Instance().Find(c);
}

// Lets the class registered for the transaction adjust the parameters before a send. A transaction
// without a registered class goes out as it is.
void TdlgBaseTransaction::RunBeforeExecute(const QString& transaction, TKelParams& params)
{
  if (TMetaClass* meta = TransactionKind(transaction))
    meta->BeforeExecute(params);
}

QList<TdlgBaseTransaction*> TdlgBaseTransaction::OpenDialogs()
{
  QList<TdlgBaseTransaction*> out;
  for (const auto& d : Open())
    if (d)
      out << d.data();
  return out;
}

// Must run once before the dialog is filled. FormCreate comes first because it makes the frames
// that the translation and InitializeControls then go through. Without a store of its own the
// dialog uses the manager's main store.
void TdlgBaseTransaction::Initialize(TDovrManager* manager, TKelStore* store, int mode)
{
  fManager = manager;
  fStore = store ? store : (manager ? manager->GetMainStore() : nullptr);
  fMode = mode;
  const std::function<bool()>& closeOnSuccess = TDovrManager::LayerOptions().OnGetCloseOnSuccess;
  // Without the option's callback the dialog closes on success.
  fCloseOnSuccess = closeOnSuccess ? closeOnSuccess() : true;
  fShowSuccess = ProfileShowsSuccess();
  FormCreate();
  // The chosen language's captions: each frame's sections, then the dialog's (which may name its frames' parts).
  for (const auto& f : fFrames)
    if (f)
      TranslateClassSections(f);
  TranslateClassSections(this);
  for (const auto& f : fFrames)
    if (f)
      f->InitializeControls();
  // Set last: done() finalizes the frames only if this point was reached.
  fInitialized = true;
}

void TdlgBaseTransaction::RestoreParams(const TKelParams& params)
{
  // The whole set is kept, not just what the frames show, because Execute starts from it and so
  // carries along parameters that have no control.
  fParams = params;
  fRestoring = true;
  struct TDone
  {
    bool& f;
    // Cleared in a destructor, so that an exception while filling cannot leave the dialog marked
    // as restoring.
    ~TDone() { f = false; }
  } done{fRestoring};
  DisplayParams(fParams);
}

TfrmBaseTransElem* TdlgBaseTransaction::AddFrame(TfrmBaseTransElem* frame, QWidget* container)
{
  if (!frame)
    return nullptr;
  frame->setParent(container ? container : this);
  if (container && container->layout())
    container->layout()->addWidget(frame);
  else
    fFrameLayout->addWidget(frame);
  fFrames.append(frame);
  // A change in one frame is told to the dialog, whose FrameChanged passes it on to the frames,
  // the sender included.
  connect(frame, &TfrmBaseTransElem::Changed, this,
          [this](TfrmBaseTransElem* f, QWidget* control) { Guarded([&] { FrameChanged(f, control); }); });
  return frame;
}

namespace {

// A frame the dialog names nothing is "frm" and its parameter, so that the language resources can name its caption
// ("frmTRDACCID.Caption"); a name given with Name() replaces it.
void NameAfterParam(QObject* frame, const QString& param)
{
  if (frame->objectName().isEmpty() && !param.isEmpty())
    frame->setObjectName(QStringLiteral("frm") + param);
}

}  // namespace

TEditFrameBuilder TdlgBaseTransaction::AddEdit(const QString& param, const QString& caption)
{
  return TEditFrameBuilder(this, [param, caption](TfrmTransElemEdit* f) {
    f->SetParamName(param);
    f->SetCaption(caption);
    NameAfterParam(f, param);
  });
}

TChoiceFrameBuilder TdlgBaseTransaction::AddChoice(const QString& param, const QString& caption)
{
  return TChoiceFrameBuilder(this, [param, caption](TfrmTransElemChoice* f) {
    f->SetParamName(param);
    f->SetCaption(caption);
    NameAfterParam(f, param);
  });
}

TCheckFrameBuilder TdlgBaseTransaction::AddCheck(const QString& param, const QString& caption)
{
  return TCheckFrameBuilder(this, [param, caption](TfrmTransElemCheck* f) {
    f->SetParamName(param);
    f->SetCaption(caption);
    NameAfterParam(f, param);
  });
}

TLookupFrameBuilder TdlgBaseTransaction::AddLookup(const QString& param, const QString& caption)
{
  return TLookupFrameBuilder(this, [param, caption](TfrmTransElemLookup* f) {
    f->SetParamName(param);
    f->SetCaption(caption);
    NameAfterParam(f, param);
  });
}

TEditFrameBuilder& TEditFrameBuilder::MaxLength(int n)
{
  return Then([n](TfrmTransElemEdit* f) { f->SetMaxLength(n); });
}

TEditFrameBuilder& TEditFrameBuilder::UpperCase()
{
  return Then([](TfrmTransElemEdit* f) { f->SetUpperCase(true); });
}

TEditFrameBuilder& TEditFrameBuilder::Trimmed()
{
  return Then([](TfrmTransElemEdit* f) { f->SetTrimmed(true); });
}

TEditFrameBuilder& TEditFrameBuilder::Required()
{
  return Then([](TfrmTransElemEdit* f) { f->SetRequired(true); });
}

TChoiceFrameBuilder& TChoiceFrameBuilder::Item(const QString& code, const QString& text)
{
  // The list is shared with the queued step, so the first Item registers SetChoices once and later
  // calls only append to the list that step will read.
  if (!fItems) {
    fItems = std::make_shared<QList<QPair<QString, QString>>>();
    Then([items = fItems](TfrmTransElemChoice* f) { f->SetChoices(*items); });
  }
  fItems->append({code, text});
  return *this;
}

TCheckFrameBuilder& TCheckFrameBuilder::Values(const QVariant& on, const QVariant& off)
{
  return Then([on, off](TfrmTransElemCheck* f) { f->SetValues(on, off); });
}

TLookupFrameBuilder& TLookupFrameBuilder::Source(const QString& table, const QString& keyField,
                                                 const QString& listFields)
{
  return Then([=](TfrmTransElemLookup* f) { f->SetSource(table, keyField, listFields); });
}

TLookupFrameBuilder& TLookupFrameBuilder::Required()
{
  return Then([](TfrmTransElemLookup* f) { f->SetRequired(true); });
}

// ---- Fields by declaration -----------------------------------------------------

void PlaceField(QWidget* owner, TdlgBaseTransaction* dialog, QLabel* label, QWidget* control, const TFieldPlace& place)
{
  // An explicit grid cell comes first. With a label row given, the label has its own cell and the
  // control keeps its column; otherwise the label takes the column and pushes the control right.
  // At row 2, column 0, a labelled control lands in column 1.
  if (place.Grid) {
    int column = place.Column;
    if (label && place.LabelRow >= 0)
      place.Grid->addWidget(label, place.LabelRow, place.LabelColumn);
    else if (label)
      place.Grid->addWidget(label, place.Row, column++);
    place.Grid->addWidget(control, place.Row, column, place.RowSpan, place.ColumnSpan);
    return;
  }
  QLayout* layout = place.Box;
  // Without a grid or box the container's layout is used, and a container that has none gets a
  // horizontal one. Failing that, the dialog's frame layout or the owner's layout takes the field;
  // with no layout at all the field is left unplaced.
  if (!layout && place.Container) {
    if (!place.Container->layout())
      new QHBoxLayout(place.Container);
    layout = place.Container->layout();
  }
  if (!layout)
    layout = dialog && owner == dialog ? dialog->fFrameLayout : owner->layout();
  if (!layout)
    return;
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    // An empty QGridLayout already reports one row, so the first field is put in row 0 explicitly.
    // Later fields go below the last row, and a control without a label spans both columns.
    const int row = grid->count() ? grid->rowCount() : 0;
    if (label)
      grid->addWidget(label, row, 0);
    grid->addWidget(control, row, label ? 1 : 0, 1, label ? 1 : 2);
    return;
  }
  if (label)
    layout->addWidget(label);
  layout->addWidget(control);
}

void NameFieldLabel(QLabel* label, const QString& name)
{
  if (label)
    label->setObjectName(name);
}

void SetFieldHint(QWidget* control, const QString& toolTip) { control->setToolTip(toolTip); }

namespace {

// The field's caption label: none without a caption; for an input control its buddy, so that "&From:" reaches it
// and the resources' "<name>.Label" finds it.
QLabel* FieldLabel(QWidget* owner, const QString& caption, QWidget* buddy)
{
  if (caption.isEmpty())
    return nullptr;
  auto* label = new QLabel(caption, owner);
  if (buddy)
    label->setBuddy(buddy);
  return label;
}

template <class W> W* NamedControl(QWidget* owner, const QString& name)
{
  auto* w = new W(owner);
  if (!name.isEmpty())
    w->setObjectName(name);
  return w;
}

void BindDialogField(TdlgBaseTransaction* dialog, TdlgBaseTransaction::TFieldBinding binding)
{
  // A panel's control made without its dialog has no parameters to take part in.
  Q_ASSERT_X(dialog, "Param", "a bound control needs its dialog");
  if (dialog)
    dialog->BindField(std::move(binding));
}

}  // namespace

TCheckFieldBuilder TFields::CheckBox(const QString& name, const QString& caption)
{
  auto* box = NamedControl<QCheckBox>(fOwner, name);
  box->setText(caption);
  return TCheckFieldBuilder(fOwner, fDialog, box);
}

TNumberFieldBuilder TFields::Number(const QString& name, const QString& caption)
{
  // Whole numbers are the default; Decimals or AnyDecimals changes that.
  auto* edit = NamedControl<TVexalNumberEdit>(fOwner, name);
  edit->SetFormat(nefInteger);
  return TNumberFieldBuilder(fOwner, fDialog, edit, FieldLabel(fOwner, caption, edit));
}

TRadioFieldBuilder TFields::RadioGroup(const QString& name, const QString& caption)
{
  auto* group = NamedControl<TKelRadioGroup>(fOwner, name);
  group->setTitle(caption);
  return TRadioFieldBuilder(fOwner, fDialog, group);
}

TTimeFieldBuilder TFields::Time(const QString& name, const QString& caption)
{
  auto* edit = NamedControl<QTimeEdit>(fOwner, name);
  edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return TTimeFieldBuilder(fOwner, fDialog, edit, FieldLabel(fOwner, caption, edit));
}

TValueFieldBuilder TFields::Value(const QString& name, const QString& caption)
{
  auto* value = NamedControl<QLabel>(fOwner, name);
  QFont f = value->font();
  f.setBold(true);
  value->setFont(f);
  return TValueFieldBuilder(fOwner, fDialog, value, FieldLabel(fOwner, caption, nullptr));
}

THeaderBuilder TFields::Header(int pairsPerRow) { return THeaderBuilder(fOwner, fDialog, pairsPerRow); }

TCheckFieldBuilder TdlgBaseTransaction::AddCheckBox(const QString& name, const QString& caption)
{
  return TFields(this, this).CheckBox(name, caption);
}

TNumberFieldBuilder TdlgBaseTransaction::AddNumber(const QString& name, const QString& caption)
{
  return TFields(this, this).Number(name, caption);
}

TRadioFieldBuilder TdlgBaseTransaction::AddRadioGroup(const QString& name, const QString& caption)
{
  return TFields(this, this).RadioGroup(name, caption);
}

TTimeFieldBuilder TdlgBaseTransaction::AddTime(const QString& name, const QString& caption)
{
  return TFields(this, this).Time(name, caption);
}

TValueFieldBuilder TdlgBaseTransaction::AddValue(const QString& name, const QString& caption)
{
  return TFields(this, this).Value(name, caption);
}

THeaderBuilder TdlgBaseTransaction::AddHeader(int pairsPerRow, QWidget* parent)
{
  return TFields(parent ? parent : this, this).Header(pairsPerRow);
}

void TdlgBaseTransaction::BindField(TFieldBinding binding)
{
  // A binding without a control or a parameter name is dropped silently. The order of binding is
  // kept, and if two controls share a parameter, the later one that yields a value wins when
  // gathering.
  if (binding.Control && !binding.Param.isEmpty())
    fFields.append(std::move(binding));
}

namespace {

// A bound control takes part while the dialog neither hid nor disabled it itself.
bool FieldTakesPart(const QWidget* control)
{
  // WA_ForceDisabled marks a control disabled by a call on itself, not one that is grey because
  // its parent is. In the same way isHidden() is false for a control on a page that is merely not
  // current.
  return control && !control->isHidden() && !control->testAttribute(Qt::WA_ForceDisabled);
}

}  // namespace

TCheckFieldBuilder::TCheckFieldBuilder(QWidget* owner, TdlgBaseTransaction* dialog, QCheckBox* box)
    : TFieldBuilderT(owner, dialog, box, nullptr),
      fValues(std::make_shared<std::pair<QVariant, QVariant>>(QStringLiteral("Y"), QStringLiteral("N")))
{
}

TCheckFieldBuilder& TCheckFieldBuilder::Values(const QVariant& on, const QVariant& off)
{
  *fValues = {on, off};
  return *this;
}

TCheckFieldBuilder& TCheckFieldBuilder::Checked(bool checked)
{
  fControl->setChecked(checked);
  return *this;
}

// The values are held by a shared pointer, so Values() still takes effect when it is called after
// Param().
TCheckFieldBuilder& TCheckFieldBuilder::Param(const QString& param)
{
  QCheckBox* box = fControl;
  BindDialogField(fDialog, {box,
                            param,
                            [box, values = fValues](const QVariant& v) {
                              // Compares by prefix: with the default "Y", both "Y" and "YES" check
                              // the box, and "N" clears it.
                              box->setChecked(VarToStr(v).startsWith(VarToStr(values->first)));
                            },
                            [box, values = fValues] { return box->isChecked() ? values->first : values->second; },
                            {}});
  return *this;
}

TNumberFieldBuilder::TNumberFieldBuilder(QWidget* owner, TdlgBaseTransaction* dialog, TVexalNumberEdit* edit,
                                         QLabel* label)
    : TFieldBuilderT(owner, dialog, edit, label)
{
}

TNumberFieldBuilder& TNumberFieldBuilder::Decimals(int n)
{
  // Zero or fewer decimals means a whole-number field; Decimals(2) gives a fixed format with two.
  if (n <= 0) {
    fControl->SetFormat(nefInteger);
  } else {
    fControl->SetFormat(nefFixed);
    fControl->SetPrecision(n);
  }
  return *this;
}

TNumberFieldBuilder& TNumberFieldBuilder::AnyDecimals()
{
  fControl->SetFormat(nefGeneral);
  return *this;
}

TNumberFieldBuilder& TNumberFieldBuilder::Range(const TFixed& minimum, const TFixed& maximum)
{
  fControl->SetRange(minimum, maximum);
  return *this;
}

TNumberFieldBuilder& TNumberFieldBuilder::Digits(int n)
{
  fControl->SetMaxDigits(n);
  return *this;
}

TNumberFieldBuilder& TNumberFieldBuilder::Increment(const TFixed& step)
{
  fControl->SetIncrement(step);
  return *this;
}

TNumberFieldBuilder& TNumberFieldBuilder::Negative()
{
  // Adds its bit to the options already set, while Options() replaces the whole set. Calling
  // Options() afterwards therefore drops the permission unless it includes neoNegativeAllowed.
  fControl->SetOptions(fControl->Options() | neoNegativeAllowed);
  return *this;
}

TNumberFieldBuilder& TNumberFieldBuilder::Options(unsigned numberEditOptions)
{
  fControl->SetOptions(numberEditOptions);
  return *this;
}

TNumberFieldBuilder& TNumberFieldBuilder::Thousands()
{
  fControl->SetThousands(true);
  return *this;
}

TNumberFieldBuilder& TNumberFieldBuilder::Param(const QString& param)
{
  TVexalNumberEdit* edit = fControl;
  // An invalid entry yields an invalid QVariant, which GatherParams does not store. The third
  // callback supplies the refusal that keeps OK unavailable until the number is corrected.
  BindDialogField(fDialog,
                  {edit, param, [edit](const QVariant& v) { InitNumberEdit(edit, v); },
                   [edit] { return edit->Valid() ? edit->Value() : QVariant(); }, [edit] { return edit->Problem(); }});
  return *this;
}

// ---- TKelRadioGroup

TKelRadioGroup::TKelRadioGroup(QWidget* parent) : QGroupBox(parent), fGroup(new QButtonGroup(this))
{
  new QVBoxLayout(this);
  // buttonClicked comes from a click, not from setChecked, so a choice made by SetCode does not
  // emit Chosen.
  connect(fGroup, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* b) {
    for (const auto& [code, button] : fItems)
      if (button == b)
        emit Chosen(code);
  });
}

void TKelRadioGroup::SetHorizontal(bool horizontal)
{
  if (horizontal == fHorizontal)
    return;
  fHorizontal = horizontal;
  // A widget accepts a new layout only once the old one is gone. Deleting the layout leaves the
  // radio buttons alive, and they are added again in their order.
  delete layout();
  QBoxLayout* l = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this)) : new QVBoxLayout(this);
  for (const auto& item : fItems)
    l->addWidget(item.second);
}

QRadioButton* TKelRadioGroup::AddItem(const QString& code, const QString& text, const QString& name)
{
  auto* b = new QRadioButton(text, this);
  if (!name.isEmpty())
    b->setObjectName(name);
  fGroup->addButton(b);
  fItems.append({code, b});
  layout()->addWidget(b);
  return b;
}

void TKelRadioGroup::paintEvent(QPaintEvent* event)
{
  // A flat group without a title has no frame or caption worth drawing, so nothing is painted.
  if (!isFlat() || !title().isEmpty())
    QGroupBox::paintEvent(event);
}

// Returns the first item with this code, or null. Codes are not checked for duplicates when items
// are added.
QRadioButton* TKelRadioGroup::Button(const QString& code) const
{
  for (const auto& [c, b] : fItems)
    if (c == code)
      return b;
  return nullptr;
}

QStringList TKelRadioGroup::Codes() const
{
  QStringList codes;
  for (const auto& item : fItems)
    codes.append(item.first);
  return codes;
}

QString TKelRadioGroup::Code() const
{
  for (const auto& [c, b] : fItems)
    if (b->isChecked())
      return c;
  return QString();
}

// An unknown code returns false and leaves the current choice alone; the caller decides whether to
// clear it.
bool TKelRadioGroup::SetCode(const QString& code)
{
  QRadioButton* b = Button(code);
  if (!b)
    return false;
  b->setChecked(true);
  return true;
}

void TKelRadioGroup::ClearChoice()
{
  // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
  // while the buttons are cleared.
  fGroup->setExclusive(false);
  for (const auto& item : fItems)
    item.second->setChecked(false);
  fGroup->setExclusive(true);
}

TRadioFieldBuilder::TRadioFieldBuilder(QWidget* owner, TdlgBaseTransaction* dialog, TKelRadioGroup* group)
    : TFieldBuilderT(owner, dialog, group, nullptr)
{
}

TRadioFieldBuilder& TRadioFieldBuilder::Item(const QString& code, const QString& text, const QString& name)
{
  fControl->AddItem(code, text, name);
  return *this;
}

TRadioFieldBuilder& TRadioFieldBuilder::Horizontal()
{
  fControl->SetHorizontal(true);
  return *this;
}

TRadioFieldBuilder& TRadioFieldBuilder::Flat()
{
  fControl->setFlat(true);
  fControl->setTitle(QString());
  // The margins belong to the current layout, and Horizontal() replaces that layout, so call
  // Horizontal() before Flat().
  fControl->layout()->setContentsMargins(0, 0, 0, 0);
  return *this;
}

TRadioFieldBuilder& TRadioFieldBuilder::Chosen(const QString& code)
{
  // A code that was not added yet changes nothing, so the items must come before this call.
  fControl->SetCode(code);
  return *this;
}

TRadioFieldBuilder& TRadioFieldBuilder::Param(const QString& param)
{
  TKelRadioGroup* group = fControl;
  BindDialogField(fDialog, {group,
                            param,
                            [group](const QVariant& v) {
                              // A code not offered: the buttons are left all clear.
                              if (!group->SetCode(VarToStr(v)))
                                group->ClearChoice();
                            },
                            [group] {
                              // Code() is also empty when no button is checked. Looking the code
                              // up again tells whether an empty code is really one of the items;
                              // if it is not, no value is given and the opening parameter stays.
                              const QString code = group->Code();
                              return group->Button(code) ? QVariant(code) : QVariant();
                            },
                            {}});
  return *this;
}

TTimeFieldBuilder::TTimeFieldBuilder(QWidget* owner, TdlgBaseTransaction* dialog, QTimeEdit* edit, QLabel* label)
    : TFieldBuilderT(owner, dialog, edit, label)
{
}

TTimeFieldBuilder& TTimeFieldBuilder::Format(const QString& displayFormat)
{
  fControl->setDisplayFormat(displayFormat);
  return *this;
}

TTimeFieldBuilder& TTimeFieldBuilder::Range(const QTime& minimum, const QTime& maximum)
{
  fControl->setTimeRange(minimum, maximum);
  return *this;
}

TTimeFieldBuilder& TTimeFieldBuilder::Time(const QTime& time)
{
  fControl->setTime(time);
  return *this;
}

TTimeFieldBuilder& TTimeFieldBuilder::Param(const QString& param)
{
  QTimeEdit* edit = fControl;
  BindDialogField(fDialog, {edit,
                            param,
                            [edit](const QVariant& v) {
                              // A QTime is taken as it is, while text must match the control's
                              // display format at that moment: "09:30:00" fits "HH:mm:ss", "9.30"
                              // does not. A value that cannot be read leaves the time unchanged.
                              const QTime t = v.typeId() == QMetaType::QTime
                                                  ? v.toTime()
                                                  : QTime::fromString(VarToStr(v).trimmed(), edit->displayFormat());
                              if (t.isValid())
                                edit->setTime(t);
                            },
                            [edit] { return QVariant(edit->time()); },
                            {}});
  return *this;
}

TValueFieldBuilder::TValueFieldBuilder(QWidget* owner, TdlgBaseTransaction* dialog, QLabel* value, QLabel* caption)
    : TFieldBuilderT(owner, dialog, value, caption)
{
}

TValueFieldBuilder& TValueFieldBuilder::Text(const QString& text)
{
  fControl->setText(text);
  return *this;
}

TValueFieldBuilder& TValueFieldBuilder::Plain()
{
  QFont f = fControl->font();
  f.setBold(false);
  fControl->setFont(f);
  return *this;
}

TValueFieldBuilder& TValueFieldBuilder::Param(const QString& param)
{
  QLabel* value = fControl;
  // Display only: the take callback returns an invalid QVariant, so gathering never overwrites the
  // parameter.
  BindDialogField(
      fDialog,
      {value, param, [value](const QVariant& v) { value->setText(VarToStr(v)); }, [] { return QVariant(); }, {}});
  return *this;
}

THeaderBuilder::THeaderBuilder(QWidget* parent, TdlgBaseTransaction* dialog, int pairsPerRow)
    : fDialog(dialog), fPanel(new QWidget(parent)), fGrid(new QGridLayout(fPanel)),
      fPairsPerRow(pairsPerRow > 0 ? pairsPerRow : 1)
{
  fGrid->setContentsMargins(0, 0, 0, 0);
}

THeaderBuilder& THeaderBuilder::Pair(const QString& captionName, const QString& caption, QLabel** value,
                                     const QString& text, QLabel** captionLabel)
{
  // Each pair takes two columns, caption and value. With two pairs per row, the third pair has
  // fCount 2 and goes to row 1, column 0; the fourth goes to row 1, column 2.
  const int row = fCount / fPairsPerRow;
  const int column = (fCount % fPairsPerRow) * 2;
  ++fCount;
  // Widgets set beside a row are counted anew after each pair.
  fBesides = 0;
  TValueFieldBuilder v = TFields(fPanel, fDialog).Value(QString(), caption);
  v.LabelName(captionName).Text(text).At(fGrid, row, column);
  if (captionLabel)
    *captionLabel = v.Label();
  QLabel* shown = v.Build();
  if (value)
    *value = shown;
  return *this;
}

THeaderBuilder& THeaderBuilder::Beside(QWidget* widget)
{
  // Goes into the row of the last pair, to the right of the space kept for all pairs, even if that
  // row is not full. With two pairs per row and three pairs added, the row is 1 and the first
  // widget takes column 4.
  const int row = fCount ? (fCount - 1) / fPairsPerRow : 0;
  widget->setParent(fPanel);
  fGrid->addWidget(widget, row, fPairsPerRow * 2 + fBesides++);
  return *this;
}

QWidget* THeaderBuilder::Build()
{
  // Safe to call again: the panel is placed in its box once, and later calls just return it.
  if (!fPlaced) {
    fPlaced = true;
    int columns = fPairsPerRow * 2;
    for (int r = 0; r < fGrid->rowCount(); ++r)
      for (int c = fPairsPerRow * 2; c < fGrid->columnCount(); ++c)
        if (fGrid->itemAtPosition(r, c))
          columns = std::max(columns, c + 1);
    // The stretch goes to the first column after the pairs and everything beside them, so spare
    // width gathers at the right instead of spreading the captions and values apart.
    fGrid->setColumnStretch(columns, 1);
    if (fBox)
      fBox->addWidget(fPanel);
  }
  return fPanel;
}

TVexalMessageEx* TdlgBaseTransaction::Transaction() const
{
  // "STORE:NAME" is described by the connection it goes through.
  QString sent;
  // Null without a manager or a matching connection, so callers must test the result as
  // HasTransactionField does.
  const TQorClient* client = fManager ? fManager->ClientFor(TransactionName(), &sent) : nullptr;
  return client ? client->FindTransaction(sent) : nullptr;
}

bool TdlgBaseTransaction::HasTransactionField(const QString& field) const
{
  TVexalMessageEx* t = Transaction();
  return t && t->FieldIndex(field) >= 0;
}

bool TdlgBaseTransaction::HasMarketFlag(unsigned flag) const { return fManager && fManager->HasMarketFlag(flag); }

// The name is compared without regard to case, and the first frame with it is returned. A frame
// deleted meanwhile is skipped.
TfrmBaseTransElem* TdlgBaseTransaction::FrameByParam(const QString& param) const
{
  for (const auto& f : fFrames)
    if (f && f->ParamName().compare(param, Qt::CaseInsensitive) == 0)
      return f.data();
  return nullptr;
}

void TdlgBaseTransaction::DisplayParams(const TKelParams& params)
{
  for (const auto& f : fFrames)
    if (ShouldIterate(f.data(), foDisplay))
      f->Load(params);
  // A bound control is touched only if its parameter is present; otherwise it keeps its initial
  // state. Its signals are blocked, so filling it does not look like the user's change.
  for (const TFieldBinding& b : fFields)
    if (b.Control && b.Show && params.Exists(b.Param)) {
      const QSignalBlocker blocker(b.Control.data());
      b.Show(params.Get(b.Param));
    }
}

void TdlgBaseTransaction::GatherParams(TKelParams& params)
{
  // A frame that is hidden or was disabled itself adds nothing, and its parameter keeps the value
  // already in params. Bound controls follow the frames and overwrite them where both name the
  // same parameter.
  for (const auto& f : fFrames)
    if (ShouldIterate(f.data(), foGather) && !f->isHidden() && f->ValueMode() != vmDisabled &&
        !f->testAttribute(Qt::WA_ForceDisabled))
      f->Save(params);
  for (const TFieldBinding& b : fFields)
    if (FieldTakesPart(b.Control) && b.Take)
      if (const QVariant v = b.Take(); v.isValid())
        params.Put(b.Param, v);
}

bool TdlgBaseTransaction::InputAccepted() const
{
  // Decides whether OK is available. InputAccepted is asked of disabled frames too, while a
  // refusal text counts only for an enabled frame, as ShowRefusal displays it only there.
  for (const auto& f : fFrames)
    if (ShouldIterate(f.data(), foAccept) && !f->isHidden() &&
        (!f->InputAccepted() || (f->isEnabled() && !f->Refusal().isEmpty())))
      return false;
  for (const TFieldBinding& b : fFields)
    if (FieldTakesPart(b.Control) && b.Refusal && !b.Refusal().isEmpty())
      return false;
  return true;
}

void TdlgBaseTransaction::Validate(TKelParams& params, int& result)
{
  // The first frame that refuses ends the check, and the validation manager is then not asked.
  // Frames get the real set and may change it.
  for (const auto& f : fFrames)
    if (ShouldIterate(f.data(), foValidate) && (!f->isHidden() || f->ValidatesHidden()) && !f->Validate(params)) {
      result = mrNo;
      return;
    }
  // A copy: validators may add computed values the trading system must not get.
  TKelParams copy = params;
  result = WithValidation([&](TValidationManager& vm) { return vm.Validate(TransactionName(), copy, vmdDialog); });
}

int TdlgBaseTransaction::ValidateParameter(const QString& param, const TFixed& value, const TKelParams& params)
{
  return WithValidation([&](TValidationManager& vm) { return vm.ValidateParameter(param, value, params); });
}

int TdlgBaseTransaction::WithValidation(const std::function<int(TValidationManager&)>& check)
{
  TValidationManager& vm = ValidationManager();
  // A session already set in the shared manager is kept.
  if (!vm.DovrManager())
    vm.SetDovrManager(fManager);
  // The parent form is shared state. It is put back by a destructor, so that a nested dialog or an
  // exception leaves the outer dialog's form in place.
  QWidget* previous = vm.ParentForm();
  vm.SetParentForm(this);
  struct TRestore
  {
    TValidationManager& vm;
    QWidget* previous;
    ~TRestore() { vm.SetParentForm(previous); }
  } restore{vm, previous};
  return check(vm);
}

// The first text found wins: the prompt of the dialog's class for these parameters, then the
// confirmation handed over when the dialog was made, then the transaction's name.
QString TdlgBaseTransaction::ConfirmPrompt() const
{
  if (TMetaClass* meta = TClassRegistry::Instance().Find(ClassNameOf(this))) {
    const QString p = meta->ConfirmPrompt(fParams);
    if (!p.isEmpty())
      return p;
  }
  if (!fConfirmation.isEmpty())
    return ExpandConfirmation(fConfirmation, fParams);
  return TransactionName();
}

QString TdlgBaseTransaction::ConfirmValueText(const QString&, const QVariant&) const { return QString(); }

QString TdlgBaseTransaction::ConfirmAction() const
{
  const TMetaClass* meta = TClassRegistry::Instance().Find(ClassNameOf(this));
  return meta ? meta->ConfirmAction(fMode) : QString();
}

TVexalJobPtr TdlgBaseTransaction::SendTransaction(const TKelParams& params)
{
  return SendAndWait(TransactionName(), params);
}

TVexalJobPtr TdlgBaseTransaction::SendAndWait(const QString& transaction, const TKelParams& params)
{
  if (!fManager)
    throw EKrError(TranslateConst(QStringLiteral("NoSession")));
  // The counter locks the controls for the wait. The guard undoes both states on every way out,
  // including an exception from the send, and clears fSending before the controls are released.
  BeginTransaction();
  fSending = true;
  const auto unlock = qScopeGuard([this] {
    fSending = false;
    EndTransaction();
  });
  // The dialog shows the outcome itself: follow-ups leave the job alone.
  return fManager->ExecuteAndWait(transaction, params, TDovrManager::LayerOptions().SendTimeoutMs, joOwnResult);
}

TdlgBaseTransaction::TProvisionalReplyHook TdlgBaseTransaction::OnProvisionalReply;

void TdlgBaseTransaction::ReplyArrived(QObject* sender, TVexalJob* job)
{
  // A provisional reply may be taken over by the hook, which then delivers the final one through
  // the callback. Until then fFollowing keeps the controls locked. When the hook declines, the
  // lock is undone and the reply is handled as final.
  if (!fFollowing && OnProvisionalReply) {
    // Locked before the hook is asked: a follow-up may end at once.
    fFollowing = true;
    LockControls(true);
    QPointer<TdlgBaseTransaction> self(this);
    const bool followed = OnProvisionalReply(job, [self](QObject* s, TVexalJob* final) {
      // The dialog may be gone by the time the final reply comes, and a callback that arrives when
      // nothing is being followed is ignored.
      if (!self || !self->fFollowing)
        return;
      self->fFollowing = false;
      self->LockControls(false);
      self->fFinalReply = true;
      Guarded([&] { self->OnTransactionExecuted(s, final); });
      // Handling the reply may have closed and deleted the dialog, so it is checked again before
      // its members are touched.
      if (!self)
        return;
      self->fFinalReply = false;
      Guarded([&] { self->FollowEnded(); });
    });
    // The hook may also have outlived the dialog; then no member may be touched here.
    if (followed || !self)
      return;
    fFollowing = false;
    LockControls(false);
  }
  OnTransactionExecuted(sender, job);
}

QString TdlgBaseTransaction::ReplyText(const TVexalJob* job) const
{
  // A followed job keeps its provisional reply; its own result is the last word.
  if (fFinalReply && !job->ResultText().isEmpty())
    return job->ResultText();
  return JobText(job);
}

bool TdlgBaseTransaction::Execute()
{
  // Repeats the test behind the OK button, because Execute can be reached between two idle ticks,
  // when the button's state is out of date.
  if (fSending || fFollowing || !InputAccepted())
    return false;
  // A send started while a final reply is handled (the pair's second side) has replies of its own.
  fFinalReply = false;
  // The opening parameters travel along (hidden ones included); the frames overwrite theirs.
  TKelParams params = fParams;
  GatherParams(params);
  int result = kValidationAccepted;
  Validate(params, result);
  if (result != kValidationAccepted)
    return false;
  // The dialog's own class adjusts the parameters; only if it is not registered is the class
  // registered for the transaction asked. This comes after validation and before the confirmation,
  // so the user confirms the adjusted values.
  if (TMetaClass* meta = TClassRegistry::Instance().Find(ClassNameOf(this)))
    meta->BeforeExecute(params);
  else
    RunBeforeExecute(TransactionName(), params);
  // For a packet the dialog only collects: the parameters are left in fSentParams and the dialog
  // is accepted, with no confirmation and nothing sent.
  if (fMode == dmPacket) {
    fSentParams = params;
    fSucceeded = true;
    QDialog::accept();
    return true;
  }
  const auto valueText = [this](const QString& name, const QVariant& value) { return ConfirmValueText(name, value); };
  if (!ConfirmSessionTransaction(fManager, this, ConfirmText(), TransactionName(), &params, GetConfirmFlags(),
                                 valueText))
    return false;
  if (!PreExecute(params))
    return false;
  // Stored once the confirmation and PreExecute have both agreed, so a cancelled attempt leaves
  // the last sent set as it was.
  fSentParams = params;
  TVexalJobPtr job = SendTransaction(params);
  ReplyArrived(this, job.get());
  // Reads just the local job pointer, because handling the reply may have ended the dialog.
  return job->Success();
}

// Calls nest. The outermost one sets the kind and locks the controls; inner ones, such as
// SendAndWait within MultiExecute, only raise the counter.
void TdlgBaseTransaction::BeginTransaction(int kind)
{
  if (fTransCount++ == 0) {
    fTransKind = kind;
    LockControls(true);
  }
}

void TdlgBaseTransaction::EndTransaction()
{
  // An unmatched End changes nothing.
  if (fTransCount == 0)
    return;
  if (--fTransCount == 0) {
    fTransKind = 0;
    LockControls(false);
  }
}

// Sends several transactions under one lock and reports once. The two lists must be of equal
// length and not empty, otherwise nothing is sent. True means that all of them succeeded.
bool TdlgBaseTransaction::MultiExecute(const QStringList& names, const QList<TKelParams>& sets, unsigned confirmFlags,
                                       bool stopAtRefusal)
{
  if (!fManager)
    throw EKrError(TranslateConst(QStringLiteral("NoSession")));
  if (fSending || fFollowing || names.size() != sets.size() || names.isEmpty())
    return false;
  const auto valueText = [this](const QString& name, const QVariant& value) { return ConfirmValueText(name, value); };
  // Zero flags mean no question at all. Otherwise the user is asked once, and only the first set
  // is listed.
  if (confirmFlags &&
      !ConfirmSessionTransaction(fManager, this, ConfirmText(), names.first(), &sets.first(), confirmFlags, valueText))
    return false;
  TVexalJobPtr handed;
  bool all = true;
  {
    // One lock over the whole batch: no idle tick frees the controls between two jobs.
    BeginTransaction();
    struct TEnd
    {
      TdlgBaseTransaction* d;
      ~TEnd() { d->EndTransaction(); }
    } end{this};
    for (int i = 0; i < names.size(); ++i) {
      TKelParams params = sets[i];
      RunBeforeExecute(names[i], params);
      fSentParams = params;
      TVexalJobPtr job = SendAndWait(names[i], params);
      // The job handed on is the first refused one, or the last one if all succeeded. For success,
      // refusal, success without stopping, the second job is handed on: the later success is
      // passed over because all is already false.
      if (!job->Success()) {
        all = false;
        if (!handed || handed->Success())
          handed = job;
        if (stopAtRefusal)
          break;
      } else if (all) {
        handed = job;
      }
    }
  }
  // Called after the block above has released the lock, since this may open a message or close the
  // dialog.
  OnTransactionExecuted(this, handed.get());
  return all;
}

void TdlgBaseTransaction::OnTransactionExecuted(QObject*, TVexalJob* job)
{
  if (!job)
    return;
  if (job->Success()) {
    fSucceeded = true;
    fLastResultText.clear();
    ShowResultLine(fShowSuccess ? ReplyText(job) : QString(), false);
    if (fCloseOnSuccess)
      QDialog::accept();
    return;
  }
  ShowRefusal(job);
}

void TdlgBaseTransaction::ShowRefusal(const TVexalJob* job)
{
  // The text is kept and shown twice: in the dialog's line, where it stays, and in a message. An
  // empty reply gets the general failure text with the job's name and code.
  fLastResultText = ReplyText(job);
  if (fLastResultText.isEmpty())
    fLastResultText = Format(TranslateConst(QStringLiteral("TransactionFailed")), {JobName(job), job->ResultCode()});
  ShowResultLine(fLastResultText, true);
  ShowTransactionText(this, job, fLastResultText);
}

void TdlgBaseTransaction::ShowResultLine(const QString& text, bool failure)
{
  // Refusals in red, announced successes in green; an empty text hides the line.
  fResultLabel->setStyleSheet(failure ? QStringLiteral("color: #b00000") : QStringLiteral("color: #006000"));
  fResultLabel->setText(text);
  fResultLabel->setVisible(!text.isEmpty());
}

void TdlgBaseTransaction::SettingsChanged()
{
  // Without the callback the value set earlier remains.
  if (const std::function<bool()>& closeOnSuccess = TDovrManager::LayerOptions().OnGetCloseOnSuccess)
    fCloseOnSuccess = closeOnSuccess();
  fShowSuccess = ProfileShowsSuccess();
  for (const auto& f : fFrames)
    if (f)
      f->SettingsChanged();
}

unsigned TdlgBaseTransaction::GetDialogOptions() const { return IsNonModal(ClassNameOf(this)) ? 0 : dopModal; }

// False when there are no settings or the profile is not a TTEProfile.
bool TdlgBaseTransaction::ProfileDialogsOnTop()
{
  TVexalSettingsManager* m = GetSettings();
  const auto* p = m ? dynamic_cast<const TTEProfile*>(m->Profile()) : nullptr;
  return p && p->DialogsOnTop();
}

bool TdlgBaseTransaction::ProfileShowsSuccess()
{
  TVexalSettingsManager* m = GetSettings();
  const auto* p = m ? dynamic_cast<const TTEProfile*>(m->Profile()) : nullptr;
  // The success text is shown unless a trading-engine profile turns it off, so a missing profile
  // means shown.
  return !p || !p->NoSuccessMessage();
}

void TdlgBaseTransaction::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  for (const auto& f : fFrames)
    if (f)
      f->FrameChanged(frame, control);
}

QPushButton* TdlgBaseTransaction::OkButton() const { return fButtons->button(QDialogButtonBox::Ok); }

void TdlgBaseTransaction::accept()
{
  Guarded([this] { Execute(); });
}

void TdlgBaseTransaction::reject()
{
  // The reply is awaited inside OK; closing now would lose what it says.
  if (fSending || fTransCount > 0)
    return;
  QDialog::reject();
}

void TdlgBaseTransaction::done(int result)
{
  // Accepting and rejecting both end here. The flag makes the frames finalize once, even if done()
  // is called again, and not at all if Initialize did not finish.
  if (fInitialized && !fFinalized) {
    fFinalized = true;
    for (const auto& f : fFrames)
      if (f)
        Guarded([&] { f->FinalizeControls(); });
  }
  QDialog::done(result);
}

void TdlgBaseTransaction::InitiateAction()
{
  // Worked out anew on every idle tick from the sending state and the input, so frames need not
  // report when they become acceptable.
  if (QPushButton* ok = OkButton())
    ok->setEnabled(!fSending && !fFollowing && fTransCount == 0 && InputAccepted());
}

void TdlgBaseTransaction::LockControls(bool locked)
{
  // Frames the dialog itself disabled stay disabled after the send.
  if (locked) {
    fLocked.clear();
    // Only what is enabled now is recorded, and just that is enabled again on release. A bound
    // control inside a frame disabled here already reads as disabled, so it is not recorded and
    // comes back with its frame.
    for (const auto& f : fFrames)
      if (f && f->isEnabled()) {
        fLocked.append(f);
        f->setEnabled(false);
      }
    fLockedFields.clear();
    for (const TFieldBinding& b : fFields)
      if (b.Control && b.Control->isEnabled()) {
        fLockedFields.append(b.Control);
        b.Control->setEnabled(false);
      }
  } else {
    for (const auto& f : fLocked)
      if (f)
        f->setEnabled(true);
    fLocked.clear();
    for (const auto& c : fLockedFields)
      if (c)
        c->setEnabled(true);
    fLockedFields.clear();
  }
  fButtons->setEnabled(!locked);
  // An idle tick during the wait disabled OK; give it back now, not at the next tick.
  if (!locked)
    if (QPushButton* ok = OkButton())
      ok->setEnabled(InputAccepted());
}

// ---- TdlgBaseTE --------------------------------------------------------------

TdlgBaseTE::TdlgBaseTE(QObject* owner) : TdlgBaseTransaction(owner) {}

// Makes a dialog by its registered class name and initializes it, so the caller gets one ready to
// be filled. An object of another class is deleted before the exception is thrown.
TdlgBaseTE* TdlgBaseTE::Create(const QString& className, QObject* owner, TDovrManager* manager, TKelStore* store,
                               int mode)
{
  QObject* o = TClassRegistry::Instance().Create(className, owner);
  auto* dlg = qobject_cast<TdlgBaseTE*>(o);
  if (!dlg) {
    delete o;
    throw EKrError(QStringLiteral("%1 is not a transaction dialog of the trading engine").arg(className));
  }
  dlg->Initialize(manager, store, mode);
  return dlg;
}

void TdlgBaseTE::NoSuitableBoardsError() { throw EKrError(TranslateConst(QStringLiteral("NoSuitableBoards"))); }

TKelRecord TdlgBaseTE::FindSecurity(const QString& board, const QString& code) const
{
  TKelTable* t = Store() ? Store()->FindTable(QStringLiteral("SECURITIES")) : nullptr;
  // The lookup passes board and code as the key, so a table keyed by any other number of columns
  // gives an invalid record, as does a missing one.
  if (!t || t->KeyColumns().size() != 2)
    return TKelRecord();
  return t->FindKey({board, code});
}

bool TdlgBaseTE::IsAdministrator() const { return AccessManager().IsAdministrator(); }

// The dialog keeps a row handle and tests it at each call. Once the handle is no longer valid, the
// caller gets an invalid record.
TKelRecord TdlgBaseTE::CurrentSecurity() const { return fSecurity.IsValid() ? fSecurity.Record() : TKelRecord(); }

TKelRecord TdlgBaseTE::CurrentBoard() const { return fBoard.IsValid() ? fBoard.Record() : TKelRecord(); }

QString TdlgBaseTE::CurrentBoardId() const
{
  const TKelRecord b = CurrentBoard();
  return b.IsValid() ? b.AsString(QStringLiteral("BOARDID")) : QString();
}

QString TdlgBaseTE::CurrentSecCode() const
{
  const TKelRecord s = CurrentSecurity();
  return s.IsValid() ? s.AsString(QStringLiteral("SECCODE")) : QString();
}

void TdlgBaseTE::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  // The dialog's own state is set before the frames are told, so a frame asking for
  // CurrentSecurity during the call gets the new one. An invalid record clears the security and is
  // passed on as well.
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  fOrderMethods = orderMethods;
  for (const auto& f : Frames())
    if (f)
      f->SecurityChanged(security, orderMethods);
}

void TdlgBaseTE::BoardChanged(const TKelRecord& board)
{
  fBoard = board.IsValid() ? board.Handle() : TKelRowHandle();
  for (const auto& f : Frames())
    if (f)
      f->BoardChanged(board);
}

namespace krBaseTransaction {

void Initialization()
{
  RegisterClassOnce<TdlgBaseTransaction>();
  RegisterClassOnce<TdlgBaseTE>();
}

void Finalization()
{
  // The descendant is unregistered before its base, the reverse of Initialization.
  UnregisterClass<TdlgBaseTE>();
  UnregisterClass<TdlgBaseTransaction>();
}

}  // namespace krBaseTransaction

// ---- Layout of a dialog in the user's profile ---------------------------------

QDomElement TdlgBaseTransaction::FindLayoutNode(bool create)
{
  TVexalSettingsManager* m = GetSettings();
  TVexalProfile* p = m ? m->Profile() : nullptr;
  if (!p)
    return QDomElement();
  QDomElement root = p->DocumentElement();
  if (root.isNull())
    return QDomElement();
  const QString name = ClassNameOf(this);
  QDomElement layouts = root.firstChildElement(QStringLiteral("Layouts"));
  if (layouts.isNull()) {
    if (!create)
      return QDomElement();
    layouts = p->GetDocument().createElement(QStringLiteral("Layouts"));
    root.appendChild(layouts);
  }
  for (QDomElement e = layouts.firstChildElement(QStringLiteral("Dialog")); !e.isNull();
       e = e.nextSiblingElement(QStringLiteral("Dialog")))
    if (e.attribute(QStringLiteral("Name")) == name)
      return e;
  if (!create)
    return QDomElement();
  QDomElement e = p->GetDocument().createElement(QStringLiteral("Dialog"));
  e.setAttribute(QStringLiteral("Name"), name);
  layouts.appendChild(e);
  // Marks the profile as changed only when an element was added. This covers a new Layouts element
  // too, because one is never created without a Dialog in it.
  p->MarkModified();
  return e;
}

// Call after changing the attributes or children of the layout node; finding an existing node does
// not mark the profile.
void TdlgBaseTransaction::MarkLayoutChanged()
{
  if (TVexalSettingsManager* m = GetSettings())
    if (TVexalProfile* p = m->Profile())
      p->MarkModified();
}

void krFrameworkTexts::BaseTransaction()
{
  // The placeholders are filled in order: TransactionFailed takes the job's name for %s and the
  // result code for %d, so a changed text must keep that sequence.
  RegisterConsts({{"ConfirmCaption", "Confirmation"},
                  {"ConfirmQuestion", "Please confirm: %s"},
                  {"ConfirmOrder", "order"},
                  {"ConfirmActionEnter", "enter"},
                  {"ConfirmActionEdit", "edit"},
                  {"ConfirmActionAccept", "accept"},
                  {"TransactionDone", "Transaction %s completed."},
                  {"TransactionFailed", "Transaction %s failed (code %d)."},
                  {"NoSuitableBoards", "There are no boards suitable for this dialog."},
                  {"NoSession", "There is no session with the trading system."}});
}
