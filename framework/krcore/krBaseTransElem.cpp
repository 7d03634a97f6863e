#include "krBaseTransElem.h"

#include "krActions.h"
#include "krBaseDialog.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krFrameworkTexts_p.h"
#include "krTransElemAccount.h"
#include "krTransElemCond.h"
#include "krTransElemOrder.h"
#include "krTransElemSec.h"
#include "krTransElemSettle.h"
#include "krTranslateConst.h"
#include "qwFixed.h"
#include "qwLookup.h"
#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <vector>

// ---- TfrmBaseTransElem -------------------------------------------------------

TfrmBaseTransElem::TfrmBaseTransElem(QObject* owner) : QFrame(qobject_cast<QWidget*>(owner))
{
  fIdleClient = TIdleService::Instance().AddClient(this, [this] {
    if (isVisible()) {
      InitiateAction();
      ShowRefusal();
    } else if (fRefusal && !fRefusal->isHidden() && fRefusal->parentWidget() != this) {
      fRefusal->hide();  // the line is the dialog's: it goes with the frame
    }
  });
}

TfrmBaseTransElem::~TfrmBaseTransElem()
{
  TIdleService::Instance().RemoveClient(fIdleClient);
  if (fRefusal && fRefusal->parentWidget() != this)
    delete fRefusal;
}

void TfrmBaseTransElem::SetValueMode(int mode)
{
  fValueMode = mode;
  if (mode == vmDisabled)
    setEnabled(false);
}

TdlgBaseTransaction* TfrmBaseTransElem::Dialog() const
{
  for (QObject* p = parent(); p; p = p->parent())
    if (auto* d = qobject_cast<TdlgBaseTransaction*>(p))
      return d;
  return nullptr;
}

int TfrmBaseTransElem::DialogMode() const
{
  TdlgBaseTransaction* d = Dialog();
  return d ? d->DialogMode() : dmNew;
}

void TfrmBaseTransElem::Load(const TKelParams& params)
{
  // Blocks the frame and its editors: a programmatic fill tells nobody.
  QSignalBlocker self(this);
  std::vector<QSignalBlocker> children;
  for (QWidget* w : findChildren<QWidget*>())
    children.emplace_back(w);
  ++fLoading;
  struct TDone
  {
    int& n;
    ~TDone() { --n; }
  } done{fLoading};
  DisplayParams(params);
}

void TfrmBaseTransElem::UpdateEnabledState()
{
  if (fVisibleRule)
    setVisible(fVisibleRule());
  if (fEnabledRule)
    setEnabled(fValueMode != vmDisabled && fEnabledRule());
}

void TfrmBaseTransElem::NotifyChanged(QWidget* control)
{
  if (fLoading == 0)
    emit Changed(this, control);
}

QString TfrmBaseTransElem::FieldName(const QString& caption)
{
  QString t = caption;
  t.remove(QLatin1Char('&'));
  t = t.trimmed();
  while (t.endsWith(QLatin1Char(':')) || t.endsWith(QLatin1Char('.')))
    t.chop(1);
  return t.trimmed();
}

