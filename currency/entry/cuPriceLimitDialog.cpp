/*
 * Shows the lower and upper price limits of one security and asks for them again when the user
 * picks another settle code. Prepare builds the dialog, fills the code list and sends the first
 * question; Display adds the modal run and the freeing. Replies come back through a callback that
 * carries the code it was asked for. OnPriceLimitsLoaded compares that code with the one wanted
 * now, so a late reply can't overwrite the limits of a newer choice.
 */
#include "cuPriceLimitDialog.h"
#include "krQorConsts.h"

#include "krDialogService.h"
#include "krDovrManager.h"
#include "krQorClient.h"
#include "krSettleCodeService.h"
#include "krTableLoads.h"
#include "krTransElemPricePMLFrame.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {
}  // namespace

TdlgPriceLimit::TdlgPriceLimit(QObject* owner) : TdlgBase(owner)
{
  setObjectName(QStringLiteral("dlgPriceLimit"));
  setWindowTitle(QStringLiteral("Price Limits"));
  SetHelpContext(20250);
  auto* main = new QVBoxLayout(this);
  auto* box = new QGroupBox(QStringLiteral(" Limits "), this);
  box->setObjectName(QStringLiteral("gbLimits"));
  auto* form = new QFormLayout(box);
  auto edit = [box](const char* name) {
    auto* e = new QLineEdit(box);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
  };
  edSecBoard = edit("edSecBoard");
  edSecCode = edit("edSecCode");
  edLimitLo = edit("edLimitLo");
  edLimitLo->setText(QStringLiteral("not defined"));
  edLimitHi = edit("edLimitHi");
  lcSettleCode = new TKelLookupCombo(box);
  lcSettleCode->setObjectName(QStringLiteral("lcSettleCode"));
  lcSettleCode->SetKeyField(kSettleCode);
  form->addRow(QStringLiteral("Board:"), edSecBoard);
  form->addRow(QStringLiteral("Security:"), edSecCode);
  form->addRow(QStringLiteral("Settle Code:"), lcSettleCode);
  form->addRow(QStringLiteral("Lower Limit:"), edLimitLo);
  form->addRow(QStringLiteral("Upper Limit:"), edLimitHi);
  main->addWidget(box);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setObjectName(QStringLiteral("Close"));
  close->setDefault(true);
  // Close has the reject role, so the button arrives here as rejected; the dialog then ends with
  // result 1 instead of the usual 0.
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(1); });
  main->addWidget(buttons);

  fLimits = new TPriceMoveLimit(this);
  // The form's text of the lower limit is what an undefined limit shows (translated with the form).
  fNotDefined = edLimitLo->text();
  // activated is sent for a user's choice only, so setting the key in code doesn't send another
  // question.
  connect(lcSettleCode, &QComboBox::activated, this, [this] { Guarded([this] { lcSettleCodeChange(); }); });
}

TdlgPriceLimit::~TdlgPriceLimit() { FreeKelLookup(lcSettleCode); }

// The combo's choice wins. Until it has one, for example while its rows are still loading, the
// code given to Prepare stands in.
QString TdlgPriceLimit::AskedSettleCode() const
{
  return lcSettleCode->HasCurrent() ? VarToStr(lcSettleCode->KeyValue()) : VarToStr(fSettleCode);
}

