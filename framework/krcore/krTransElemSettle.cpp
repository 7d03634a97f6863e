/*
 * Finds the settlement date of a security for a settle code and shows it in dialog frames.
 * TSettleCodeService looks in the per-security table, the security's own row and the market-wide
 * table, and can start a live load that calls observers back when it ends. The frames keep a
 * handle to the current security, set by SecurityChanged, and redraw from it; the settle info
 * frame also follows the nearest settle code frame. The waiting questions and the loaded keys are
 * static and shared by all callers with no lock, so service calls must stay on one thread.
 */
#include "krTransElemSettle.h"
#include "krQorConsts.h"

#include "krBaseTransaction.h"
#include "krBuySellDialog.h"
#include "krDovrManager.h"
#include "krFrameworkTexts_p.h"
#include "krTableLoads.h"
#include "krTransElemSec.h"
#include "krTranslateConst.h"
#include "qwFixed.h"
#include "qwNumberEdit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QSet>

namespace {

bool Has(const TKelRecord& r, const QString& c) { return r.IsValid() && r.Table()->ColumnIndex(c) >= 0; }

// A missing column or an invalid row gives a null date, which callers test with isValid() to go on
// to the next source.
QDate DateOf(const TKelRecord& r, const QString& c) { return Has(r, c) ? r.Value(c).toDate() : QDate(); }

TDovrManager* ManagerOf(const TfrmBaseTransElem* f)
{
  TdlgBaseTransaction* d = f->Dialog();
  return d ? d->DovrManager() : nullptr;
}

}  // namespace

// ---- TSettleCodeService ------------------------------------------------------

const QString TSettleCodeService::kSecTable = QStringLiteral("SEC_SETTLECODE");
const QString TSettleCodeService::kMarketTable = QStringLiteral("SETTLECODES");

// The test is for the table, not for its rows: an empty per-security table is still preferred to
// the market table.
TKelTable* TSettleCodeService::CodeTable(TDovrManager* manager)
{
  if (!manager)
    return nullptr;
  if (TKelTable* t = manager->GetTable(kSecTable))
    return t;
  return manager->GetTable(kMarketTable);
}

// Without a connection nothing is marked as asked, so a later call can still start the load.
void TSettleCodeService::PrepareSettleCodes(TDovrManager* manager, const QString& board, const QString& code)
{
  if (!manager || !manager->IsConnected())
    return;
  if (!manager->Client()->FindTable(kSecTable)) {
    EnsureLoaded(manager, {kMarketTable});
    return;
  }
  // Asked once per security and session: the load is live and keeps the codes current.
  static QHash<TDovrManager*, QSet<QString>> asked;
  // Runs before asked[manager] below creates the entry, so the handler is connected once per
  // manager. Dropping the entry keeps a new manager at the same address from inheriting old keys.
  if (!asked.contains(manager))
    QObject::connect(manager, &QObject::destroyed, [manager] { asked.remove(manager); });
  QSet<QString>& mine = asked[manager];
  const QString key = board + QLatin1Char('|') + code;
  // A known key is not enough: once no live load of the table is left, nothing keeps the codes
  // current and the security is asked for again.
  if (mine.contains(key) && !manager->Client()->LiveLoads(kSecTable).isEmpty())
    return;
  mine.insert(key);
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), board);
  p.Put(QStringLiteral("SECCODE"), code);
  manager->LoadTable(kSecTable, p, true);
}

namespace {
// Questions waiting for a security's codes: (manager, board|code) -> observers.
struct TWaitingCodes
{
  // Turns null when the manager is destroyed. The load callback holds a QPointer too, so the two
  // still compare equal then and the entry can be removed.
  QPointer<TDovrManager> Manager;
  QString Key;
  QList<ISettleCodesObserver*> Observers;
};
QList<TWaitingCodes>& Waiting()
{
  static QList<TWaitingCodes> w;
  return w;
}
// Securities whose codes came in (manager -> board|code); good while the live loads last.
QHash<const TDovrManager*, QSet<QString>>& LoadedCodes()
{
  static QHash<const TDovrManager*, QSet<QString>> l;
  return l;
}
}  // namespace

// The lists hold raw pointers, so an observer has to be forgotten before it is destroyed. The
// question itself stays, and later askers can still join its load.
void TSettleCodeService::ForgetObserver(ISettleCodesObserver* observer)
{
  for (TWaitingCodes& w : Waiting())
    w.Observers.removeAll(observer);
}

