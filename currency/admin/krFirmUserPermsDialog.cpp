/*
 * Edits the permissions of a firm or a user as a list of check boxes, where item i stands for bit
 * i. DisplayParams settles firm or user mode first, because the mode picks the transaction and the
 * transaction's PERMISSION field sets the number of boxes. When the user changes the choice,
 * UpdatePermsCode reloads the boxes from the matching row of FIRM_PERMS or USER_PERMS.
 * GatherParams turns them back into an integer or a text of zeros and ones, whichever the field
 * takes.
 */
#include "krFirmUserPermsDialog.h"

#include "krQorConsts.h"
#include "krSettings.h"
#include "krTransElemIdFrame.h"
#include "krTransElemIdMBISecFrame.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "krVexalMessage.h"
#include "qwVariant.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// A parameter that carries a value (a null one does not).
bool Given(const TKelParams& params, const QString& name)
{
  return params.Exists(name) && !VarIsClear(params.Get(name)) && !params.AsString(name).isEmpty();
}

// Every permission a firm or user without a row of its own holds.
constexpr qlonglong kDefaultPerms = 15;

// The position is the bit number, so the order must not change: "Trade" is item 2 and adds 4 to
// the code.
const char* const kPermNames[] = {
    "View prices", "View orderbook", "Trade",          "View firm",        "Operate",           "Market maker",
    "Report",      "Relation",       "KOVRELT",        "Price stabilizer", "Reserved 10",       "Reserved 11",
    "Reserved 12", "Reserved 13",    "Specialist buy", "Specialist sell",  "External liquidity"};

// The list's items in the chosen language (its section's "clbPerms.Items.Strings", one a line), else as above.
QString PermName(int i)
{
  static const QRegularExpression lines(QStringLiteral("\\r?\\n"));
  const QStringList translated =
      Translator().Text(QStringLiteral("FirmUserPerms"), QStringLiteral("clbPerms.Items.Strings")).split(lines);
  // An empty or missing translated line falls back to the built-in name, so a translation may
  // cover only some items.
  if (i < translated.size() && !translated[i].isEmpty())
    return translated[i];
  if (i < int(std::size(kPermNames)))
    return QLatin1String(kPermNames[i]);
  return Format(
      Translator().Text(QStringLiteral("FirmUserPerms"), QStringLiteral("Reserved"), QStringLiteral("Reserved %d")),
      {i});
}

// A code that applies to the security on every board is unique; one board's is not.
QString SecUniq(const TKelParams& params)
{
  // A security code without a board gives yes; a board, or no security code at all, gives no.
  const bool sec = !params.AsString(QStringLiteral("SECCODE")).isEmpty();
  const bool board = !params.AsString(QStringLiteral("BOARDID")).isEmpty();
  return YesNo(sec && !board);
}

// The lowest market type the terminal knows (type n is bit 1 << n).
int FirstMarket()
{
  // Types 2 and 3 known (bits 4 and 8) give 2. With none of the sixteen bits set the result is -1,
  // which DisplayParams treats like any type other than 2 or 3.
  for (int n = 0; n < 16; ++n)
    if (KnownMarketTypes & (1u << n))
      return n;
  return -1;
}

}  // namespace

TdlgFirmUserPerms::TdlgFirmUserPerms(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgFirmUserPerms"));
}

void TdlgFirmUserPerms::FormCreate()
{
  frmId = frmSec = AddFrame<TfrmTransElemIdMBISec>();
  auto* box = new QGroupBox(QStringLiteral(" Permissions "), this);
  box->setObjectName(QStringLiteral("Perms"));
  auto* l = new QVBoxLayout(box);
  clbPerms = new QListWidget(box);
  clbPerms->setObjectName(QStringLiteral("clbPerms"));
  clbPerms->setFlow(QListView::TopToBottom);
  clbPerms->setWrapping(true);
  clbPerms->setResizeMode(QListView::Adjust);
  clbPerms->setUniformItemSizes(true);
  // Three columns whatever the dialog's height (ColumnsOfPerms): an answer shown below must not move the boxes.
  clbPerms->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  l->addWidget(clbPerms);
  fFrameLayout->addWidget(box);
  SetCloseOnSuccess(false);
}

