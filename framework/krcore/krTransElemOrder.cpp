/*
 * Implements the frames of an order dialog: coded choices, lifetime, quantity with quick buttons,
 * hidden lots, order value and a price checked against step and limits. Frames that depend on
 * another look it up with FindNearestFrame in InitializeControls and follow it through
 * FrameChanged; SecurityChanged brings a new security, kept as a row handle. DisplayParams and
 * GatherParams carry values from and to the parameters. The price limits come from a separate
 * request whose answer may arrive after the security has changed again, so each request is tied to
 * a ticket.
 */
#include "krTransElemOrder.h"

#include "krBaseTransaction.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krFrameworkTexts_p.h"
#include "krMarketTables.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "qwFixed.h"
#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cmath>

namespace {

// Money with two decimals in the locale's digit groups, from its decimal digits (no binary rounding on the way).
QString GroupedMoneyText(const TFixed& value)
{
  const QLocale locale;
  QString digits = value.RoundTo(2, frHalfUp).ToString();
  // The minus sign is taken off first: left in, "-123456" would be grouped as "-,123,456".
  const bool negative = digits.startsWith(QLatin1Char('-'));
  if (negative)
    digits.remove(0, 1);
  const qsizetype dot = digits.indexOf(QLatin1Char('.'));
  QString whole = dot < 0 ? digits : digits.left(dot);
  const QString cents = dot < 0 ? QStringLiteral("00") : digits.mid(dot + 1);
  // Separators go in from the right, so an insertion does not shift the places still to come:
  // "1234567" is cut at 4 and then at 1, giving "1,234,567" with a comma as separator.
  if (!(locale.numberOptions() & QLocale::OmitGroupSeparator))
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
      whole.insert(i, locale.groupSeparator());
  return (negative ? locale.negativeSign() : QString()) + whole + locale.decimalPoint() + cents;
}

// Price x lots x lot size counted in decimal; false when one is missing or the product leaves the fixed-point range.
bool ExactOrderValue(const TKelRowHandle& security, const TfrmTransElemPriceBase* priceFrame,
                     const TfrmTransElemQtyBase* qtyFrame, TFixed& value)
{
  value = TFixed();
  const TKelRecord sec = security.IsValid() ? security.Record() : TKelRecord();
  const TFixed lot = sec.IsValid() ? TSecuritiesTable::LotSize(sec) : TFixed();
  // No order value exists without both frames, a price, a positive quantity and a positive lot
  // size; with a zero quantity the value is unknown, not 0.
  if (!priceFrame || !qtyFrame || !priceFrame->HasValue() || qtyFrame->Value() <= 0 || lot.Sign() <= 0)
    return false;
  const double price = priceFrame->Value();
  if (!std::isfinite(price))
    return false;
  try {
    // The price as written (its shortest decimal), so that 12.6 x 3 lots is 37.8 and not its binary neighbour.
    value = TFixed::FromDouble(price) * TFixed(qtyFrame->Value()) * lot;
  } catch (const EFixedError&) {
    return false;
  }
  return true;
}

double Num(const TKelRecord& r, const QString& column)
{
  // 0.0 stands for an invalid row, a missing column and a null alike; Refusal relies on it to skip
  // the step check when MINSTEP is not there.
  if (!r.IsValid() || r.Table()->ColumnIndex(column) < 0 || r.IsNull(column))
    return 0.0;
  return r.Value(column).toDouble();
}

QString PriceText(const TKelRecord& sec, const QVariant& v)
{
  if (!v.isValid() || v.isNull())
    return QStringLiteral("-");
  // Without a DECIMALS value four decimals are shown: 12.5 becomes "12.5000".
  const int decimals = sec.IsValid() && sec.Table()->ColumnIndex(QStringLiteral("DECIMALS")) >= 0 &&
                               !sec.IsNull(QStringLiteral("DECIMALS"))
                           ? sec.Value(QStringLiteral("DECIMALS")).toInt()
                           : 4;
  return QString::number(v.toDouble(), 'f', decimals);
}

}  // namespace

// ---- TfrmTransElemChoice -----------------------------------------------------