void TfrmBaseTransElem::ShowRefusal()
{
  auto* dialog = qobject_cast<TdlgBaseTransaction*>(window());
  // A frame of a hidden page refuses nothing in the dialog's line.
  const bool shown = dialog ? isVisibleTo(dialog) : !isHidden();
  const QString text = isEnabled() && shown ? Refusal() : QString();
  if (text.isEmpty() && !fRefusal)
    return;
  if (!fRefusal && dialog && dialog->RefusalArea() && dialog->RefusalArea()->layout()) {
    // Under every field, in a line kept from the start: nothing moves when it shows.
    fRefusal = new QLabel(dialog->RefusalArea());
    fRefusal->setObjectName(QStringLiteral("lbRefusal"));
    fRefusal->setStyleSheet(QStringLiteral("color: #b00000"));
    fRefusal->setWordWrap(true);
    dialog->RefusalArea()->layout()->addWidget(fRefusal);
  } else if (!fRefusal) {
    // Under the controls, across the frame, so the fields keep their widths.
    fRefusal = new QLabel(this);
    fRefusal->setObjectName(QStringLiteral("lbRefusal"));
    fRefusal->setStyleSheet(QStringLiteral("color: #b00000"));
    fRefusal->setWordWrap(true);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
      grid->addWidget(fRefusal, grid->rowCount(), 0, 1, qMax(1, grid->columnCount()));
    else if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
      if (box->direction() == QBoxLayout::LeftToRight) {
        // A row of controls becomes the first line of a column.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(box->spacing());
        QList<int> stretches;
        for (int i = 0; i < box->count(); ++i)
          stretches << box->stretch(i);
        for (int i = 0; QLayoutItem* item = box->takeAt(0); ++i) {
          if (QWidget* w = item->widget()) {
            row->addWidget(w, stretches.value(i), item->alignment());
            delete item;
          } else if (QLayout* sub = item->layout()) {
            row->addLayout(sub, stretches.value(i));
          } else {
            row->addItem(item);
            row->setStretch(i, stretches.value(i));
          }
        }
        box->setDirection(QBoxLayout::TopToBottom);
        box->setSpacing(2);
        box->addLayout(row);
      }
      box->addWidget(fRefusal);
    }
  }
  if (fRefusal->text() != text)
    fRefusal->setText(text);
  fRefusal->setVisible(!text.isEmpty());
}

QString TfrmBaseTransElem::RefusalShown() const
{
  return fRefusal && !fRefusal->isHidden() ? fRefusal->text() : QString();
}

// ---- TfrmTransElemEdit -------------------------------------------------------

TfrmTransElemEdit::TfrmTransElemEdit(QObject* owner) : TfrmTransElemEdit(owner, nullptr) {}

TfrmTransElemEdit::TfrmTransElemEdit(QObject* owner, TVexalNumberEdit* number) : TfrmBaseTransElem(owner)
{
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fLabel = new QLabel(this);
  fLabel->setObjectName(QStringLiteral("lblCaption"));
  fNumber = number;
  if (fNumber) {
    fNumber->setParent(this);
    // The frame's refusal line tells why, under every field: the edit shows no second reason of its own.
    fNumber->SetProblemShown(false);
    fEdit = fNumber;
  } else {
    fEdit = new QLineEdit(this);
  }
  fEdit->setObjectName(QStringLiteral("edValue"));
  fLabel->setBuddy(fEdit);
  l->addWidget(fLabel);
  l->addWidget(fEdit, 1);
  connect(fEdit, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (fUpperCase && t != t.toUpper()) {
      const int pos = fEdit->cursorPosition();
      fEdit->setText(t.toUpper());
      fEdit->setCursorPosition(pos);
    }
    NotifyChanged(fEdit);
  });
  connect(fEdit, &QLineEdit::textChanged, this, [this] { ShowRefusal(); });
}

void TfrmTransElemEdit::SetMaxLength(int n) { fEdit->setMaxLength(n > 0 ? n : 32767); }

QString TfrmTransElemEdit::Value() const { return fTrimmed ? fEdit->text().trimmed() : fEdit->text(); }

QString TfrmTransElemEdit::Caption() const { return fLabel->text(); }

void TfrmTransElemEdit::SetCaption(const QString& c) { fLabel->setText(c); }

QString TfrmTransElemEdit::Text() const { return fEdit->text(); }

void TfrmTransElemEdit::SetText(const QString& text) { fEdit->setText(text); }

void TfrmTransElemEdit::DisplayParams(const TKelParams& params)
{
  if (params.Exists(ParamName()))
    fEdit->setText(VarToStr(params.Get(ParamName())));
}

void TfrmTransElemEdit::GatherParams(TKelParams& params)
{
  if (ParamName().isEmpty())
    return;
  const QString t = Value();
  if (t.isEmpty() && !fRequired)
    return;
  params.Put(ParamName(), t);
}