void TdlgFirmUserPerms::ChooseMode()
{
  // The caption text holds the firm's title, then the user's. Title and transaction depend on the
  // same mode, so they are set together.
  const bool user = frmId->GetUserIdMode();
  setWindowTitle(ExtractStrHalf(Translator().Text(QStringLiteral("FirmUserPerms"), QStringLiteral("Captions"),
                                                  QStringLiteral("Change Firm Permissions|Change User Permissions")),
                                !user));
  SetTransactionName(user ? QStringLiteral("OPR_USER_PERMS") : QStringLiteral("OPR_FIRM_PERMS"));
}

void TdlgFirmUserPerms::ComputeWidth()
{
  // A non-zero length means the list is built already; it keeps the width found at the first
  // display.
  if (fPermsLength)
    return;
  const int names = int(std::size(kPermNames));
  // Used when there is no transaction or no usable PERMISSION field. An integer field gives one
  // box per known name, a text field one per character.
  fPermsLength = 16;
  if (TVexalMessageEx* t = Transaction())
    if (const TVexalField* f = t->FindField(QStringLiteral("PERMISSION"))) {
      const int dt = f->DataType();
      if (dt == dtSmallint || dt == dtInteger || dt == dtWord || dt == dtLargeint) {
        fPermsLength = names;
        fPermsAsInt = true;
      } else if (f->Length() > 0) {
        fPermsLength = f->Length();
      }
    }
  clbPerms->clear();
  for (int i = 0; i < std::max(fPermsLength, names); ++i) {
    if (i >= fPermsLength)
      break;
    auto* item = new QListWidgetItem(PermName(i), clbPerms);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    // Qt draws a check box only for an item that has a check state, so it is set even when
    // unchecked.
    item->setCheckState(Qt::Unchecked);
    // Bits past the known ones are the trading system's reserve.
    if (i >= names)
      item->setFlags(Qt::ItemIsUserCheckable);
  }
  ColumnsOfPerms();
}

void TdlgFirmUserPerms::ColumnsOfPerms()
{
  // The list is exactly as high as a third of its boxes: they fill three columns top to bottom and keep them.
  const int n = clbPerms->count();
  if (n == 0)
    return;
  // Rounds up: 16 boxes give (16 + 2) / 3 = 6 rows, filling columns of 6, 6 and 4.
  const int rows = (n + 2) / 3;
  const int height = rows * clbPerms->sizeHintForRow(0) + 2 * clbPerms->frameWidth() + 2;
  clbPerms->setFixedHeight(height);
}

void TdlgFirmUserPerms::DisplayParams(const TKelParams& params)
{
  // A mode chosen earlier is kept; otherwise a FIRMID parameter means firm mode and its absence
  // user mode.
  if (frmId->ListMode() == TfrmTransElemId::lmNone)
    frmId->SetListMode(params.Exists(kFirmId) ? TfrmTransElemId::lmFirm : TfrmTransElemId::lmUser);
  ChooseMode();
  TdlgBaseTE::DisplayParams(params);
  // Must follow ChooseMode, which names the transaction, and precede ShowPermsCode, which needs
  // the items.
  ComputeWidth();
  // Without a code the default 15 checks items 0 to 3, from "View prices" to "View firm".
  ShowPermsCode(Given(params, QStringLiteral("PERMS")) ? params.Get(QStringLiteral("PERMS")).toLongLong()
                                                       : kDefaultPerms);
  auto disable = [this](int from, int to) {
    // Dropping the enabled flag only stops the user's clicks. The check state stays, and
    // GatherParams still sends it.
    for (int i = from; i <= to && i < clbPerms->count(); ++i)
      clbPerms->item(i)->setFlags(Qt::ItemIsUserCheckable);
  };
  disable(5, 5);
  const int first = FirstMarket();
  // Type 2 leaves items 8, 9, 14 and 15 open, type 3 leaves 8, 14 and 15, and any other closes 8
  // to 15.
  if (first == 2)
    disable(10, 13);
  else if (first == 3)
    disable(9, 13);
  else
    disable(8, 15);
}

void TdlgFirmUserPerms::ShowPermsCode(qlonglong code)
{
  // Each box is set or cleared, so nothing remains of the previous code. The limit of 63 keeps the
  // shift off the sign bit.
  for (int i = 0; i < clbPerms->count() && i < fPermsLength && i < 63; ++i)
    clbPerms->item(i)->setCheckState((code >> i) & 1 ? Qt::Checked : Qt::Unchecked);
}

