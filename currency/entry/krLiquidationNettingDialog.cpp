/*
 * Switches liquidation netting on or off through a modal dialog and rewrites order parameters
 * while it is on. The mode lives in static members, so it outlasts the dialog object that Execute
 * creates and destroys. Execute stores the chosen member there, UpdateParams and StatusMessage
 * read it, and Cancel clears it. An empty LiqNettingFirmID is the one test for the mode being off.
 */
#include "krLiquidationNettingDialog.h"

#include "cuStorage.h"
#include "cuTransElemMemberFrame.h"
#include "krActions.h"
#include "krClassRegistry.h"
#include "krTranslateConst.h"
#include "qwLookup.h"
#include "qwParams.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

QString TdlgLiquidationNetting::CentralCounterpartyFirmID;
QString TdlgLiquidationNetting::CentralCounterpartyAccount;
QString TdlgLiquidationNetting::LiqNettingFirmID;
QString TdlgLiquidationNetting::LiqNettingFirmName;

namespace {

// Takes a typed id of at most 12 characters or the whole text of a listed row; what is deleted from a longer text
// is deleted as asked.
class TFirmTextValidator : public QValidator
{
public:
  explicit TFirmTextValidator(QComboBox* combo) : QValidator(combo), fCombo(combo) {}
  State validate(QString& input, int&) const override
  {
    // findText compares exactly and with case by default, so a text of 13 or more characters is
    // acceptable only when it equals a row's full text.
    if (input.size() <= 12 || fCombo->findText(input) >= 0)
      return Acceptable;
    const QLineEdit* edit = fCombo->lineEdit();
    return edit && input.size() < edit->text().size() ? Intermediate : Invalid;
  }

private:
  QComboBox* fCombo;
};

}  // namespace

TdlgLiquidationNetting::TdlgLiquidationNetting(QObject* owner) : TdlgBase(owner)
{
  setObjectName(QStringLiteral("dlgLiquidationNetting"));
  setWindowTitle(QStringLiteral("Liquidation Netting"));
  auto* v = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Clearing Member:"), this);
  label->setObjectName(QStringLiteral("Firm"));
  fFirms = new TKelLookupCombo(this);
  fFirms->setObjectName(QStringLiteral("lcFirms"));
  fFirms->SetKeyField(QStringLiteral("FIRMID"));
  fFirms->SetListFields(QStringLiteral("FIRMID;FIRMNAME"));
  // The combo has to be editable before lineEdit() is used below, because a combo that is not
  // editable has no line edit.
  fFirms->SetDropDownCount(0);
  // A member the list lacks may be typed.
  fFirms->setEditable(true);
  // Typed text stays in the edit and is not added as a row, so FirmValue can still tell it from a
  // listed member.
  fFirms->setInsertPolicy(QComboBox::NoInsert);
  // A typed member id has at most 12 characters; the chosen row's id and name show whole.
  fFirms->lineEdit()->setValidator(new TFirmTextValidator(fFirms));
  label->setBuddy(fFirms);
  row->addWidget(label);
  row->addWidget(fFirms, 1);
  v->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto button = [&](const char* name, const char* caption, int result) {
    auto* b = new QPushButton(QLatin1String(caption), this);
    b->setObjectName(QLatin1String(name));
    // The button's code becomes the modal result that Execute compares with kTurnOn and kTurnOff.
    connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
    buttons->addWidget(b);
    return b;
  };
  fTurnOn = button("TurnOn", "Turn On", kTurnOn);
  fTurnOff = button("TurnOff", "Turn Off", kTurnOff);
  fClose = button("Close", "Close", kClose);
  fTurnOn->setDefault(true);
  v->addLayout(buttons);
  // Refreshes the Turn On button in idle time as well as on each text change. The callback holds
  // this, so the destructor has to remove the client.
  fIdleClient = TIdleService::Instance().AddClient(this, [this] {
    if (isVisible())
      UpdateActions();
  });
  connect(fFirms, &QComboBox::editTextChanged, this, [this] { UpdateActions(); });
}

TdlgLiquidationNetting::~TdlgLiquidationNetting()
{
  TIdleService::Instance().RemoveClient(fIdleClient);
  FreeKelLookup(fFirms);
}

// Returns the row's key only while the edit text still begins that row's text. With a current row
// "M01 Alpha", the text "M01" gives the row's key, but "M02" gives "M02". A cleared edit gives an
// empty string and not the old key; the explicit test is needed because every text starts with an
// empty one.
QString TdlgLiquidationNetting::FirmValue() const
{
  // The edit shows the chosen row's text (or the start of it); anything else was typed.
  const int i = fFirms->currentIndex();
  if (fFirms->HasCurrent() && i >= 0 && !fFirms->currentText().isEmpty() &&
      fFirms->itemText(i).startsWith(fFirms->currentText()))
    return VarToStr(fFirms->KeyValue()).trimmed();
  return fFirms->currentText().trimmed();
}

void TdlgLiquidationNetting::showEvent(QShowEvent* event)
{
  // A dialog can get several show events; the list and the proposed member are set up on the first
  // one only, so a later one does not overwrite the user's input.
  if (!fShown) {
    fShown = true;
    FormShow();
  }
  TdlgBase::showEvent(event);
}

