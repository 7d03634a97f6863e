/*
 * Adds quotes, price limits and checks against them to the price entry. A new security shows its
 * quotes at once and asks TPriceMoveLimit for the limits, whose answer may come later and then
 * refreshes the label and the refusal. Refusal tests the price in turn for readability, step and
 * limits, and InputAccepted builds on it. The market or limit choice is read from a neighbouring
 * frame and decides whether a price is needed.
 */
#include "krTransElemPricePMLFrame.h"

#include "krBaseTransaction.h"
#include "krDovrManager.h"
#include "krFrameworkTexts_p.h"
#include "krTranslateConst.h"
#include "qwFixed.h"
#include "qwNumberEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace {

double Num(const TKelRecord& r, const QString& column)
{
  // A missing record, column or value counts as 0, which for the price step means no step check.
  if (!r.IsValid() || r.Table()->ColumnIndex(column) < 0 || r.IsNull(column))
    return 0.0;
  return r.Value(column).toDouble();
}

QString PriceText(const TKelRecord& sec, const QVariant& v)
{
  if (!v.isValid() || v.isNull())
    return QStringLiteral("-");
  // Without DECIMALS on the security, prices show 4 places: 1.5 becomes 1.5000.
  const int decimals = sec.IsValid() && sec.Table()->ColumnIndex(QStringLiteral("DECIMALS")) >= 0 &&
                               !sec.IsNull(QStringLiteral("DECIMALS"))
                           ? sec.Value(QStringLiteral("DECIMALS")).toInt()
                           : 4;
  return QString::number(v.toDouble(), 'f', decimals);
}

}  // namespace

const QString TPriceMoveLimit::kTable = QStringLiteral("PRICEMOVELIMIT");

TPriceMoveLimit::TPriceMoveLimit(QObject* parent) : QObject(parent) {}

bool TPriceMoveLimit::Available(TDovrManager* manager)
{
  return manager && manager->Client()->FindTable(kTable) != nullptr;
}

void TPriceMoveLimit::Clear()
{
  // Query comes through here too, so a newer question also cancels the older one.
  ++fTicket;  // an answer still on its way is for a question nobody asks any more
  fKnown = false;
  fLow = fHigh = QVariant();
}

// Returns whether a question was sent; false leaves the limits unknown and onLoaded is not called.
bool TPriceMoveLimit::Query(TDovrManager* manager, const QString& board, const QString& code, const QString& settleCode,
                            std::function<void()> onLoaded)
{
  Clear();
  if (!Available(manager) || board.isEmpty() || code.isEmpty())
    return false;
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), board);
  p.Put(QStringLiteral("SECCODE"), code);
  if (!settleCode.isEmpty())
    p.Put(QStringLiteral("SETTLECODE"), settleCode);
  fSettleCode = settleCode;
  const quint64 ticket = fTicket;
  // The load may finish after this object is destroyed, so the callback must check the pointer
  // before it reads the ticket.
  QPointer<TPriceMoveLimit> self(this);
  manager->LoadTableAndRefresh(kTable, p, [self, ticket, board, code, onLoaded](QObject*, TVexalJob* job) {
    // If question A took ticket 1 and B then took ticket 2, the late answer to A finds 1 against 2
    // and is dropped, and its onLoaded is not run.
    if (!self || ticket != self->fTicket)
      return;
    // onLoaded follows even when the load failed, so the caller must look at Known.
    self->Loaded(job, ticket, board, code);
    if (onLoaded)
      onLoaded();
  });
  return true;
}

