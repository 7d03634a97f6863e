/*
 * Implements small panels that exchange values with the dialog through its parameters. Two handle
 * plain input: a client and reference pair cut to a joint length, and a risk-check flag offered
 * only under certain rights. The trade type list follows the user chosen in the member frame and
 * goes blank when that user lacks a type bit. The last panel has no controls: its Validate
 * multiplies what the quantity and price frames hold and has the dialog judge the result, so those
 * frames must be found at initialisation.
 */
#include "cuTransElemClientFrames.h"

#include "cuFixing.h"
#include "cuTransElemParties.h"
#include "krAccessManager.h"
#include "krBaseTransaction.h"
#include "krBuySellDialog.h"
#include "krDovrManager.h"
#include "krMarketTables.h"
#include "krTransElemSettle.h"
#include "krTransValidator.h"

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

// ---- TfrmTransElemClientRef ------------------------------------------------------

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
    // Trims as JoinValue does, so padding around the code takes no room from the reference. A
    // lower limit also cuts text already typed: going from 5 to 8 characters brings it from 14
    // down to 11.
    fReference->setMaxLength(ReferenceMax(int(fClient->text().trimmed().size())));
    NotifyChanged(fClient);
  });
  connect(fReference, &QLineEdit::textChanged, this, [this] { NotifyChanged(fReference); });
}

// Codes under five characters count as five, so the reference gets at most 14. A 12-character code
// leaves 7, which with the slash fills all 20.
int TfrmTransElemClientRef::ReferenceMax(int clientLength) { return 19 - std::max(5, clientLength); }

QString TfrmTransElemClientRef::JoinValue(const QString& client, const QString& reference)
{
  QString v = client.trimmed().left(kClientMax) + QLatin1Char('/');
  // Measured on the code after trimming and cutting, as callers may pass longer text than the edit
  // field allows. ABC and X1 give ABC/X1.
  const int room = std::min(ReferenceMax(int(client.trimmed().left(kClientMax).size())), kValueMax - int(v.size()));
  v += reference.trimmed().left(std::max(0, room));
  // A lone slash means both parts are blank and becomes empty, which GatherParams takes as nothing
  // to put. A reference without a client is kept, as /X1.
  return v == QLatin1String("/") ? QString() : v;
}

void TfrmTransElemClientRef::DisplayParams(const TKelParams& params)
{
  const QString v = params.AsString(ParamName());
  const int slash = v.indexOf(QLatin1Char('/'));
  // Without a slash the value cannot be split, and the fields keep their present text.
  if (v.isEmpty() || v == QLatin1String("/") || slash < 0)
    return;
  // The client goes first: its textChanged handler sets the limit that the next line reads. The
  // first slash splits, so A/B/C gives A and B/C.
  fClient->setText(v.left(slash).left(kClientMax));
  fReference->setText(v.mid(slash + 1).left(fReference->maxLength()));
}

void TfrmTransElemClientRef::GatherParams(TKelParams& params)
{
  const QString v = JoinValue(fClient->text(), fReference->text());
  if (!v.isEmpty())
    params.Put(ParamName(), v);
}

// ---- TfrmTransElemRmCheck --------------------------------------------------------

bool TfrmTransElemRmCheck::AllRmChecksOffAllowed = false;