TfrmTransElemChoice::TfrmTransElemChoice(QObject* owner) : TfrmBaseTransElem(owner)
{
  QHBoxLayout* l = FrameRow(this);
  fLabel = new QLabel(this);
  fLabel->setObjectName(QStringLiteral("lblCaption"));
  fCombo = new QComboBox(this);
  fCombo->setObjectName(QStringLiteral("cbChoice"));
  fLabel->setBuddy(fCombo);
  l->addWidget(fLabel);
  l->addWidget(fCombo, 1);
  // activated fires for the user's choice only, so SetCode, DisplayParams and SetChoices change
  // the code without notifying the other frames.
  connect(fCombo, qOverload<int>(&QComboBox::activated), this, [this](int) { NotifyChanged(fCombo); });
}

void TfrmTransElemChoice::SetCaption(const QString& caption) { fLabel->setText(caption); }

void TfrmTransElemChoice::SetChoices(const QList<QPair<QString, QString>>& choices)
{
  // The code chosen before the rebuild is looked up again at the end; if it is gone the first
  // entry is taken, and an empty list has no current index. Signals are blocked so that listeners
  // of the combo do not see the states between.
  const QString before = Code();
  const QSignalBlocker block(fCombo);
  fCombo->clear();
  const QString key =
      QStringLiteral("Choices.%1");  // a blank code is written "_": a key of blanks would be no key at all
  for (const auto& c : choices) {
    const QString code = c.first.trimmed().isEmpty() ? QStringLiteral("_") : c.first.trimmed();
    QString text = c.second;
    // Translations are sought from the frame's own class upwards, so a derived frame can word a
    // code differently and otherwise inherits its parent's wording. With none found the text
    // passed in stays. In a constructor metaObject() answers for the class whose constructor is
    // running, not for one derived from it.
    for (const QMetaObject* m = metaObject(); m && m != &TfrmBaseTransElem::staticMetaObject; m = m->superClass())
      if (const QString section = StripPrefix(QString::fromLatin1(m->className()));
          Translator().HasText(section, key.arg(code))) {
        text = Translator().Text(section, key.arg(code));
        break;
      }
    // The untrimmed code is stored as item data, so " " goes out as it was given although its text
    // was looked up under "_".
    fCombo->addItem(text, c.first);
  }
  const int i = fCombo->findData(before);
  fCombo->setCurrentIndex(i >= 0 ? i : (fCombo->count() ? 0 : -1));
}

QStringList TfrmTransElemChoice::Codes() const
{
  QStringList out;
  for (int i = 0; i < fCombo->count(); ++i)
    out << fCombo->itemData(i).toString();
  return out;
}

QString TfrmTransElemChoice::Code() const
{
  return fCombo->currentIndex() < 0 ? QString() : fCombo->currentData().toString();
}

bool TfrmTransElemChoice::SetCode(const QString& code)
{
  const int i = fCombo->findData(code);
  if (i < 0)
    return false;
  fCombo->setCurrentIndex(i);
  return true;
}

void TfrmTransElemChoice::DisplayParams(const TKelParams& params)
{
  // A code the frame does not offer leaves the choice as it was.
  if (params.Exists(ParamName()) && !params.Get(ParamName()).isNull())
    SetCode(params.AsString(ParamName()));
}

void TfrmTransElemChoice::GatherParams(TKelParams& params)
{
  // An empty list has no code to send; the parameter is then left as it is.
  if (fCombo->currentIndex() >= 0)
    params.Put(ParamName(), Code());
}

// ---- TfrmTransElemMktLimitVWAP -----------------------------------------------

TfrmTransElemMktLimitVWAP::TfrmTransElemMktLimitVWAP(QObject* owner) : TfrmTransElemChoice(owner)
{
  setObjectName(QStringLiteral("frmMktLimit"));
  SetParamName(QStringLiteral("MKTLIMIT"));
  SetCaption(QStringLiteral("Order type:"));
  SetChoices({{QStringLiteral("L"), QStringLiteral("Limit")}, {QStringLiteral("M"), QStringLiteral("Market")}});
}