void TPriceMoveLimit::Loaded(TVexalJob* job, quint64, const QString& board, const QString& code)
{
  // A failed load leaves the limits unknown, and unknown limits refuse no price.
  if (!job || !job->Success())
    return;
  TDovrManager* m = TDovrManager::Instance();
  TKelTable* t = m ? m->GetTable(kTable) : nullptr;
  if (!t || t->ColumnIndex(QStringLiteral("LOWLIMIT")) < 0 || t->ColumnIndex(QStringLiteral("HIGHLIMIT")) < 0)
    return;
  // Rows of other settle codes (earlier questions) are no answer to this one.
  const bool bySettle = !fSettleCode.isEmpty() && t->ColumnIndex(QStringLiteral("SETTLECODE")) >= 0;
  t->ForEachRow([&](const TKelRecord& r) {
    if (r.AsString(QStringLiteral("SECBOARD")) == board && r.AsString(QStringLiteral("SECCODE")) == code &&
        (!bySettle || r.AsString(QStringLiteral("SETTLECODE")) == fSettleCode)) {
      fKnown = true;
      // A null limit is kept as an invalid QVariant, which leaves that side open. If several rows
      // match, the last one visited stays.
      fLow = r.IsNull(QStringLiteral("LOWLIMIT")) ? QVariant() : r.Value(QStringLiteral("LOWLIMIT"));
      fHigh = r.IsNull(QStringLiteral("HIGHLIMIT")) ? QVariant() : r.Value(QStringLiteral("HIGHLIMIT"));
    }
  });
}

TfrmTransElemPricePML::TfrmTransElemPricePML(QObject* owner) : TfrmTransElemPriceBase(owner)
{
  fLimits = new TPriceMoveLimit(this);
  // The cast is unchecked: the inherited frame has to keep a QHBoxLayout as its layout.
  auto* l = static_cast<QHBoxLayout*>(layout());
  fQuotes = new QLabel(this);
  fQuotes->setObjectName(QStringLiteral("lbQuotes"));
  fLimitsLabel = new QLabel(this);
  fLimitsLabel->setObjectName(QStringLiteral("lbLimits"));
  l->addWidget(fQuotes);
  l->addWidget(fLimitsLabel);
}

// The neighbour may be absent, so each use of fMktLimit tests it first.
void TfrmTransElemPricePML::InitializeControls() { fMktLimit = FindNearestFrame<TfrmTransElemMktLimitVWAP>(); }

QString TfrmTransElemPricePML::QuotesText() const { return fQuotes->text(); }

QString TfrmTransElemPricePML::LimitsText() const { return fLimitsLabel->text(); }

void TfrmTransElemPricePML::SetHidePriceInfo(bool hide)
{
  fHideInfo = hide;
  fQuotes->setVisible(!hide);
}

void TfrmTransElemPricePML::SecurityChanged(const TKelRecord& security, qint64)
{
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  // Without a security the old limits must go as well, or they would be applied to the next price
  // typed.
  if (!security.IsValid()) {
    fQuotes->clear();
    fLimits->Clear();
    ShowLimits();
    ShowRefusal();
    return;
  }
  auto quote = [&](const QString& c) {
    return security.Table()->ColumnIndex(c) >= 0 ? PriceText(security, security.Value(c)) : QStringLiteral("-");
  };
  fQuotes->setText(
      Format(TranslateConst(QStringLiteral("PriceQuotesText")),
             {quote(QStringLiteral("BID")), quote(QStringLiteral("OFFER")), quote(QStringLiteral("LAST"))}));
  TdlgBaseTransaction* d = Dialog();
  const QString settle = security.Table()->ColumnIndex(QStringLiteral("SETTLECODE")) >= 0
                             ? security.AsString(QStringLiteral("SETTLECODE"))
                             : QString();
  // Guards the frame itself, since the callback touches its label and refusal line.
  QPointer<TfrmTransElemPricePML> self(this);
  fLimits->Query(d ? d->DovrManager() : nullptr, security.AsString(QStringLiteral("SECBOARD")),
                 security.AsString(QStringLiteral("SECCODE")), settle, [self] {
                   if (self) {
                     self->ShowLimits();
                     self->ShowRefusal();
                   }
                 });
  // Query has already dropped the previous limits, so this keeps the old security's range off the
  // screen while the answer is awaited.
  ShowLimits();
  ShowRefusal();
}

// A change in another frame, such as from market to limit, can alter whether a price is needed.
void TfrmTransElemPricePML::FrameChanged(TfrmBaseTransElem*, QWidget*) { ShowRefusal(); }