TfrmTransElemRmCheck::TfrmTransElemRmCheck(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmRmCheck"));
  SetParamName(QStringLiteral("RMCHECKFLAGS"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fBox = new QCheckBox(QStringLiteral("Do not check SL"), this);
  fBox->setObjectName(QStringLiteral("cbDontCheckSL"));
  fBox->setObjectName(QStringLiteral("RmCheckFlag"));
  fBox->setToolTip(QStringLiteral("Do not check Single Limit"));
  fCombo = new QComboBox(this);
  fCombo->setObjectName(QStringLiteral("RmCheckOptions"));
  fCombo->addItems(
      {QStringLiteral("All checks"), QStringLiteral("Do not check SL"), QStringLiteral("NO CHECKS AT ALL")});
  fCombo->hide();
  l->addWidget(fBox);
  l->addWidget(fCombo);
  l->addStretch(1);
  connect(fBox, &QCheckBox::toggled, this, [this] { NotifyChanged(fBox); });
  connect(fCombo, &QComboBox::currentIndexChanged, this, [this] { NotifyChanged(fCombo); });
}

QString TfrmTransElemRmCheck::GetTransactionName() const
{
  // A name set on the frame wins over the dialog's own, so the field lookup can concern another
  // transaction.
  if (!fTransactionName.isEmpty())
    return fTransactionName;
  TdlgBaseTransaction* d = Dialog();
  return d ? d->TransactionName() : QString();
}

void TfrmTransElemRmCheck::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  const int m = DialogMode();
  TdlgBaseTransaction* d = Dialog();
  TVexalMessageEx* t =
      d && d->DovrManager() ? d->DovrManager()->Client()->FindTransaction(GetTransactionName()) : nullptr;
  // Without a dialog, a manager or a matching transaction t is null and the frame is not offered.
  // The result is kept because DisplayParams and GatherParams test it, not the visibility.
  fOffered =
      m >= dmNew && m <= 3 && (AccessManager().Flags() & kAccessFlag) != 0 && t && t->FindField(ParamName()) != nullptr;
  setVisible(fOffered);
  // The static flag is read here and again in Value(), so it must be settled before
  // initialisation, or Value() could read the control that is not shown.
  fBox->setVisible(!AllRmChecksOffAllowed);
  fCombo->setVisible(AllRmChecksOffAllowed);
}

QString TfrmTransElemRmCheck::Value() const
{
  if (AllRmChecksOffAllowed) {
    static const char* const kCodes[] = {" ", "U", "C"};
    // A combo with nothing selected has index -1, which the clamp turns into 0, meaning all
    // checks.
    const int i = std::clamp(fCombo->currentIndex(), 0, 2);
    return QLatin1String(kCodes[i]);
  }
  return fBox->isChecked() ? QStringLiteral("U") : QStringLiteral(" ");
}

// The incoming flags are ignored; the preset depends on the dialog mode alone.
void TfrmTransElemRmCheck::DisplayParams(const TKelParams&)
{
  if (!fOffered)
    return;
  // An edited order is re-entered without the single-limit check, and the box says so.
  const bool edit = DialogMode() == dmEdit;
  fBox->setChecked(edit);
  // Index 1 stands for U, the code of the ticked box, so both controls hold the same preset
  // whichever is shown.
  fCombo->setCurrentIndex(edit ? 1 : 0);
}

void TfrmTransElemRmCheck::GatherParams(TKelParams& params)
{
  // The blank code is put as well, so an offered frame states its choice even when it skips no
  // check.
  if (fOffered)
    params.Put(ParamName(), Value());
}

// ---- TfrmTransElemCcpTradeType ---------------------------------------------------

TfrmTransElemCcpTradeType::TfrmTransElemCcpTradeType(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmCcpTradeType"));
  SetParamName(QStringLiteral("CCPTRADETYPE"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* text = new QLabel(QStringLiteral("Liability trade type:"), this);
  text->setObjectName(QStringLiteral("lblCcpTradeType"));
  text->setWordWrap(true);
  l->addWidget(text);
  fList = new TKelLookupCombo(this);
  fList->setObjectName(QStringLiteral("lcList"));
  fList->SetKeyField(QStringLiteral("CCPTRADETYPE"));
  fList->SetListFields(QStringLiteral("SHORTDESCRIPTION"));
  l->addWidget(fList, 1);
  connect(fList, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fList); });
}

bool TfrmTransElemCcpTradeType::SupportedIn(const TdlgBaseTransaction* d)
{
  return d && d->HasTransactionField(QStringLiteral("CCPTRADETYPE"));
}

bool TfrmTransElemCcpTradeType::Supported() const { return SupportedIn(Dialog()); }

void TfrmTransElemCcpTradeType::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  fMemberFrame = FindNearestFrame<TfrmTransElemMember>();
  TdlgBaseTransaction* d = Dialog();
  TKelStore* store = d ? d->Store() : nullptr;
  fTable = store ? store->FindTable(QStringLiteral("CCPTRADETYPES")) : nullptr;
  if (!fTable && store) {
    // The enumeration table names its columns differently, so the fields change before the check
    // of KeyField() below.
    fTable = store->FindTable(QStringLiteral("ENUM_CCPTRADETYPE"));
    if (fTable) {
      fList->SetKeyField(QStringLiteral("ID"));
      fList->SetListFields(QStringLiteral("TEXT"));
      SetValueMode(vmSigned);  // a choice is required
    }
  }
  if (fTable && Supported() && fTable->ColumnIndex(fList->KeyField()) >= 0)
    fList->SetListSource(new TKelView(fTable, fList->KeyField()), true);
  UpdateEnabledState();
}