void TdlgFirmUserPerms::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTE::FrameChanged(frame, control);
  // During restoring, the code given by the opening action must not be replaced by the table's.
  if (!Restoring())
    UpdatePermsCode();
}

void TdlgFirmUserPerms::UpdatePermsCode()
{
  const bool user = frmId->GetUserIdMode();
  TKelTable* t =
      Store() ? Store()->FindTable(user ? QStringLiteral("USER_PERMS") : QStringLiteral("FIRM_PERMS")) : nullptr;
  // Without the table the boxes stay as they are.
  if (!t)
    return;
  TKelParams scratch;
  // Calls the base class's version, because this class's own would also add PERMISSION from the
  // boxes about to be replaced.
  TdlgBaseTE::GatherParams(scratch);
  scratch.Put(QStringLiteral("SECUNIQ"), SecUniq(scratch));
  const QStringList keys = {frmId->KeyParam(),         QStringLiteral("BOARDID"), QStringLiteral("MARKETID"),
                            QStringLiteral("INSTRID"), QStringLiteral("SECCODE"), QStringLiteral("SECUNIQ")};
  qlonglong code = kDefaultPerms;
  bool found = false;
  t->ForEachRow([&](const TKelRecord& r) {
    if (found)
      return;
    // A row must equal the choice in each key column the table has. With no board chosen, only a
    // row with an empty BOARDID matches, and a broader row never stands in for a missing one.
    for (const QString& k : keys)
      if (t->ColumnIndex(k) >= 0 && r.AsString(k) != scratch.AsString(k))  // a null key is the empty text
        return;
    found = true;
    if (TKelColumn* perms = t->FindColumn(QStringLiteral("PERMSCODE")))
      code = r.Value(perms).toLongLong();
  });
  // With no matching row this shows the default 15, not the boxes of the earlier choice.
  ShowPermsCode(code);
}

QString TdlgFirmUserPerms::ConfirmValueText(const QString& param, const QVariant& value) const
{
  if (param.compare(QLatin1String("PERMISSION"), Qt::CaseInsensitive) != 0)
    return TdlgBaseTE::ConfirmValueText(param, value);
  // The integer's bit i, or the text's character i from the end, is item i.
  const QString text = VarToStr(value);
  QStringList granted;
  for (int i = 0; i < clbPerms->count() && i < 63; ++i) {
    // The integer 5 and the text "0101" both give items 0 and 2, "View prices" and "Trade".
    const bool set = fPermsAsInt ? (value.toLongLong() >> i) & 1
                                 : i < text.size() && text.at(text.size() - 1 - i) == QLatin1Char('1');
    if (set)
      granted << clbPerms->item(i)->text();
  }
  return granted.isEmpty()
             ? Translator().Text(QStringLiteral("FirmUserPerms"), QStringLiteral("PermsNone"), QStringLiteral("None"))
             : granted.join(QStringLiteral(", "));
}

void TdlgFirmUserPerms::GatherParams(TKelParams& params)
{
  // The mode may have changed since the dialog was shown, so the transaction is chosen again
  // before gathering.
  ChooseMode();
  TdlgBaseTE::GatherParams(params);
  // Only the identifier of the current mode is sent; the other one is removed.
  params.Delete(frmId->GetUserIdMode() ? kFirmId : kUserId);
  // PERMS is the code the dialog was opened with; PERMISSION below carries the edited one.
  params.Delete(QStringLiteral("PERMS"));
  params.Put(QStringLiteral("SECUNIQ"), SecUniq(params));
  const int n = std::min(int(clbPerms->count()), fPermsLength);
  if (fPermsAsInt) {
    qlonglong code = 0;
    for (int i = 0; i < n && i < 63; ++i)
      if (clbPerms->item(i)->checkState() == Qt::Checked)
        code |= qlonglong(1) << i;
    params.Put(QStringLiteral("PERMISSION"), code);
  } else {
    // Bit 0 is the last character.
    QString text(fPermsLength, QLatin1Char('0'));
    // With 16 characters, items 0 and 2 checked give "0000000000000101", the order
    // ConfirmValueText reads back.
    for (int i = 0; i < n; ++i)
      if (clbPerms->item(i)->checkState() == Qt::Checked)
        text[fPermsLength - 1 - i] = QLatin1Char('1');
    params.Put(QStringLiteral("PERMISSION"), text);
  }
}