void TfrmTransElemMktLimitVWAP::SecurityChanged(const TKelRecord&, qint64 orderMethods)
{
  // The list is built anew per security, so "W" disappears when the new order methods lack
  // omVwapOrders, and SetChoices then turns it into "L".
  QList<QPair<QString, QString>> c = {{QStringLiteral("L"), QStringLiteral("Limit")},
                                      {QStringLiteral("M"), QStringLiteral("Market")}};
  if (orderMethods & omVwapOrders)
    c.append({QStringLiteral("W"), QStringLiteral("Weighted average")});
  SetChoices(c);
}

bool TfrmTransElemMktLimitVWAP::IsMarket() const
{
  // The Follow method of the IMMCANCEL frame and the price frame's NeedsPrice and
  // UpdateEnabledState depend on this, so a new order type without a price has to be added here.
  const QString c = Code();
  return c == QLatin1String("M") || c == QLatin1String("W");
}

// ---- TfrmTransElemImmCancel --------------------------------------------------

TfrmTransElemImmCancel::TfrmTransElemImmCancel(QObject* owner) : TfrmTransElemChoice(owner)
{
  setObjectName(QStringLiteral("frmImmCancel"));
  SetParamName(QStringLiteral("IMMCANCEL"));
  SetCaption(QStringLiteral("Balance:"));
  SetChoices({{QStringLiteral(" "), QStringLiteral("Put in queue")},
              {QStringLiteral("W"), QStringLiteral("Withdraw")},
              {QStringLiteral("X"), QStringLiteral("Fill or kill")}});
}

void TfrmTransElemImmCancel::InitializeControls()
{
  fMktLimit = FindNearestFrame<TfrmTransElemMktLimitVWAP>();
  Follow();
}

void TfrmTransElemImmCancel::FrameChanged(TfrmBaseTransElem* frame, QWidget*)
{
  // The null test matters: without it a null frame would equal an fMktLimit that was not found.
  if (frame && frame == fMktLimit)
    Follow();
}

void TfrmTransElemImmCancel::Follow()
{
  // Without the option bit the choices set in the constructor stay.
  if (!(Options() & kFollowOrderType))
    return;
  QList<QPair<QString, QString>> c;
  // For a market order " " is left out, and a frame standing on it moves to "W", the first entry
  // left.
  if (!fMktLimit || !fMktLimit->IsMarket())
    c.append({QStringLiteral(" "), QStringLiteral("Put in queue")});
  c.append({QStringLiteral("W"), QStringLiteral("Withdraw")});
  c.append({QStringLiteral("X"), QStringLiteral("Fill or kill")});
  SetChoices(c);
}

// ---- TfrmTransElemSplitFlag --------------------------------------------------

TfrmTransElemSplitFlag::TfrmTransElemSplitFlag(QObject* owner) : TfrmTransElemChoice(owner)
{
  setObjectName(QStringLiteral("frmSplitFlag"));
  SetParamName(QStringLiteral("SPLITFLAG"));
  SetCaption(QStringLiteral("Execution:"));
  SetChoices(
      {{QStringLiteral("S"), QStringLiteral("One price")}, {QStringLiteral("N"), QStringLiteral("Several prices")}});
}

// ---- TfrmTransElemWaPrice ----------------------------------------------------

TfrmTransElemWaPrice::TfrmTransElemWaPrice(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmWaPrice"));
  SetParamName(QStringLiteral("PRICEYIELDENTERTYPE"));
  QHBoxLayout* l = FrameRow(this);
  fBox = new QCheckBox(QStringLiteral("At the weighted average price"), this);
  fBox->setObjectName(QStringLiteral("cbWaPrice"));
  fBox->setObjectName(QStringLiteral("cbWaPrice"));
  l->addWidget(fBox);
  // clicked, unlike toggled, stays silent when SetChecked or DisplayParams sets the box.
  connect(fBox, &QCheckBox::clicked, this, [this] { NotifyChanged(fBox); });
}

bool TfrmTransElemWaPrice::Checked() const { return fBox->isChecked(); }

void TfrmTransElemWaPrice::SetChecked(bool c) { fBox->setChecked(c); }