void TfrmTransElemCcpTradeType::FinalizeControls()
{
  FreeKelLookup(fList);
  TfrmBaseTransElem::FinalizeControls();
}

void TfrmTransElemCcpTradeType::UpdateEnabledState()
{
  TfrmBaseTransElem::UpdateEnabledState();
  bool on = isEnabled() && fMemberFrame;
  if (on) {
    const TKelRecord user = fMemberFrame->lcUser()->CurrentRecord();
    // Evaluated left to right: the column must exist before its value is read, and a missing
    // column keeps the list off.
    on = user.IsValid() && user.Table()->ColumnIndex(QStringLiteral("USERTYPE")) >= 0 &&
         (user.Value(QStringLiteral("USERTYPE")).toLongLong() & kUserTypeBit) != 0;
  }
  fList->setEnabled(on);
  // An unusable list must not keep an old choice, so its key returns to one space.
  if (!on && VarToStr(fList->KeyValue()) != QLatin1String(" "))
    fList->SetKeyValue(QStringLiteral(" "));
}

void TfrmTransElemCcpTradeType::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TfrmBaseTransElem::FrameChanged(frame, control);
  // A null sender must be ruled out first, as it would equal an absent member frame.
  if (frame && frame == fMemberFrame.data())
    UpdateEnabledState();
}

void TfrmTransElemCcpTradeType::DisplayParams(const TKelParams& params)
{
  const TKelParam* p = params.Find(ParamName());
  fList->SetKeyValue(p && !VarIsClear(p->Value()) ? p->Value() : QVariant(QStringLiteral(" ")));
}

void TfrmTransElemCcpTradeType::GatherParams(TKelParams& params)
{
  if (fList->isEnabled() && fList->HasCurrent())
    params.Put(ParamName(), fList->KeyValue());
}

// Only the enumeration's list requires a choice (value mode 1); the trading system's own never blocks.
bool TfrmTransElemCcpTradeType::InputAccepted() const { return ValueMode() != vmSigned || fList->HasCurrent(); }

// ---- TfrmTransElemNegdealValue ---------------------------------------------------

TfrmTransElemNegdealValue::TfrmTransElemNegdealValue(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmNegdealValue"));
  hide();
}

void TfrmTransElemNegdealValue::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  fQuantFrame = FindNearestFrame<TfrmTransElemQtyBase>();
  fPriceFrame = FindNearestFrame<TfrmTransElemPriceBase>();
  if (TdlgBaseTransaction* d = Dialog())
    fSCodeFrame = d->FindFrame<TfrmTransElemSettleCode>();
}

bool TfrmTransElemNegdealValue::Validate(TKelParams& params)
{
  if (!TfrmBaseTransElem::Validate(params))
    return false;
  auto* d = qobject_cast<TdlgBaseTE*>(Dialog());
  // Without the pieces to compute a value the check passes, so it does not block packets or
  // dialogs lacking these frames.
  if (DialogMode() == dmPacket || !fQuantFrame || !fPriceFrame || !fSCodeFrame || !d)
    return true;
  const TKelRecord sec = d->CurrentSecurity();
  if (!sec.IsValid() || !fSCodeFrame->lcSettleCode()->HasCurrent())
    return true;
  double price = 0;
  if (fPriceFrame->HasValue()) {
    price = fPriceFrame->Value();
  } else {
    bool wapv = false;
    // A fixing security without a price passes, as there is no value to judge. For other
    // securities a missing price stays 0 and the rules are applied to a value of 0.
    if (IsFixingSecurity(sec, wapv))
      return true;
  }
  // VALUE alone: the price and quantity rules were the dialog's own check.
  const double value = double(fQuantFrame->Value()) * TSecuritiesTable::LotSize(sec).ToDouble() * price;
  // The value is quantity times lot size times price: 5 lots of 1000 at 92.5 make 462500. A
  // verdict other than accepted fails the validation.
  return d->ValidateParameter(QStringLiteral("VALUE"), TFixed::FromDouble(value), params) == kValidationAccepted;
}