// Relies on fStore and fFirmID, which Execute sets before showing the dialog. Without a store or a
// FIRMS table the list stays unfilled, but a member can still be typed.
void TdlgLiquidationNetting::FormShow()
{
  TKelTable* firms = fStore ? fStore->FindTable(QStringLiteral("FIRMS")) : nullptr;
  cFirmType = firms ? firms->FindColumn(QStringLiteral("TYPE")) : nullptr;
  if (firms) {
    const int type = cFirmType ? cFirmType->Index() : -1;
    // Pseudo firms are no clearing members.
    fFirms->SetListSource(new TKelView(firms, QStringLiteral("FIRMID"),
                                       [type](const TKelRecord& r) {
                                         // A firm drops out if its type shares any bit with the
                                         // mask: were the mask 6, type 2 would go and type 9 would
                                         // stay. Firms with no type are kept, as are all firms
                                         // when the TYPE column is missing.
                                         const QVariant t = type < 0 ? QVariant() : r.Value(type);
                                         return VarIsClear(t) || (t.toUInt() & DefaultCpFirmTypeNotMask) == 0;
                                       }),
                          true);
  }
  // While the mode is on, its own member is shown and locked, whatever firm the caller proposed. A
  // member the list lacks is shown as plain text.
  const QString shown = Active() ? LiqNettingFirmID : VarToStr(fFirmID);
  if (!fFirms->SetKeyValue(shown))
    fFirms->setEditText(shown);
  fFirms->setEnabled(!Active());
  fTurnOn->setVisible(!Active());
  fTurnOff->setVisible(Active());
  fTurnOff->setDefault(Active());
  fTurnOn->setDefault(!Active());
  UpdateActions();
}

void TdlgLiquidationNetting::UpdateActions() { fTurnOn->setEnabled(!Active() && !FirmValue().isEmpty()); }

// Returns false for any result other than the two switching codes, so closing the dialog leaves
// the mode as it was.
bool TdlgLiquidationNetting::Execute(TKelStore* store, const QVariant& firm)
{
  std::unique_ptr<TdlgLiquidationNetting> dlg(new TdlgLiquidationNetting(nullptr));
  dlg->fStore = store;
  dlg->fFirmID = firm;
  const int result = dlg->ExecModal();
  if (result == kTurnOn) {
    const QString id = dlg->FirmValue();
    if (id.isEmpty())
      return false;
    // The current row may not belong to the typed id, so its name is used only when its key equals
    // that id. Otherwise the name stays empty.
    const TKelRecord row = dlg->fFirms->HasCurrent() && VarToStr(dlg->fFirms->KeyValue()).trimmed() == id
                               ? dlg->fFirms->CurrentRecord()
                               : TKelRecord();
    LiqNettingFirmID = id;
    LiqNettingFirmName = row.IsValid() ? row.AsString(QStringLiteral("FIRMNAME")) : QString();
    // This flag belongs to another class but follows the mode: it is set here and reset in Cancel,
    // so keep the two in step.
    TfrmTransElemMember::AllowMemberRepeating = true;
    return true;
  }
  if (result == kTurnOff) {
    Cancel();
    return true;
  }
  return false;
}

// Leaves the parameters alone while the mode is off. When it is on, the client code is put as null
// and the member travels in the broker reference: "M01" becomes "LN//M01".
void TdlgLiquidationNetting::UpdateParams(TKelParams& params)
{
  if (LiqNettingFirmID.isEmpty())
    return;
  params.Put(QStringLiteral("USERFIRMID"), CentralCounterpartyFirmID);
  params.Put(QStringLiteral("ACCOUNT"), CentralCounterpartyAccount);
  params.Put(QStringLiteral("CLIENTCODE"), QVariant());
  params.Put(QStringLiteral("BROKERREF"), QStringLiteral("LN//") + LiqNettingFirmID);
}

void TdlgLiquidationNetting::Cancel()
{
  LiqNettingFirmID.clear();
  LiqNettingFirmName.clear();
  TfrmTransElemMember::AllowMemberRepeating = false;
}

QString TdlgLiquidationNetting::StatusMessage()
{
  if (LiqNettingFirmID.isEmpty())
    return QString();
  // The registered text takes the id, then the name: "M01" and "Alpha" give "  [Liquidation
  // Netting. M01 Alpha]". A member typed without a matching row leaves the name blank.
  return Format(TranslateConst(QStringLiteral("LiqNettingStatus")), {LiqNettingFirmID, LiqNettingFirmName});
}

namespace krLiquidationNettingDialog {
void Initialization()
{
  RegisterConst(QStringLiteral("LiqNettingStatus"), QStringLiteral("  [Liquidation Netting. %s %s]"));
  RegisterClassOnce<TdlgLiquidationNetting>();
}
void Finalization()
{
  TdlgLiquidationNetting::CentralCounterpartyFirmID.clear();
  TdlgLiquidationNetting::CentralCounterpartyAccount.clear();
  // Goes through Cancel so that the member frame's flag is reset together with the netting firm.
  TdlgLiquidationNetting::Cancel();
}
}  // namespace krLiquidationNettingDialog