// Works in a fixed order: remember the security, attach the code list, ask for the codes and the
// limits, then fill in the texts. The caller owns the returned dialog. Without a manager or a
// table the lists and names are left out, and the raw board and security codes are shown.
TdlgPriceLimit* TdlgPriceLimit::Prepare(const QString& board, const QString& security, const QString& settleCode)
{
  auto* d = new TdlgPriceLimit(nullptr);
  d->fSecBoard = board;
  d->fSecCode = security;
  d->fSettleCode = settleCode;
  TDovrManager* m = TDovrManager::Instance();
  TKelStore* store = m ? m->GetMainStore() : nullptr;

  // The codes of the security: its own rows where the market lists codes per
  // security, else (a market without such a table) the market's codes. The rows are compared as values.
  TKelTable* perSec = m ? m->GetTable(TSettleCodeService::kSecTable) : nullptr;
  TKelTable* market = m && !perSec ? m->GetTable(TSettleCodeService::kMarketTable) : nullptr;
  TKelTable* codes = perSec ? perSec : market;
  if (codes) {
    const bool filtered = codes == perSec;
    QStringList fields;
    // Only columns the table really has are listed, as the two kinds of code table may differ. A
    // table with just SETTLECODE and DESCRIPTION gives "SETTLECODE;DESCRIPTION".
    for (const char* f : {"SETTLECODE", "SETTLEDATE", "SETTLEDATE1", "DESCRIPTION"})
      if (codes->ColumnIndex(QLatin1String(f)) >= 0)
        fields << QLatin1String(f);
    d->lcSettleCode->SetListFields(fields.join(QLatin1Char(';')));
    // Sorts by the first date column found, then by code, so codes of the same date keep a steady
    // order; without a date column the code alone decides.
    const QString sort = codes->ColumnIndex(QStringLiteral("SETTLEDATE")) >= 0 ? QStringLiteral("SETTLEDATE,SETTLECODE")
                         : codes->ColumnIndex(QStringLiteral("SETTLEDATE1")) >= 0
                             ? QStringLiteral("SETTLEDATE1,SETTLECODE")
                             : QStringLiteral("SETTLECODE");
    // The filter holds its own copies of board and security, because the view goes on calling it
    // after this function has returned. Rows of the market-wide table all pass.
    d->lcSettleCode->SetListSource(new TKelView(codes, sort,
                                                [filtered, board, security](const TKelRecord& r) {
                                                  return !filtered ||
                                                         (r.AsString(QStringLiteral("SECBOARD")) == board &&
                                                          r.AsString(QStringLiteral("SECCODE")) == security);
                                                }),
                                   true);
  }
  d->lcSettleCodeDropDown();
  TSettleCodeService::PrepareSettleCodes(m, board, security);
  if (market && m)
    EnsureLoaded(m, {TSettleCodeService::kMarketTable});

  d->Query(settleCode);

  QString boardText = board;
  // The name is looked up only where the table's key is the board alone, since FindKey is given
  // one value. A board X named Main shows as "Main (X)"; if no row is found the code stays.
  if (TKelTable* boards = store ? store->FindTable(QStringLiteral("BOARDS")) : nullptr)
    if (boards->KeyColumns().size() == 1 && boards->ColumnIndex(QStringLiteral("BOARDNAME")) >= 0) {
      const TKelRecord r = boards->FindKey({board});
      if (r.IsValid())
        boardText = QStringLiteral("%1 (%2)").arg(r.AsString(QStringLiteral("BOARDNAME")), board);
    }
  d->edSecBoard->setText(boardText);
  QString secText = security;
  // Here the key must have two columns, matching the board and security passed to FindKey.
  if (TKelTable* secs = store ? store->FindTable(QStringLiteral("SECURITIES")) : nullptr)
    if (secs->KeyColumns().size() == 2 && secs->ColumnIndex(QStringLiteral("SHORTNAME")) >= 0) {
      const TKelRecord r = secs->FindKey({board, security});
      if (r.IsValid())
        secText = r.AsString(QStringLiteral("SHORTNAME"));
    }
  d->edSecCode->setText(secText);
  {
    // Blocked so that this first setting sends none of the combo's signals. An empty code becomes
    // an invalid value, meaning no choice, not a search for an empty key.
    QSignalBlocker block(d->lcSettleCode);
    d->lcSettleCode->SetKeyValue(settleCode.isEmpty() ? QVariant() : QVariant(settleCode));
  }
  d->edLimitLo->clear();
  d->edLimitHi->clear();
  return d;
}

void TdlgPriceLimit::Display(const QString& board, const QString& security, const QString& settleCode)
{
  // The smart pointer frees the dialog when the modal run ends, also if it ends by an exception.
  std::unique_ptr<TdlgPriceLimit> d(Prepare(board, security, settleCode));
  d->ExecModal();
}

// Both captures matter: the guarded pointer turns null if the dialog is freed before the reply,
// and the copied code tells which question the reply belongs to.
void TdlgPriceLimit::Query(const QString& settleCode)
{
  TDovrManager* m = TDovrManager::Instance();
  QPointer<TdlgPriceLimit> self(this);
  fLimits->Query(m, VarToStr(fSecBoard), VarToStr(fSecCode), settleCode, [self, settleCode] {
    // A reply to a question of a closed dialog, or of a code no longer asked for, is nobody's.
    if (self)
      Guarded([&] { self->OnPriceLimitsLoaded(settleCode); });
  });
}

void TdlgPriceLimit::OnPriceLimitsLoaded(const QString& settleCode)
{
  // The code may have been missing from the list when Prepare set it, so it is tried again now,
  // but only while nothing is chosen.
  if (!lcSettleCode->HasCurrent() && !VarToStr(fSettleCode).isEmpty()) {
    QSignalBlocker block(lcSettleCode);
    lcSettleCode->SetKeyValue(fSettleCode);
  }
  // If A was asked for and the user has since moved to B, the reply for A finds B here and is
  // dropped; the reply for B fills the edits.
  if (settleCode != AskedSettleCode())
    return;
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), fSecBoard);
  p.Put(QStringLiteral("SECCODE"), fSecCode);
  TDovrManager* m = TDovrManager::Instance();
  // The price is formatted with the board and security in p. A missing limit shows the "not
  // defined" text, each side on its own.
  auto show = [&](QLineEdit* e, const QVariant& v) {
    e->setText(v.isValid() && !v.isNull() ? FormatPrice(m, p, v) : fNotDefined);
  };
  show(edLimitLo, fLimits->Low());
  show(edLimitHi, fLimits->High());
}

void TdlgPriceLimit::lcSettleCodeChange()
{
  // The edits keep their texts until the reply.
  Query(VarToStr(lcSettleCode->KeyValue()));
}

// An empty list still asks for one line, so the count never falls to 0.
void TdlgPriceLimit::lcSettleCodeDropDown() { lcSettleCode->SetDropDownCount(std::max(1, lcSettleCode->RowCount())); }