void TfrmTransElemWaPrice::DisplayParams(const TKelParams& params)
{
  // Any value other than "W" unticks the box; a missing parameter leaves it as it was.
  if (params.Exists(ParamName()))
    fBox->setChecked(params.AsString(ParamName()) == QLatin1String("W"));
}

// ---- TfrmTransElemLifeTime ---------------------------------------------------

TfrmTransElemLifeTime::TfrmTransElemLifeTime(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmLifeTime"));
  SetParamName(QStringLiteral("LIFETIME"));
  QHBoxLayout* l = FrameRow(this);
  auto* label = new QLabel(QStringLiteral("Lifetime, s:"), this);
  label->setObjectName(QStringLiteral("lblLifeTime"));
  fSpin = new TVexalNumberEdit(this);
  fSpin->setObjectName(QStringLiteral("edLifeTime"));
  fSpin->SetFormat(nefInteger);
  // The upper bound is one day, 86400 seconds, which also keeps the cast to int in Seconds()
  // within range.
  fSpin->SetRange(TFixed(0), TFixed(24 * 3600));
  fSpin->SetProblemShown(false);  // the frame's refusal line says why
  // Empty (or 0) the order lives until the session ends.
  fSpin->setPlaceholderText(QStringLiteral("until the session ends"));
  label->setBuddy(fSpin);
  l->addWidget(label);
  l->addWidget(fSpin, 1);
  connect(fSpin, &QLineEdit::textChanged, this, [this] {
    NotifyChanged(fSpin);
    ShowRefusal();
  });
}

int TfrmTransElemLifeTime::Seconds() const { return fSpin->Valid() ? int(fSpin->AsInteger()) : 0; }

void TfrmTransElemLifeTime::DisplayParams(const TKelParams& params)
{
  if (!params.Exists(ParamName()))
    return;
  const int seconds = params.Get(ParamName()).toInt();
  if (seconds > 0)
    fSpin->SetAsFixed(TFixed(seconds));
  else
    fSpin->clear();
}

void TfrmTransElemLifeTime::GatherParams(TKelParams& params)
{
  // Seconds() is also 0 for invalid text, so it is InputAccepted that keeps such text from being
  // taken for an empty field.
  if (Seconds() > 0)
    params.Put(ParamName(), Seconds());
}

bool TfrmTransElemLifeTime::InputAccepted() const { return fSpin->text().trimmed().isEmpty() || fSpin->Valid(); }

QString TfrmTransElemLifeTime::Refusal() const
{
  const QString problem = fSpin->Problem();
  return problem.isEmpty() ? QString() : FieldName(QStringLiteral("Lifetime, s:")) + QStringLiteral(": ") + problem;
}

// ---- TfrmTransElemQtyA -------------------------------------------------------

TfrmTransElemQtyA::TfrmTransElemQtyA(QObject* owner) : TfrmTransElemQtyBase(owner)
{
  // The cast is unchecked: the base constructor has to have installed a QHBoxLayout.
  auto* l = static_cast<QHBoxLayout*>(layout());
  fLot = new QLabel(this);
  fLot->setObjectName(QStringLiteral("lbLot"));
  l->addWidget(fLot);
  for (int i = 0; i < kQuickButtons; ++i) {
    auto* b = new QPushButton(this);
    b->setObjectName(QStringLiteral("btnQuick%1").arg(i));
    // With no focus policy and no auto-default, a click leaves the focus in the field being edited
    // and Enter does not press a quick button.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    fButtons[size_t(i)] = b;
    l->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, i] { Quick(i); });
  }
  UpdateButtons();
}

QString TfrmTransElemQtyA::LotText() const { return fLot->text(); }

double TfrmTransElemQtyA::LotSize() const
{
  const TKelRecord sec = Security();
  return sec.IsValid() ? TSecuritiesTable::LotSize(sec).ToDouble() : 0.0;
}

void TfrmTransElemQtyA::SecurityChanged(const TKelRecord& security, qint64)
{
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  UpdateButtons();
}

QString TfrmTransElemQtyA::DoGetAssetUnits(const TKelRecord& security)
{
  return security.IsValid() && security.Table()->ColumnIndex(QStringLiteral("FACEUNIT")) >= 0
             ? QStringLiteral(" ") + security.AsString(QStringLiteral("FACEUNIT"))
             : QString();
}

