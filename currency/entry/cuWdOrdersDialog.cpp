/*
 * Holds the common base of the withdraw-by-condition dialogs and the dialog that withdraws orders.
 * A derived FormCreate adds its own frames and then calls FinishForm, which adds the both-sides
 * checkbox and loads the side captions. DisplayParams fills the form and GatherParams reads it
 * back, each calling the base first and then correcting its result, mostly by deleting parameters
 * that are no condition. The checkbox overrides the side tabs throughout: while it is ticked the
 * tabs are disabled and the side is sent as a blank.
 */
#include "cuWdOrdersDialog.h"
#include "krQorConsts.h"

#include "cuTransElemSecCFrame.h"

#include "cuConsts.h"
#include "cuFixing.h"
#include "cuMainForm.h"
#include "krConsts.h"
#include "krDovrManager.h"
#include "krQorClient.h"
#include "krTransElemAccount.h"
#include "krTransElemCond.h"
#include "krTransElemSec.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// Items of delimited text: commas, blanks and line breaks separate them;
// double quotes enclose an item that holds them.
QStringList DelimitedItems(const QString& text)
{
  // The flag "any" records that an item has begun even if it has no characters, so a quoted empty
  // item is kept while repeated separators add nothing. For example, "Buy now", Sell with the
  // quotes around the first two words gives Buy now and Sell: the blank inside the quotes is kept,
  // and the comma and blank after them yield no empty item. An unclosed quote runs to the end of
  // the text.
  QStringList out;
  QString cur;
  bool quoted = false, any = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (quoted) {
      if (c == QLatin1Char('"')) {
        // A doubled quote inside a quoted item stands for one quote character; the extra step of i
        // skips the second of the pair.
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
          cur += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cur += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = any = true;
    } else if (c == QLatin1Char(',') || c.isSpace()) {
      if (any || !cur.isEmpty())
        out << cur;
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any || !cur.isEmpty())
    out << cur;
  return out;
}
}  // namespace

// ---- TdlgWdByConditionBase ---------------------------------------------------

TdlgWdByConditionBase::TdlgWdByConditionBase(QObject* owner) : TdlgMarkedBuySell(owner)
{
  if (QPushButton* ok = OkButton())
    ok->setText(QStringLiteral("Withdraw Orders"));
}

void TdlgWdByConditionBase::FinishForm()
{
  WdBuySell = AddCheckBox(QStringLiteral("WdBuySell"), QStringLiteral("Withdraw buy and sell orders"));
  connect(WdBuySell, &QCheckBox::clicked, this, [this] { Guarded([this] { WdBuySellClick(); }); });
  // The tabs are translated after the form is made: the sides' texts come from the language's resources.
  SaveBuySellList =
      DelimitedItems(Translator().Text(QStringLiteral("BaseTEBuySell"), QStringLiteral("BuySell.Tabs.Strings"),
                                       BuySell()->tabText(0) + QLatin1Char('\n') + BuySell()->tabText(1)));
  SwapBuySellList = DelimitedItems(Translator().Text(
      QStringLiteral("TransOrderSwap"), QStringLiteral("BuySell.Tabs.Strings"), QStringLiteral("Sell/Buy\nBuy/Sell")));
  // A translation with fewer than two swap captions is topped up from the ordinary list at the
  // same position, so the swap list always has two entries. value() gives an empty string when
  // that list is short too.
  while (SwapBuySellList.size() < 2)
    SwapBuySellList << SaveBuySellList.value(SwapBuySellList.size());
  MarkedFormCreate();
}

// Ticking the box remembers the current tab and unticking returns to it; IndicateBuySell then
// disables or enables the tabs to match.
void TdlgWdByConditionBase::WdBuySellClick()
{
  // Both sides: no tab stands for the side any more.
  if (WdBuySell->isChecked())
    fSavedBuySell = BuySell()->currentIndex();
  else
    BuySell()->setCurrentIndex(fSavedBuySell);
  IndicateBuySell();
}

void TdlgWdByConditionBase::IndicateBuySell()
{
  TdlgMarkedBuySell::IndicateBuySell();
  // The null test covers a call that comes before FinishForm has created the checkbox.
  if (WdBuySell)
    BuySell()->setEnabled(!WdBuySell->isChecked());
}

void TdlgWdByConditionBase::DisplayParams(const TKelParams& params)
{
  TdlgMarkedBuySell::DisplayParams(params);
  const QString bs = params.AsString(kBuySell);
  // A missing side, or any value except B and S, means both sides. The blank that GatherParams
  // writes therefore ticks the box again when it is displayed.
  WdBuySell->setChecked(!params.Exists(kBuySell) || (bs != QLatin1String("B") && bs != QLatin1String("S")));
  IndicateBuySell();
}

void TdlgWdByConditionBase::GatherParams(TKelParams& params)
{
  TdlgMarkedBuySell::GatherParams(params);
  // This must follow the base call, since the blank replaces any side already gathered from the
  // tabs.
  if (WdBuySell->isChecked())
    params.Put(kBuySell, QStringLiteral(" "));
}

bool TdlgWdByConditionBase::IsSwap(const TKelRecord& security) const
{
  TfmMain* m = TfmMain::MainForm();
  // The main form's classification decides when there is one; otherwise the record's own INSTRTYPE
  // field is read.
  if (m)
    return security.IsValid() && m->GetInstrumentType(security) == QLatin1String("W");
  return security.IsValid() && security.AsString(QStringLiteral("INSTRTYPE")) == QLatin1String("W");
}