// Returns true when the date is final and false while a load is awaited; either way date holds the
// best answer known now, possibly null. After false the observer gets SettleCodesLoaded, which
// carries the security and the success but no date, so it has to ask again.
bool TSettleCodeService::GetSettleDate(TDovrManager* manager, const QString& board, const QString& code,
                                       const QString& settleCode, const QVariant&, QDate& date, const TKelParams*,
                                       ISettleCodesObserver* observer)
{
  date = QDate();
  if (!manager)
    return true;
  const TKelRecord security = [&] {
    TKelTable* secs = manager->GetTable(QStringLiteral("SECURITIES"));
    return secs ? secs->FindKey({board, code}) : TKelRecord();
  }();
  const QString key = board + QLatin1Char('|') + code;
  QList<TWaitingCodes>& waiting = Waiting();
  // A second question about the same security joins the running load instead of starting another.
  // Two observers asking for board A and code X both wait under the key "A|X", each entered once
  // and so told once.
  for (TWaitingCodes& w : waiting)
    if (w.Manager == manager && w.Key == key) {
      if (observer && !w.Observers.contains(observer))
        w.Observers << observer;
      date = SettleDate(manager, security, settleCode);
      return false;
    }
  // No per-security table, or its codes are in (a live load keeps them current): answer now.
  const bool live = manager->IsConnected() && !manager->Client()->LiveLoads(kSecTable).isEmpty();
  // With no live load the codes may be out of date, so all keys of this manager are dropped and
  // each security has to be loaded again.
  if (!live)
    LoadedCodes().remove(manager);
  if (!manager->IsConnected() || !manager->Client()->FindTable(kSecTable) || !manager->GetTable(kSecTable) ||
      (live && LoadedCodes().value(manager).contains(key))) {
    date = SettleDate(manager, security, settleCode);
    return true;
  }
  // Entered before LoadTable is called, so the callback finds the entry even if the load ends
  // inside that call.
  waiting.append({manager, key, observer ? QList<ISettleCodesObserver*>{observer} : QList<ISettleCodesObserver*>{}});
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), board);
  p.Put(QStringLiteral("SECCODE"), code);
  QPointer<TDovrManager> m(manager);
  manager->LoadTable(kSecTable, p, true, [m, key](QObject*, TVexalJob* job) {
    QList<ISettleCodesObserver*> told;
    QList<TWaitingCodes>& all = Waiting();
    for (int i = 0; i < all.size(); ++i)
      if (all[i].Manager == m && all[i].Key == key) {
        // The observers are copied and the entry removed before anyone is told, so an observer
        // that asks again from its callback does not join a finished load.
        told = all[i].Observers;
        all.removeAt(i);
        break;
      }
    // The raw pointer is captured because a QPointer is already null when destroyed is emitted and
    // would not find the entry.
    if (m && !LoadedCodes().contains(m))
      QObject::connect(m, &QObject::destroyed, [raw = m.data()] { LoadedCodes().remove(raw); });
    // A failed load is not recorded, so the next question loads again.
    if (m && job && job->Success())
      LoadedCodes()[m].insert(key);
    TKelParams params;
    const QStringList parts = key.split(QLatin1Char('|'));
    params.Put(QStringLiteral("SECBOARD"), parts.value(0));
    params.Put(QStringLiteral("SECCODE"), parts.value(1));
    // Observers hear of a failure too; otherwise they would wait for an answer that never comes.
    for (ISettleCodesObserver* o : told)
      o->SettleCodesLoaded(job && job->Success(), params);
  });
  date = SettleDate(manager, security, settleCode);
  return false;
}

// Goes from the most exact source to the most general. Say the security's own code is T1 and T2 is
// asked: a T2 row of this security wins; without one the security's own dates are passed over, as
// they belong to T1, and the market row T2 gives the date. If that fails too, the date is null.
QDate TSettleCodeService::SettleDate(TDovrManager* manager, const TKelRecord& security, const QString& code)
{
  if (!security.IsValid())
    return QDate();
  const QString own = Has(security, kSettleCode) ? security.AsString(kSettleCode) : QString();
  const QString wanted = code.isEmpty() ? own : code;
  if (TKelTable* t = manager ? manager->GetTable(kSecTable) : nullptr) {
    QDate found;
    // The walk does not stop at a hit; the test of found keeps the first valid date. A matching
    // row without a date leaves the search open for a later one.
    t->ForEachRow([&](const TKelRecord& r) {
      if (!found.isValid() && r.AsString(QStringLiteral("SECBOARD")) == security.AsString(QStringLiteral("SECBOARD")) &&
          r.AsString(QStringLiteral("SECCODE")) == security.AsString(QStringLiteral("SECCODE")) &&
          r.AsString(kSettleCode) == wanted)
        found = DateOf(r, QStringLiteral("SETTLEDATE"));
    });
    if (found.isValid())
      return found;
  }
  // An empty code was replaced by the security's own above, so it comes here when the table had no
  // date.
  if (wanted == own) {
    const QDate d = DateOf(security, QStringLiteral("SETTLEDATE"));
    return d.isValid() ? d : DateOf(security, QStringLiteral("SETTLEDATE1"));
  }
  // FindKey gets one value here, so the lookup is made only where the table's key is a single
  // column.
  if (TKelTable* t = manager ? manager->GetTable(kMarketTable) : nullptr)
    if (t->KeyColumns().size() == 1)
      return DateOf(t->FindKey({wanted}), QStringLiteral("SETTLEDATE1"));
  return QDate();
}