qint64 TfrmTransElemQtyA::DoGetButtonValue(const TKelRecord&, int index, bool, QString&, bool& wholeLots)
{
  // The values are lots as they stand, so the caption and the amount set by a click are the same
  // number here, and neither the security nor the flag matters.
  wholeLots = true;
  return kQuickLots[size_t(index)];
}

void TfrmTransElemQtyA::UpdateButtons()
{
  const TKelRecord sec = Security();
  const double lot = LotSize();
  // Fifteen significant digits keep large lots out of exponent form: at the default six, 1000000
  // would read 1e+06.
  fLot->setText(lot > 0 ? Format(TranslateConst(QStringLiteral("QtyLotText")),
                                 {QLocale().toString(lot, 'g', 15), DoGetAssetUnits(sec)})
                        : QString());
  for (int i = 0; i < kQuickButtons; ++i) {
    QString units;
    bool whole = true;
    const qint64 v = DoGetButtonValue(sec, i, false, units, whole);
    QPushButton* b = fButtons[size_t(i)];
    b->setText(QLocale().toString(v) + units);
    // A value of zero or less hides its button; without a security the remaining buttons stay
    // visible but cannot be pressed.
    b->setVisible(v > 0);
    b->setEnabled(sec.IsValid());
  }
}

bool TfrmTransElemQtyA::QuickButtonFor(const TKelRecord& security, int index, QString& caption, qint64& lots)
{
  if (index < 0 || index >= kQuickButtons || !security.IsValid())
    return false;
  QString units;
  bool whole = true;
  // DoGetButtonValue is asked twice: with false for the number on the caption, with true for the
  // lots a click enters. Both must be positive for the button to count.
  const qint64 shown = DoGetButtonValue(security, index, false, units, whole);
  lots = DoGetButtonValue(security, index, true, units, whole);
  caption = QLocale().toString(shown) + units;
  return shown > 0 && lots > 0;
}

void TfrmTransElemQtyA::Quick(int index)
{
  QString units;
  bool whole = true;
  const qint64 lots = DoGetButtonValue(Security(), index, true, units, whole);
  if (lots <= 0)
    return;
  SetValue(lots);
  // The notification names the pressed button as the control, so a listener can tell it from
  // typing.
  NotifyChanged(fButtons[size_t(index)]);
}

// ---- TfrmTransElemHidden -----------------------------------------------------

namespace {
TVexalNumberEdit* NewHiddenEdit()
{
  // Made without a parent, because it is an argument to the base constructor and the frame does
  // not exist yet.
  auto* e = new TVexalNumberEdit;
  e->SetFormat(nefInteger);
  e->SetMaxDigits(TfrmTransElemQtyBase::kQtyDigits);
  return e;
}
}  // namespace

TfrmTransElemHidden::TfrmTransElemHidden(QObject* owner) : TfrmTransElemEdit(owner, NewHiddenEdit())
{
  setObjectName(QStringLiteral("frmHidden"));
  SetParamName(QStringLiteral("HIDDEN"));
  SetCaption(QStringLiteral("Hidden lots:"));
  fBalance = new QLabel(this);
  fBalance->setObjectName(QStringLiteral("lbBalance"));
  layout()->addWidget(fBalance);
}

bool TfrmTransElemHidden::HasValue() const { return fNumber->Valid(); }

qint64 TfrmTransElemHidden::Value() const { return HasValue() ? fNumber->AsInteger() : 0; }

void TfrmTransElemHidden::UpdateOrderBalance(qint64 shownQty)
{
  // The total adds the hidden lots to the shown ones: 10 shown and 40 hidden read "Total: 50". An
  // invalid hidden entry counts as 0, and without a shown quantity the text is empty.
  fBalance->setText(shownQty > 0 ? QStringLiteral("Total: %1").arg(QLocale().toString(shownQty + Value())) : QString());
}