bool TfrmTransElemEdit::InputAccepted() const
{
  if (fNumber && !Value().isEmpty() && !fNumber->Valid())
    return false;
  return !fRequired || !Value().isEmpty();
}

namespace {
QLabel* CaptionRow(TfrmBaseTransElem* frame, QWidget* control)
{
  auto* l = new QHBoxLayout(frame);
  l->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(frame);
  label->setObjectName(QStringLiteral("lblCaption"));
  label->setBuddy(control);
  l->addWidget(label);
  l->addWidget(control, 1);
  return label;
}
}  // namespace

QString TfrmTransElemEdit::NumberRefusal() const
{
  const QString problem = fNumber ? fNumber->Problem() : QString();
  return problem.isEmpty() ? QString() : Field() + QStringLiteral(": ") + problem;
}

// ---- TfrmTransElemCheck ------------------------------------------------------

TfrmTransElemCheck::TfrmTransElemCheck(QObject* owner) : TfrmBaseTransElem(owner)
{
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fBox = new QCheckBox(this);
  fBox->setObjectName(QStringLiteral("cbCheck"));
  l->addWidget(fBox);
  connect(fBox, &QCheckBox::toggled, this, [this] { NotifyChanged(fBox); });
}

void TfrmTransElemCheck::SetCaption(const QString& c) { fBox->setText(c); }

void TfrmTransElemCheck::SetValues(const QVariant& on, const QVariant& off)
{
  fOn = on;
  fOff = off;
}

bool TfrmTransElemCheck::Checked() const { return fBox->isChecked(); }

void TfrmTransElemCheck::DisplayParams(const TKelParams& params)
{
  if (params.Exists(ParamName()))
    fBox->setChecked(VarToStr(params.Get(ParamName())).startsWith(VarToStr(fOn)));
}

void TfrmTransElemCheck::GatherParams(TKelParams& params)
{
  if (!ParamName().isEmpty())
    params.Put(ParamName(), fBox->isChecked() ? fOn : fOff);
}

// ---- TfrmTransElemLookup -----------------------------------------------------

TfrmTransElemLookup::TfrmTransElemLookup(QObject* owner) : TfrmBaseTransElem(owner)
{
  fList = new TKelLookupCombo(this);
  fList->setObjectName(QStringLiteral("lcValue"));
  fLabel = CaptionRow(this, fList);
  connect(fList, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fList); });
}

void TfrmTransElemLookup::SetCaption(const QString& c) { fLabel->setText(c); }

void TfrmTransElemLookup::SetSource(const QString& table, const QString& keyField, const QString& listFields)
{
  fTable = table;
  fList->SetKeyField(keyField);
  fList->SetListFields(listFields);
}

void TfrmTransElemLookup::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  TdlgBaseTransaction* d = Dialog();
  TKelTable* t = d && d->Store() ? d->Store()->FindTable(fTable) : nullptr;
  if (t && t->ColumnIndex(fList->KeyField()) >= 0)
    fList->SetListSource(new TKelView(t, fList->KeyField()), true);
}

void TfrmTransElemLookup::FinalizeControls()
{
  FreeKelLookup(fList);
  TfrmBaseTransElem::FinalizeControls();
}

void TfrmTransElemLookup::DisplayParams(const TKelParams& params)
{
  if (params.Exists(ParamName()))
    fList->SetKeyValue(params.Get(ParamName()));
}

void TfrmTransElemLookup::GatherParams(TKelParams& params)
{
  if (!ParamName().isEmpty() && fList->HasCurrent())
    params.Put(ParamName(), fList->KeyValue());
}

bool TfrmTransElemLookup::InputAccepted() const { return !fRequired || fList->HasCurrent(); }

// ---- TfrmTransElemPriceBase --------------------------------------------------