// ---- TfrmTransElemSettleCode -------------------------------------------------

TfrmTransElemSettleCode::TfrmTransElemSettleCode(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmSettleCode"));
  SetParamName(kSettleCode);
  QHBoxLayout* l = FrameRow(this);
  auto* caption = new QLabel(QStringLiteral("Settle code:"), this);
  caption->setObjectName(QStringLiteral("lblSettleCode"));
  fCombo = new TKelLookupCombo(this);
  fCombo->setObjectName(QStringLiteral("lcSettleCode"));
  fCombo->SetKeyField(kSettleCode);
  fCombo->SetListFields(QStringLiteral("SETTLECODE;SETTLEDATE;SETTLEDATE1;DESCRIPTION"));
  caption->setBuddy(fCombo);
  l->addWidget(caption);
  l->addWidget(fCombo, 1);
  connect(fCombo, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fCombo); });
}

// Market rows belong to no security and all pass. Per-security rows pass only for the current
// security, so the list is empty until one is set.
bool TfrmTransElemSettleCode::Accepts(const TKelRecord& row) const
{
  if (row.Table()->Name().compare(TSettleCodeService::kSecTable, Qt::CaseInsensitive) != 0)
    return true;
  const TKelRecord sec = fSecurity.IsValid() ? fSecurity.Record() : TKelRecord();
  return sec.IsValid() && row.AsString(QStringLiteral("SECBOARD")) == sec.AsString(QStringLiteral("SECBOARD")) &&
         row.AsString(QStringLiteral("SECCODE")) == sec.AsString(QStringLiteral("SECCODE"));
}

// The market table is requested before CodeTable looks for it. With no table at all the combo gets
// no list source, which SecurityChanged allows for.
void TfrmTransElemSettleCode::InitializeControls()
{
  TDovrManager* m = ManagerOf(this);
  if (m && !m->Client()->FindTable(TSettleCodeService::kSecTable))
    EnsureLoaded(m, {TSettleCodeService::kMarketTable});
  if (TKelTable* t = TSettleCodeService::CodeTable(m))
    fCombo->SetListSource(new TKelView(t, kSettleCode, [this](const TKelRecord& r) { return Accepts(r); }), true);
}

// The view's filter captures this frame, so the view must not go on being used after the frame is
// gone.
void TfrmTransElemSettleCode::FinalizeControls() { FreeKelLookup(fCombo); }

QDate TfrmTransElemSettleCode::SettleDate() const
{
  const TKelRecord sec = fSecurity.IsValid() ? fSecurity.Record() : TKelRecord();
  return TSettleCodeService::SettleDate(ManagerOf(this), sec, SettleCode());
}

// The handle is stored before Refresh because Accepts reads it to filter the rows. A choice that
// is still in the list for the new security is kept.
void TfrmTransElemSettleCode::SecurityChanged(const TKelRecord& security, qint64)
{
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  if (security.IsValid())
    TSettleCodeService::PrepareSettleCodes(ManagerOf(this), security.AsString(QStringLiteral("SECBOARD")),
                                           security.AsString(QStringLiteral("SECCODE")));
  if (fCombo->ListSource())
    fCombo->ListSource()->Refresh();
  // The asked code first, else the security's own.
  if (!fCombo->HasCurrent()) {
    const QString own = Has(security, kSettleCode) ? security.AsString(kSettleCode) : QString();
    fCombo->SetKeyValue(fAsked.isEmpty() ? own : fAsked);
  }
}

// The code is remembered as well as set, since its row may not be in the list yet; SecurityChanged
// tries it again.
void TfrmTransElemSettleCode::DisplayParams(const TKelParams& params)
{
  if (params.Exists(ParamName())) {
    fAsked = params.AsString(ParamName());
    fCombo->SetKeyValue(fAsked);
  }
}

