/*
 * Shows a list of liability trade types whose use depends on the user picked in the member frame.
 * InitializeControls finds that frame and the source table, and UpdateEnabledState then switches
 * the list on or off, at the start and again when the member frame reports a change. Gathering
 * sends the key only from an enabled list with a current row.
 */
#include "cuTransElemCcpTradeTypeFrame.h"

#include "cuTransElemMemberFrame.h"
#include "krBaseTransaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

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
  // The enumeration table is a fallback with other column names, so key and list fields must be
  // switched before the view is built on KeyField().
  if (!fTable && store) {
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
    // A user table without USERTYPE keeps the list off. With the bit 0x2000000, a type of
    // 0x2000001 switches it on and 0x1 does not.
    on = user.IsValid() && user.Table()->ColumnIndex(QStringLiteral("USERTYPE")) >= 0 &&
         (user.Value(QStringLiteral("USERTYPE")).toLongLong() & kUserTypeBit) != 0;
  }
  fList->setEnabled(on);
  // Blanks the key so that a type chosen for one user does not linger for the next.
  if (!on && VarToStr(fList->KeyValue()) != QLatin1String(" "))
    fList->SetKeyValue(QStringLiteral(" "));
}

void TfrmTransElemCcpTradeType::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TfrmBaseTransElem::FrameChanged(frame, control);
  // The null test matters: data() is null when no member frame was found, and a null sender would
  // match it.
  if (frame && frame == fMemberFrame.data())
    UpdateEnabledState();
}

void TfrmTransElemCcpTradeType::DisplayParams(const TKelParams& params)
{
  const TKelParam* p = params.Find(ParamName());
  // A missing or cleared parameter becomes the one-space key that also marks a disabled list.
  fList->SetKeyValue(p && !VarIsClear(p->Value()) ? p->Value() : QVariant(QStringLiteral(" ")));
}

void TfrmTransElemCcpTradeType::GatherParams(TKelParams& params)
{
  if (fList->isEnabled() && fList->HasCurrent())
    params.Put(ParamName(), fList->KeyValue());
}

// Only the enumeration's list requires a choice (value mode 1); the trading system's own never blocks.
bool TfrmTransElemCcpTradeType::InputAccepted() const { return ValueMode() != vmSigned || fList->HasCurrent(); }