namespace {
TVexalNumberEdit* NewPriceEdit()
{
  auto* e = new TVexalNumberEdit;
  e->SetFormat(nefGeneral);
  e->SetMaxDigits(TfrmTransElemPriceBase::kPriceDigits);
  return e;
}
}  // namespace

TfrmTransElemPriceBase::TfrmTransElemPriceBase(QObject* owner) : TfrmTransElemEdit(owner, NewPriceEdit())
{
  setObjectName(QStringLiteral("frmPrice"));
  SetParamName(QStringLiteral("PRICE"));
  SetCaption(QStringLiteral("Price:"));
}

void TfrmTransElemPriceBase::SetValueMode(int mode)
{
  TfrmTransElemEdit::SetValueMode(mode);
  // A signed price takes a minus; the range in the hint follows.
  fNumber->SetOptions(mode == vmSigned ? fNumber->Options() | neoNegativeAllowed
                                       : fNumber->Options() & ~unsigned(neoNegativeAllowed));
}

bool TfrmTransElemPriceBase::HasValue() const { return fNumber->Valid(); }

double TfrmTransElemPriceBase::Value() const { return HasValue() ? fNumber->AsFixed().ToDouble() : 0.0; }

void TfrmTransElemPriceBase::SetValue(double v) { fNumber->SetAsFixed(TFixed::FromDouble(v)); }

void TfrmTransElemPriceBase::DisplayParams(const TKelParams& params)
{
  const QVariant v = params.Get(ParamName());
  if (!v.isValid())
    return;
  if (v.isNull())
    fEdit->clear();
  else if (v.typeId() == QMetaType::QString)
    fEdit->setText(v.toString());
  else
    fNumber->SetAsFixed(TFixed::FromVariant(v));
}

void TfrmTransElemPriceBase::GatherParams(TKelParams& params)
{
  if (!HasValue())
    return;
  params.Put(ParamName(), Value());
}

bool TfrmTransElemPriceBase::InputAccepted() const
{
  if (ValueMode() == vmDisabled || fEdit->text().trimmed().isEmpty())
    return !Required();
  return HasValue();
}

QString TfrmTransElemPriceBase::Refusal() const
{
  if (ValueMode() == vmDisabled || fEdit->text().trimmed().isEmpty())
    return QString();
  TFixed v;
  if (fNumber->ParseText(fEdit->text(), v))
    return QString();
  // A minus where none may be says so in the framework's words; any other reason is the edit's.
  if (TFixed::TryParse(fEdit->text().trimmed(), v) && v.Sign() < 0 && !fNumber->HasOption(neoNegativeAllowed))
    return Format(TranslateConst(QStringLiteral("InputNegative")), {Field()});
  return NumberRefusal();
}

void TfrmTransElemPriceBase::UpdateEnabledState()
{
  TfrmTransElemEdit::UpdateEnabledState();
  if (ValueMode() == vmDisabled)
    setEnabled(false);
}

// ---- TfrmTransElemQtyBase ----------------------------------------------------

namespace {
TVexalNumberEdit* NewLotsEdit(const TFixed& lowest)
{
  auto* e = new TVexalNumberEdit;
  e->SetFormat(nefInteger);
  e->SetMaxDigits(TfrmTransElemQtyBase::kQtyDigits);
  TFixed top;
  e->Maximum(top);
  e->SetRange(lowest, top);
  return e;
}
}  // namespace

TfrmTransElemQtyBase::TfrmTransElemQtyBase(QObject* owner) : TfrmTransElemEdit(owner, NewLotsEdit(TFixed(1)))
{
  setObjectName(QStringLiteral("frmQty"));
  SetParamName(QStringLiteral("QUANTITY"));
  SetCaption(QStringLiteral("Lots:"));
  SetRequired(true);
}

qint64 TfrmTransElemQtyBase::Value() const { return fNumber->Valid() ? fNumber->AsInteger() : 0; }

void TfrmTransElemQtyBase::SetValue(qint64 v) { fNumber->SetAsFixed(TFixed(v)); }