void TfrmTransElemSettleCode::GatherParams(TKelParams& params)
{
  if (!SettleCode().isEmpty())
    params.Put(ParamName(), SettleCode());
}

bool TfrmTransElemSettleCode::InputAccepted() const { return ValueMode() == vmDisabled || fCombo->HasCurrent(); }

// ---- TfrmTransElemSettleInfo -------------------------------------------------

TfrmTransElemSettleInfo::TfrmTransElemSettleInfo(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmSettleInfo"));
  QHBoxLayout* l = FrameRow(this);
  fText = new QLabel(this);
  fText->setObjectName(QStringLiteral("lbSettleInfo"));
  l->addWidget(fText, 1);
}

QString TfrmTransElemSettleInfo::Text() const { return fText->text(); }

void TfrmTransElemSettleInfo::SetReplaceSettleCodeWithSecurityName(bool r)
{
  fReplace = r;
  Show();
}

void TfrmTransElemSettleInfo::InitializeControls() { fSettle = FindNearestFrame<TfrmTransElemSettleCode>(); }

void TfrmTransElemSettleInfo::SecurityChanged(const TKelRecord& security, qint64)
{
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  Show();
}

// The null test matters: with no settle code frame found, fSettle is null and a null frame would
// compare equal to it.
void TfrmTransElemSettleInfo::FrameChanged(TfrmBaseTransElem* frame, QWidget*)
{
  if (frame && frame == fSettle)
    Show();
}

void TfrmTransElemSettleInfo::Show()
{
  const TKelRecord sec = fSecurity.IsValid() ? fSecurity.Record() : TKelRecord();
  if (!sec.IsValid()) {
    fText->clear();
    return;
  }
  // The code chosen in the settle frame wins; the security's own is used when there is no such
  // frame or nothing is chosen.
  const QString code = fSettle && !fSettle->SettleCode().isEmpty()
                           ? fSettle->SettleCode()
                           : (Has(sec, kSettleCode) ? sec.AsString(kSettleCode) : QString());
  const QString name =
      fReplace && Has(sec, QStringLiteral("SHORTNAME")) ? sec.AsString(QStringLiteral("SHORTNAME")) : code;
  // Looked up by code even when the short name is displayed. Code T1 with 5 March 2024 gives
  // "Settlement: T1, 05.03.2024" in the registered text.
  const QDate date = TSettleCodeService::SettleDate(ManagerOf(this), sec, code);
  QString text = Format(TranslateConst(QStringLiteral("SettleInfoText")), {name});
  if (date.isValid())
    text += QStringLiteral(", ") + date.toString(QStringLiteral("dd.MM.yyyy"));
  const QDate fixing = DateOf(sec, QStringLiteral("FIXINGDATE"));
  if (fixing.isValid())
    text += Format(TranslateConst(QStringLiteral("SettleInfoFixing")), {fixing.toString(QStringLiteral("dd.MM.yyyy"))});
  fText->setText(text);
}

// ---- TfrmTransElemSwapYield --------------------------------------------------

TfrmTransElemSwapYield::TfrmTransElemSwapYield(QObject* owner) : TfrmTransElemPriceBase(owner)
{
  setObjectName(QStringLiteral("frmYield"));
  SetParamName(QStringLiteral("YIELD"));
  SetCaption(QStringLiteral("Yield, %:"));
  SetValueMode(vmSigned);
}

// ---- TfrmTransElemPositionSWAP -----------------------------------------------

TfrmTransElemPositionSWAP::TfrmTransElemPositionSWAP(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmPositionSWAP"));
  SetParamName(QStringLiteral("BASEPRICE"));
  QHBoxLayout* l = FrameRow(this);
  fLegs = new QLabel(this);
  fLegs->setObjectName(QStringLiteral("lbLegs"));
  fCustom = new QCheckBox(QStringLiteral("Custom base price:"), this);
  fCustom->setObjectName(QStringLiteral("cbCustomBasePrice"));
  fCustom->setObjectName(QStringLiteral("cbCustomBasePrice"));
  fBase = new TVexalNumberEdit(this);
  fBase->SetFormat(nefGeneral);
  fBase->SetMaxDigits(TfrmTransElemPriceBase::kPriceDigits);
  fBase->SetProblemShown(false);  // the frame's refusal line says why
  fBase->setObjectName(QStringLiteral("edBasePrice"));
  fBase->setEnabled(false);
  fCustom->setVisible(false);
  l->addWidget(fLegs, 1);
  l->addWidget(fCustom);
  l->addWidget(fBase);
  // The clicked signal comes only from the user, not from setChecked, so code that ticks the box
  // has to set the edit's enabled state itself, as DisplayParams and SetBasePriceEditable do.
  connect(fCustom, &QCheckBox::clicked, this, [this] {
    fBase->setEnabled(fCustom->isChecked());
    NotifyChanged(fCustom);
  });
  // textEdited is not emitted by setText, so filling in the security's base price does not count
  // as a change by the user.
  connect(fBase, &QLineEdit::textEdited, this, [this] { NotifyChanged(fBase); });
}