void TdlgWdByConditionBase::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TdlgMarkedBuySell::SecurityChanged(security, orderMethods);
  // The tabs are renamed on every security change, so leaving a swap restores the ordinary
  // captions. The size test protects the indexing when a translation gave fewer than two.
  const QStringList& captions = IsSwap(security) ? SwapBuySellList : SaveBuySellList;
  if (captions.size() >= 2)
    SetSideCaptions(captions[0], captions[1]);
}

// ---- TdlgTransWdOrders -------------------------------------------------------

TdlgTransWdOrders::TdlgTransWdOrders(QObject* owner) : TdlgWdByConditionBase(owner)
{
  setWindowTitle(QStringLiteral("Withdraw Orders by Condition"));
  SetTransactionName(QStringLiteral("WD_ORDERS"));
}

void TdlgTransWdOrders::FormCreate()
{
  SetTransactionName(QStringLiteral("WD_ORDERS"));
  // Read once here, this decides both whether the client code can be edited and whether
  // GatherParams may send it.
  fWdClientCode = HasTransactionField(QStringLiteral("CLIENTCODE"));
  frmSec = AddFrame<TfrmTransElemSecC>();
  frmSec->AddOrderMethodMask(0x1000003);
  FilterOutImproperBoards(frmSec->BoardFilter(), abNo, abAny);
  frmFirm = AddFrame<TfrmTransElemCpFirm>();
  frmFirm->setObjectName(QStringLiteral("frmFirm"));
  frmFirm->SetParamName(QStringLiteral("FIRMID"));
  if (QLabel* l = frmFirm->findChild<QLabel*>())
    l->setText(QStringLiteral("Firm:"));
  frmTrader = AddFrame<TfrmTransElemTrader>();
  frmCondPrice = AddFrame<TfrmTransElemCondPrice>();
  // The market's flag says whether orders carry trading accounts; a TRDACC table alone does not.
  if ((frmTrdAcc = AddFrame<TfrmTransElemTrdAccGroup>().When(mfTradingAccounts))) {
    // Without the market's flag this pointer is null, which is why the later methods test it
    // before use.
    frmTrdAcc->SetPartVisible(TfrmTransElemTrdAccGroup::tpPositionCode, false);
    frmTrdAcc->SetPartVisible(TfrmTransElemTrdAccGroup::tpBrokerRef, false);
    frmTrdAcc->ClientCode()->setEnabled(fWdClientCode);
  }
  FinishForm();
}

void TdlgTransWdOrders::DisplayParams(const TKelParams& params)
{
  TdlgWdByConditionBase::DisplayParams(params);
  // Any firm's orders are an administrator's to withdraw.
  frmFirm->setEnabled(IsAdministrator());
  // An account is a condition only when asked for.
  if (frmTrdAcc && params.AsString(QStringLiteral("ACCOUNT")).isEmpty())
    frmTrdAcc->lcTrdAcc()->ClearSelection();
  if (frmTrdAcc && !frmFirm->FirmID().isEmpty())
    frmTrdAcc->SetFirmID(frmFirm->FirmID());
}

void TdlgTransWdOrders::GatherParams(TKelParams& params)
{
  TdlgWdByConditionBase::GatherParams(params);
  // An empty board removes both halves of the security, leaving the withdrawal unrestricted by
  // security.
  if (frmSec->Board().isEmpty()) {
    params.Delete(kSecBoard);
    params.Delete(kSecCode);
  }
  if (!frmTrader->isEnabled())
    params.Delete(frmTrader->ParamName());
  if (!frmFirm->isEnabled())
    params.Delete(frmFirm->ParamName());
  if (frmTrdAcc) {
    // An empty account or client code is deleted rather than sent as an empty condition. BROKERREF
    // always goes, as its part of the frame is hidden.
    if (frmTrdAcc->Account().isEmpty())
      params.Delete(QStringLiteral("ACCOUNT"));
    if (!fWdClientCode || frmTrdAcc->ClientCode()->text().trimmed().isEmpty())
      params.Delete(QStringLiteral("CLIENTCODE"));
    params.Delete(QStringLiteral("BROKERREF"));
  }
}

// Refuses while a send is under way. Board and code must be both filled or both empty, and the
// price condition must be acceptable as well.
bool TdlgTransWdOrders::InputAccepted() const
{
  if (Sending())
    return false;
  // A board without a security would withdraw more than the user sees.
  return frmSec->Board().isEmpty() == frmSec->SecCode().isEmpty() && frmCondPrice->InputAccepted();
}

void TdlgTransWdOrders::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgWdByConditionBase::FrameChanged(frame, control);
  // The account and trader frames follow the chosen firm, so their choices belong to the firm
  // being withdrawn for.
  if (frame == frmFirm) {
    if (frmTrdAcc)
      frmTrdAcc->SetFirmID(frmFirm->FirmID());
    frmTrader->SetFirmID(frmFirm->FirmID());
  }
}

QString TdlgTransWdOrders::ConfirmPrompt() const { return TranslateConst(QStringLiteral("ConfirmWdOrders")); }

void TdlgTransWdOrders::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TdlgWdByConditionBase::SecurityChanged(security, orderMethods);
  // wapv is filled by IsFixingSecurity, which is skipped for an invalid record, so it starts as
  // false. Swaps take a signed price condition, and so do fixing securities for which wapv comes
  // back true; the rest use the normal mode.
  bool wapv = false;
  const bool fixing = security.IsValid() && IsFixingSecurity(security, wapv);
  frmCondPrice->SetValueMode(IsSwap(security) || (fixing && wapv) ? vmSigned : vmNormal);
}