void TfrmTransElemPricePML::ShowLimits()
{
  const TKelRecord sec = fSecurity.IsValid() ? fSecurity.Record() : TKelRecord();
  fLimitsLabel->setText(fLimits->Known() ? Format(TranslateConst(QStringLiteral("PriceLimitsText")),
                                                  {PriceText(sec, fLimits->Low()), PriceText(sec, fLimits->High())})
                                         : QString());
}

// With no market or limit frame found, an empty price is not demanded here.
bool TfrmTransElemPricePML::NeedsPrice() const
{
  return fMktLimit && !fMktLimit->IsMarket() && isEnabled() && ValueMode() != vmDisabled;
}

QString TfrmTransElemPricePML::Refusal() const
{
  if (!isEnabled() || ValueMode() == vmDisabled)
    return QString();
  if (!HasValue()) {
    if (fEdit->text().trimmed().isEmpty())
      return fPriceAsked && NeedsPrice() ? TranslateConst(QStringLiteral("PriceOfLimitOrder")) : QString();
    return TfrmTransElemPriceBase::Refusal();
  }
  if (const QString base = TfrmTransElemPriceBase::Refusal(); !base.isEmpty())
    return base;
  const TKelRecord sec = fSecurity.IsValid() ? fSecurity.Record() : TKelRecord();
  const double price = Value();
  const double step = Num(sec, QStringLiteral("MINSTEP"));
  if (fMultiple && step > 0) {
    // Compared in fixed point: 91.0025 / 0.0025 is no whole number in binary.
    const TFixed p = fNumber->AsFixed();
    const TFixed s = TFixed::FromDouble(step);
    // Rounds to the nearest count of steps and multiplies back. With step 0.0025, 91.0025 gives
    // 36401 steps and matches; 91.003 gives 36401.2, rounds to 36401, comes back as 91.0025 and is
    // refused.
    if (TFixed::FromDouble(std::round(price / step)) * s != p)
      return Format(TranslateConst(QStringLiteral("PriceOffStep")), {PriceText(sec, step)});
  }
  if (fLimits->Known()) {
    // A price equal to a limit passes, on both sides.
    if (fLimits->Low().isValid() && price < fLimits->Low().toDouble())
      return Format(TranslateConst(QStringLiteral("PriceBelowLimit")), {PriceText(sec, fLimits->Low())});
    if (fLimits->High().isValid() && price > fLimits->High().toDouble())
      return Format(TranslateConst(QStringLiteral("PriceAboveLimit")), {PriceText(sec, fLimits->High())});
  }
  return QString();
}

bool TfrmTransElemPricePML::Validate(TKelParams& params)
{
  // Refused here, before the confirmation asks about an order the market would refuse.
  if (!HasValue() && NeedsPrice()) {
    // Set before ShowRefusal, because Refusal stays silent about an empty price until then.
    fPriceAsked = true;
    ShowRefusal();
    return false;
  }
  return TfrmTransElemPriceBase::Validate(params);
}

bool TfrmTransElemPricePML::InputAccepted() const
{
  // A disabled price, as for a market order, must not block the order even where a price is
  // required.
  if (!isEnabled())
    return true;
  return TfrmTransElemPriceBase::InputAccepted() && Refusal().isEmpty();
}

void TfrmTransElemPricePML::UpdateEnabledState()
{
  // The inherited update runs first, so the market choice can still switch the entry off
  // afterwards.
  TfrmTransElemPriceBase::UpdateEnabledState();
  // A market or weighted-average order has no price of its own.
  if (fMktLimit && fMktLimit->IsMarket())
    setEnabled(false);
}

void TfrmTransElemPricePML::GatherParams(TKelParams& params) { TfrmTransElemPriceBase::GatherParams(params); }

void krFrameworkTexts::TransElemPricePML()
{
  // Each %s is filled by position: low then high for the limits; bid, offer, last for the quotes.
  RegisterConsts({{"PriceLimitsText", "Limits %s .. %s"},
                  {"PriceQuotesText", "Bid %s  Offer %s  Last %s"},
                  {"PriceOfLimitOrder", "A limit order needs a price"},
                  {"PriceOffStep", "The price must be a multiple of %s"},
                  {"PriceBelowLimit", "The price is below the lower limit %s"},
                  {"PriceAboveLimit", "The price is above the upper limit %s"}});
}