void TfrmTransElemQtyBase::GatherParams(TKelParams& params)
{
  if (Value() > 0)
    params.Put(ParamName(), Value());
}

bool TfrmTransElemQtyBase::InputAccepted() const { return Value() > 0; }

QString TfrmTransElemQtyBase::Refusal() const
{
  if (fEdit->text().trimmed().isEmpty() || Value() > 0)
    return QString();
  // No number at all, or one that is no whole count: the framework's words; past the field's range: the edit's.
  bool whole = false;
  const qint64 n = fEdit->text().trimmed().toLongLong(&whole);
  if (whole && n > 0)
    return NumberRefusal();
  return Format(TranslateConst(QStringLiteral("InputWholeAboveZero")), {Field()});
}

// ---- TfrmTransElemBuySell ----------------------------------------------------

TfrmTransElemBuySell::TfrmTransElemBuySell(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmBuySell"));
  SetParamName(QStringLiteral("BUYSELL"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fBuy = new QPushButton(QStringLiteral("Buy"), this);
  fSell = new QPushButton(QStringLiteral("Sell"), this);
  fBuy->setObjectName(QStringLiteral("btnBuy"));
  fSell->setObjectName(QStringLiteral("btnSell"));
  fBuy->setCheckable(true);
  fSell->setCheckable(true);
  l->addWidget(fBuy);
  l->addWidget(fSell);
  connect(fBuy, &QPushButton::clicked, this, [this] { Choose(QStringLiteral("B"), fBuy); });
  connect(fSell, &QPushButton::clicked, this, [this] { Choose(QStringLiteral("S"), fSell); });
}

void TfrmTransElemBuySell::SetSide(const QString& side)
{
  fSide = side;
  fBuy->setChecked(side == QLatin1String("B"));
  fSell->setChecked(side == QLatin1String("S"));
}

void TfrmTransElemBuySell::Choose(const QString& side, QWidget* control)
{
  SetSide(side);
  NotifyChanged(control);
}

void TfrmTransElemBuySell::DisplayParams(const TKelParams& params)
{
  // A code is one letter as it stands: never trimmed, never guessed.
  if (params.Exists(ParamName()))
    SetSide(params.AsString(ParamName()));
}

void TfrmTransElemBuySell::GatherParams(TKelParams& params)
{
  if (!fSide.isEmpty())
    params.Put(ParamName(), fSide);
}

// ---- TfrmTransElemTrdAcc -----------------------------------------------------

TfrmTransElemTrdAcc::TfrmTransElemTrdAcc(QObject* owner) : TfrmTransElemEdit(owner)
{
  setObjectName(QStringLiteral("frmTrdAcc"));
  SetParamName(QStringLiteral("ACCOUNT"));
  SetCaption(QStringLiteral("Account:"));
  SetRequired(true);
}

void TfrmTransElemTrdAcc::SetFirm(const QString& firm)
{
  if (firm == fFirm)
    return;
  fFirm = firm;
  const TLayerOptions::TGetDefaultAccount& onGetDefaultAccount = TDovrManager::LayerOptions().OnGetDefaultAccount;
  if (!onGetDefaultAccount)
    return;
  QString account = fEdit->text();
  onGetDefaultAccount(QString(), firm, account);
  fEdit->setText(account);
}

void TfrmTransElemTrdAcc::DisplayParams(const TKelParams& params)
{
  TfrmTransElemEdit::DisplayParams(params);
  const TLayerOptions::TGetDefaultAccount& onGetDefaultAccount = TDovrManager::LayerOptions().OnGetDefaultAccount;
  if (fEdit->text().isEmpty() && onGetDefaultAccount) {
    QString account;
    onGetDefaultAccount(params.AsString(QStringLiteral("SECBOARD")), fFirm, account);
    fEdit->setText(account);
  }
}

namespace krBaseTransElem {

void Initialization()
{
  RegisterClassOnce<TfrmBaseTransElem>();
  RegisterClassOnce<TfrmTransElemEdit>();
  RegisterClassOnce<TfrmTransElemCheck>();
  RegisterClassOnce<TfrmTransElemLookup>();
  RegisterClassOnce<TfrmTransElemPriceBase>();
  RegisterClassOnce<TfrmTransElemQtyBase>();
  RegisterClassOnce<TfrmTransElemBuySell>();
  RegisterClassOnce<TfrmTransElemTrdAcc>();
  RegisterClassOnce<TfrmTransElemSec>();
  RegisterClassOnce<TfrmTransElemQtyA>();
  RegisterClassOnce<TfrmTransElemPricePML>();
  RegisterClassOnce<TfrmTransElemHidden>();
  RegisterClassOnce<TfrmTransElemValue>();
  RegisterClassOnce<TfrmTransElemMktLimitVWAP>();
  RegisterClassOnce<TfrmTransElemImmCancel>();
  RegisterClassOnce<TfrmTransElemSplitFlag>();
  RegisterClassOnce<TfrmTransElemWaPrice>();
  RegisterClassOnce<TfrmTransElemLifeTime>();
  RegisterClassOnce<TfrmTransElemFirm>();
  RegisterClassOnce<TfrmTransElemCpFirm>();
  RegisterClassOnce<TfrmTransElemTrdAccGroup>();
  RegisterClassOnce<TfrmTransElemSettleCode>();
  RegisterClassOnce<TfrmTransElemSettleInfo>();
  RegisterClassOnce<TfrmTransElemSwapYield>();
  RegisterClassOnce<TfrmTransElemPositionSWAP>();
  krTransElemCond::Initialization();
  krBaseDialog::Initialization();
}

void Finalization()
{
  krBaseDialog::Finalization();
  krTransElemCond::Finalization();
  UnregisterClass<TfrmTransElemPositionSWAP>();
  UnregisterClass<TfrmTransElemSwapYield>();
  UnregisterClass<TfrmTransElemSettleInfo>();
  UnregisterClass<TfrmTransElemSettleCode>();
  UnregisterClass<TfrmTransElemTrdAccGroup>();
  UnregisterClass<TfrmTransElemCpFirm>();
  UnregisterClass<TfrmTransElemFirm>();
  UnregisterClass<TfrmTransElemLifeTime>();
  UnregisterClass<TfrmTransElemWaPrice>();
  UnregisterClass<TfrmTransElemSplitFlag>();
  UnregisterClass<TfrmTransElemImmCancel>();
  UnregisterClass<TfrmTransElemMktLimitVWAP>();
  UnregisterClass<TfrmTransElemValue>();
  UnregisterClass<TfrmTransElemHidden>();
  UnregisterClass<TfrmTransElemPricePML>();
  UnregisterClass<TfrmTransElemQtyA>();
  UnregisterClass<TfrmTransElemSec>();
  UnregisterClass<TfrmTransElemTrdAcc>();
  UnregisterClass<TfrmTransElemBuySell>();
  UnregisterClass<TfrmTransElemQtyBase>();
  UnregisterClass<TfrmTransElemPriceBase>();
  UnregisterClass<TfrmTransElemLookup>();
  UnregisterClass<TfrmTransElemCheck>();
  UnregisterClass<TfrmTransElemEdit>();
  UnregisterClass<TfrmBaseTransElem>();
}

}  // namespace krBaseTransElem

void krFrameworkTexts::BaseTransElem()
{
  RegisterConsts({{"InputNotNumber", "%s: not a number"},
                  {"InputNegative", "%s: cannot be negative"},
                  {"InputWholeAboveZero", "%s: a whole number above zero"},
                  {"InputAboveZero", "%s: a number above zero"},
                  {"InputTooLarge", "%s: too large a number"}});
}

QHBoxLayout* FrameRow(QWidget* frame)
{
  auto* l = new QHBoxLayout(frame);
  l->setContentsMargins(0, 0, 0, 0);
  return l;
}