void TfrmTransElemHidden::UpdateOrderBalance(TKelParams& params)
{
  // Without a BALANCE the quantities stay untouched.
  const TKelParam* balance = params.Find(QStringLiteral("BALANCE"));
  if (!balance || VarIsClear(balance->Value()))
    return;
  // What is left of the order is split into a shown and a hidden part. BALANCE 100 with HIDDEN 30
  // gives QUANTITY 70 and keeps HIDDEN; BALANCE 20 with HIDDEN 30 gives QUANTITY 20 and HIDDEN 0.
  // When the two are equal the whole remainder is shown as well, since the shown part would
  // otherwise be 0.
  const qint64 left = balance->Value().toLongLong();
  const qint64 hidden = std::max<qint64>(0, params.Get(QStringLiteral("HIDDEN")).toLongLong());
  if (left > hidden) {
    params.Put(QStringLiteral("QUANTITY"), left - hidden, false);
  } else {
    params.Put(QStringLiteral("QUANTITY"), left, false);
    if (params.Exists(QStringLiteral("HIDDEN")))
      params.Put(QStringLiteral("HIDDEN"), 0, false);
  }
}

QString TfrmTransElemHidden::BalanceText() const { return fBalance->text(); }

void TfrmTransElemHidden::InitializeControls()
{
  fQty = FindNearestFrame<TfrmTransElemQtyBase>();
  UpdateOrderBalance(fQty ? fQty->Value() : 0);
}

void TfrmTransElemHidden::FrameChanged(TfrmBaseTransElem* frame, QWidget*)
{
  // The frame's own changes count too, since the total includes the hidden lots.
  if (frame == this || (frame && frame == fQty))
    UpdateOrderBalance(fQty ? fQty->Value() : 0);
}

void TfrmTransElemHidden::GatherParams(TKelParams& params)
{
  if (HasValue())
    params.Put(ParamName(), Value());
}

bool TfrmTransElemHidden::InputAccepted() const { return fEdit->text().trimmed().isEmpty() || HasValue(); }

QString TfrmTransElemHidden::Refusal() const
{
  if (InputAccepted())
    return QString();
  // A whole count past the field's range: the edit's reason; anything else is no count of lots at all.
  bool whole = false;
  const qint64 n = fEdit->text().trimmed().toLongLong(&whole);
  // So "abc", "1.5" and "-5" get the general text, and only a non-negative whole number gets
  // NumberRefusal().
  return whole && n >= 0 ? NumberRefusal() : Format(TranslateConst(QStringLiteral("InputWholeNotNegative")), {Field()});
}

// ---- TfrmTransElemValue ------------------------------------------------------

TfrmTransElemValue::TfrmTransElemValue(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmValue"));
  QHBoxLayout* l = FrameRow(this);
  fLabel = new QLabel(QStringLiteral("Value:"), this);
  fLabel->setObjectName(QStringLiteral("lblValue"));
  fValue = new QLabel(QStringLiteral("-"), this);
  fValue->setObjectName(QStringLiteral("lbValue"));
  l->addWidget(fLabel);
  l->addWidget(fValue, 1);
}

QString TfrmTransElemValue::Text() const { return fValue->text(); }

bool TfrmTransElemValue::Value(double& value) const
{
  TFixed v;
  const bool known = ExactOrderValue(fSecurity, fPrice, fQty, v);
  // Only the finished product becomes a double; Recalculate formats the fixed-point one directly.
  value = known ? v.ToDouble() : 0;
  return known;
}

void TfrmTransElemValue::InitializeControls()
{
  fPrice = FindNearestFrame<TfrmTransElemPriceBase>();
  fQty = FindNearestFrame<TfrmTransElemQtyBase>();
}

void TfrmTransElemValue::SecurityChanged(const TKelRecord& security, qint64)
{
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  Recalculate();
}

// Every change recalculates, whichever frame it came from; until InitializeControls has found
// price and quantity the text stays "-".
void TfrmTransElemValue::FrameChanged(TfrmBaseTransElem*, QWidget*) { Recalculate(); }

void TfrmTransElemValue::Recalculate()
{
  TFixed v;
  fValue->setText(ExactOrderValue(fSecurity, fPrice, fQty, v) ? GroupedMoneyText(v) : QStringLiteral("-"));
}

// ---- TPriceMoveLimit ---------------------------------------------------------