QString TfrmTransElemPositionSWAP::LegsText() const { return fLegs->text(); }

// Taking the permission away also clears the tick, so giving it back later starts without a custom
// price.
void TfrmTransElemPositionSWAP::SetBasePriceEditable(bool editable)
{
  fBasePriceEditable = editable;
  fCustom->setVisible(editable);
  if (!editable)
    fCustom->setChecked(false);
  fBase->setEnabled(editable && fCustom->isChecked());
}

bool TfrmTransElemPositionSWAP::HasCustomBasePrice() const
{
  return fBasePriceEditable && fCustom->isChecked() && fBase->Valid();
}

// Zero also stands for an invalid entry, so check HasCustomBasePrice first, as GatherParams does.
double TfrmTransElemPositionSWAP::BasePrice() const { return fBase->Valid() ? fBase->AsFixed().ToDouble() : 0.0; }

// Gives a reason only where the price would be used: a bad text in the edit is no problem while
// the box is not ticked.
QString TfrmTransElemPositionSWAP::Refusal() const
{
  if (!fBasePriceEditable || !fCustom->isChecked())
    return QString();
  const QString problem = fBase->Problem();
  return problem.isEmpty() ? QString() : FieldName(fCustom->text()) + QStringLiteral(": ") + problem;
}

void TfrmTransElemPositionSWAP::ShowLegs()
{
  const TKelRecord sec = fSecurity.IsValid() ? fSecurity.Record() : TKelRecord();
  if (!sec.IsValid()) {
    fLegs->clear();
    return;
  }
  // A swap bought buys the far leg and sells the near one.
  const bool buy = fSide == QLatin1String("B");
  const QDate near = DateOf(sec, QStringLiteral("SETTLEDATE1")), far = DateOf(sec, QStringLiteral("SETTLEDATE2"));
  // Both texts take the near date first. With legs on 5 and 12 March, a buy reads "Sell 05.03, buy
  // 12.03" and a sale "Buy 05.03, sell 12.03". A side other than "B", even an empty one, reads as
  // a sale.
  fLegs->setText(Format(TranslateConst(buy ? QStringLiteral("SwapLegsBought") : QStringLiteral("SwapLegsSold")),
                        {near.toString(QStringLiteral("dd.MM")), far.toString(QStringLiteral("dd.MM"))}));
}

void TfrmTransElemPositionSWAP::SecurityChanged(const TKelRecord& security, qint64)
{
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  // A ticked box means the price is the user's own, so a change of security does not overwrite it.
  if (!fCustom->isChecked() && Has(security, QStringLiteral("BASEPRICE")))
    fBase->setText(security.AsString(QStringLiteral("BASEPRICE")));
  ShowLegs();
}

void TfrmTransElemPositionSWAP::BuySellChanged(const QString& side)
{
  fSide = side;
  ShowLegs();
}

// SetBasePriceEditable(true) has to come before this call, or the parameter is ignored.
void TfrmTransElemPositionSWAP::DisplayParams(const TKelParams& params)
{
  // A base price of its own is taken only where the user could have typed one.
  if (fBasePriceEditable && params.Exists(ParamName()) && !params.Get(ParamName()).isNull()) {
    fCustom->setChecked(true);
    fBase->setEnabled(true);
    fBase->setText(params.AsString(ParamName()));
  }
}

// The security's base price shown in the edit is not sent; the parameter is put only for a valid
// custom price.
void TfrmTransElemPositionSWAP::GatherParams(TKelParams& params)
{
  if (HasCustomBasePrice())
    params.Put(ParamName(), BasePrice());
}

bool TfrmTransElemPositionSWAP::InputAccepted() const
{
  return !fBasePriceEditable || !fCustom->isChecked() || HasCustomBasePrice();
}

// Show and ShowLegs look these names up through TranslateConst. The placeholders are filled in
// order, so a changed leg text must still name the near date first.
void krFrameworkTexts::TransElemSettle()
{
  RegisterConsts({{"SettleInfoText", "Settlement: %s"},
                  {"SettleInfoFixing", "; fixing %s"},
                  {"SwapLegsBought", "Sell %s, buy %s"},
                  {"SwapLegsSold", "Buy %s, sell %s"}});
}