const QString TPriceMoveLimit::kTable = QStringLiteral("PRICEMOVELIMIT");

TPriceMoveLimit::TPriceMoveLimit(QObject* parent) : QObject(parent) {}

bool TPriceMoveLimit::Available(TDovrManager* manager)
{
  return manager && manager->Client()->FindTable(kTable) != nullptr;
}

void TPriceMoveLimit::Clear()
{
  ++fTicket;  // an answer still on its way is for a question nobody asks any more
  fKnown = false;
  fLow = fHigh = QVariant();
}

bool TPriceMoveLimit::Query(TDovrManager* manager, const QString& board, const QString& code, const QString& settleCode,
                            std::function<void()> onLoaded)
{
  // Clearing comes before the checks, so even a question that cannot be asked discards the old
  // limits and outdates an answer still under way.
  Clear();
  if (!Available(manager) || board.isEmpty() || code.isEmpty())
    return false;
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), board);
  p.Put(QStringLiteral("SECCODE"), code);
  if (!settleCode.isEmpty())
    p.Put(QStringLiteral("SETTLECODE"), settleCode);
  fSettleCode = settleCode;
  // The ticket is read after Clear has raised it. If one security was asked under 5 and the next
  // makes it 6, the first answer finds 5 against 6 and is dropped; the guarded pointer covers an
  // object destroyed in the meantime.
  const quint64 ticket = fTicket;
  QPointer<TPriceMoveLimit> self(this);
  manager->LoadTableAndRefresh(kTable, p, [self, ticket, board, code, onLoaded](QObject*, TVexalJob* job) {
    if (!self || ticket != self->fTicket)
      return;
    // onLoaded runs after a failed load as well; the limits then still count as unknown.
    self->Loaded(job, ticket, board, code);
    if (onLoaded)
      onLoaded();
  });
  return true;
}

void TPriceMoveLimit::Loaded(TVexalJob* job, quint64, const QString& board, const QString& code)
{
  if (!job || !job->Success())
    return;
  TDovrManager* m = TDovrManager::Instance();
  TKelTable* t = m ? m->GetTable(kTable) : nullptr;
  if (!t || t->ColumnIndex(QStringLiteral("LOWLIMIT")) < 0 || t->ColumnIndex(QStringLiteral("HIGHLIMIT")) < 0)
    return;
  // Rows of other settle codes (earlier questions) are no answer to this one.
  const bool bySettle = !fSettleCode.isEmpty() && t->ColumnIndex(QStringLiteral("SETTLECODE")) >= 0;
  // fSettleCode can be read from the member, as a matching ticket means that no other Query has
  // changed it. If several rows match, the last one visited wins.
  t->ForEachRow([&](const TKelRecord& r) {
    if (r.AsString(QStringLiteral("SECBOARD")) == board && r.AsString(QStringLiteral("SECCODE")) == code &&
        (!bySettle || r.AsString(QStringLiteral("SETTLECODE")) == fSettleCode)) {
      fKnown = true;
      // A null limit becomes an invalid QVariant, which leaves that side unchecked in Refusal
      // though the limits count as known.
      fLow = r.IsNull(QStringLiteral("LOWLIMIT")) ? QVariant() : r.Value(QStringLiteral("LOWLIMIT"));
      fHigh = r.IsNull(QStringLiteral("HIGHLIMIT")) ? QVariant() : r.Value(QStringLiteral("HIGHLIMIT"));
    }
  });
}

// ---- TfrmTransElemPricePML ---------------------------------------------------

TfrmTransElemPricePML::TfrmTransElemPricePML(QObject* owner) : TfrmTransElemPriceBase(owner)
{
  fLimits = new TPriceMoveLimit(this);
  auto* l = static_cast<QHBoxLayout*>(layout());
  fQuotes = new QLabel(this);
  fQuotes->setObjectName(QStringLiteral("lbQuotes"));
  fLimitsLabel = new QLabel(this);
  fLimitsLabel->setObjectName(QStringLiteral("lbLimits"));
  l->addWidget(fQuotes);
  l->addWidget(fLimitsLabel);
}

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
  if (!security.IsValid()) {
    fQuotes->clear();
    // Clearing also outdates a running request, so its answer cannot bring limits back for a
    // security no longer chosen.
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
  QPointer<TfrmTransElemPricePML> self(this);
  fLimits->Query(d ? d->DovrManager() : nullptr, security.AsString(QStringLiteral("SECBOARD")),
                 security.AsString(QStringLiteral("SECCODE")), settle, [self] {
                   if (self) {
                     self->ShowLimits();
                     self->ShowRefusal();
                   }
                 });
  // Query has wiped the old limits, so until its answer is in, the label is empty and the price is
  // judged without them; the callback then runs both calls again.
  ShowLimits();
  ShowRefusal();
}

void TfrmTransElemPricePML::FrameChanged(TfrmBaseTransElem*, QWidget*) { ShowRefusal(); }

void TfrmTransElemPricePML::ShowLimits()
{
  const TKelRecord sec = fSecurity.IsValid() ? fSecurity.Record() : TKelRecord();
  fLimitsLabel->setText(fLimits->Known() ? Format(TranslateConst(QStringLiteral("PriceLimitsText")),
                                                  {PriceText(sec, fLimits->Low()), PriceText(sec, fLimits->High())})
                                         : QString());
}

bool TfrmTransElemPricePML::NeedsPrice() const
{
  // Without an order type frame no price is demanded, and a market order, a disabled field or
  // vmDisabled lifts the demand as well.
  return fMktLimit && !fMktLimit->IsMarket() && isEnabled() && ValueMode() != vmDisabled;
}

QString TfrmTransElemPricePML::Refusal() const
{
  if (!isEnabled() || ValueMode() == vmDisabled)
    return QString();
  if (!HasValue()) {
    // An empty field draws a complaint only once fPriceAsked is set, which Validate does; before
    // that the frame stays silent about it.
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
    // With step 0.0025, 91.0025 gives 36401 steps and multiplies back to exactly itself; 91.003
    // rounds to 36401 steps as well, comes back as 91.0025 and is refused.
    const TFixed s = TFixed::FromDouble(step);
    if (TFixed::FromDouble(std::round(price / step)) * s != p)
      return Format(TranslateConst(QStringLiteral("PriceOffStep")), {PriceText(sec, step)});
  }
  // The limits themselves are allowed: with 90 and 110, a price of 110 passes and 110.01 does not.
  if (fLimits->Known()) {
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
    // Set before ShowRefusal, so that Refusal() has a text to give for the empty field.
    fPriceAsked = true;
    ShowRefusal();
    return false;
  }
  return TfrmTransElemPriceBase::Validate(params);
}

bool TfrmTransElemPricePML::InputAccepted() const
{
  // Tested first so that text left in a field disabled by a market order does not hold the order
  // back.
  if (!isEnabled())
    return true;
  return TfrmTransElemPriceBase::InputAccepted() && Refusal().isEmpty();
}

void TfrmTransElemPricePML::UpdateEnabledState()
{
  // The base decides first and the step below only takes the permission away; the other way round
  // the base's decision would come last.
  TfrmTransElemPriceBase::UpdateEnabledState();
  // A market or weighted-average order has no price of its own.
  if (fMktLimit && fMktLimit->IsMarket())
    setEnabled(false);
}

void TfrmTransElemPricePML::GatherParams(TKelParams& params) { TfrmTransElemPriceBase::GatherParams(params); }

void krFrameworkTexts::TransElemOrder()
{
  // The keys must match those given to TranslateConst, and Format fills each %s in turn, so a text
  // has to keep their number and order: bid, offer, last in PriceQuotesText.
  RegisterConsts({{"QtyLotText", "Lot: %s%s"},
                  {"PriceLimitsText", "Limits %s .. %s"},
                  {"PriceQuotesText", "Bid %s  Offer %s  Last %s"},
                  {"InputWholeNotNegative", "%s: a whole number, zero or more"},
                  {"PriceOfLimitOrder", "A limit order needs a price"},
                  {"PriceOffStep", "The price must be a multiple of %s"},
                  {"PriceBelowLimit", "The price is below the lower limit %s"},
                  {"PriceAboveLimit", "The price is above the upper limit %s"}});
}
