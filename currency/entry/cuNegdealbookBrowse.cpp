/*
 * Shows the negotiated-deal book as a kind of quotes browser whose query can be narrowed by
 * settlement code and firm. InitPropertySheets fills the settings sheet from the browser's
 * parameters, and SavePropertySheets reads it back and changes the query only when the choice
 * differs. The sheet's lookups draw on tables that may still be loading, so a settlement code is
 * also parked and tried again as rows arrive. With the extra parameters off, the browser keeps the
 * last choices for display alone. The CX variant fits the side captions and texts to whether the
 * security is a swap.
 */
#include "cuNegdealbookBrowse.h"

#include "cuFormat.h"
#include "cuStorage.h"
#include "krBaseMainForm.h"
#include "krDovrManager.h"
#include "krTransElemSec.h"
#include "krTransElemSettle.h"
#include "krTranslateConst.h"
#include "qwLookup.h"
#include "qwParamsFilter.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include <memory>

namespace {
const QString kSettleCode = QStringLiteral("SETTLECODE");
const QString kFirmId = QStringLiteral("FIRMID");
const QString kSecBoard = QStringLiteral("SECBOARD");
const QString kSecCode = QStringLiteral("SECCODE");

// The test is on the text, so a numeric 0 reads as "0" and does not count as empty.
bool Empty(const QVariant& v) { return !v.isValid() || v.isNull() || v.toString().isEmpty(); }
}  // namespace

// ---- TfrSetupNegdealbook

TfrSetupNegdealbook::TfrSetupNegdealbook(QWidget* parent) : TfrSetupQuotes(parent)
{
  setObjectName(QStringLiteral("SetupNegdealbook"));
  fFilter = new QGroupBox(QStringLiteral(" Query "), this);
  fFilter->setObjectName(QStringLiteral("Filter"));
  auto* grid = new QGridLayout(fFilter);
  fExtraParams = new QCheckBox(QStringLiteral("Use Extra Params"), fFilter);
  fExtraParams->setObjectName(QStringLiteral("ExtraParams"));
  fSettleCodeLabel = new QLabel(QStringLiteral("Settlement code:"), fFilter);
  fSettleCodeLabel->setObjectName(QStringLiteral("SettleCode"));
  fSettleCodes = new TKelLookupCombo(fFilter);
  fSettleCodes->setObjectName(QStringLiteral("lcSettleCode"));
  fSettleCodes->SetKeyField(kSettleCode);
  fSettleCodes->SetListFields(QStringLiteral("SETTLECODE;SETTLEDATE;SETTLEDATE1"));
  fSettleCodes->SetDropDownCount(0);
  fSettleCodeLabel->setBuddy(fSettleCodes);
  fFirmLabel = new QLabel(QStringLiteral("Firm:"), fFilter);
  fFirmLabel->setObjectName(QStringLiteral("Firm"));
  fFirms = new TKelLookupCombo(fFilter);
  fFirms->setObjectName(QStringLiteral("lcFirm"));
  fFirms->SetKeyField(kFirmId);
  fFirms->SetListFields(QStringLiteral("FIRMNAME;FIRMID"));
  fFirms->SetDropDownCount(0);
  fFirmLabel->setBuddy(fFirms);
  // Wide enough for a code with its date and a firm's name.
  for (TKelLookupCombo* c : {fSettleCodes, fFirms}) {
    c->setMinimumContentsLength(24);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  }
  grid->addWidget(fExtraParams, 0, 0, 1, 2);
  grid->addWidget(fSettleCodeLabel, 1, 0);
  grid->addWidget(fSettleCodes, 1, 1);
  grid->addWidget(fFirmLabel, 2, 0);
  grid->addWidget(fFirms, 2, 1);
  grid->setColumnStretch(1, 1);
  Content()->addWidget(fFilter);
  Content()->addStretch(1);

  // The clicked signal comes from the user and not from setChecked, so filling the sheet by code
  // does not report a change. InitPropertySheets therefore has to call UpdateExtraParams itself.
  connect(fExtraParams, &QCheckBox::clicked, this, [this] {
    UpdateExtraParams();
    NotifyChanged();
  });
  connect(fSettleCodes, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(); });
  connect(fFirms, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(); });
  // Rows of one turn of the event loop make one check.
  fCodesTimer.setSingleShot(true);
  fCodesTimer.setInterval(0);
  connect(&fCodesTimer, &QTimer::timeout, this, &TfrSetupNegdealbook::SettleCodesLoaded);
  UpdateExtraParams();
}

TfrSetupNegdealbook::~TfrSetupNegdealbook()
{
  // The row observer captures this sheet, so it must leave the table before the sheet is gone;
  // otherwise a later row would call into a destroyed object.
  Unwatch();
  FreeKelLookup(fSettleCodes);
  FreeKelLookup(fFirms);
}

QString TfrSetupNegdealbook::Title() const { return QStringLiteral("Negdealbook"); }

void TfrSetupNegdealbook::Unwatch()
{
  if (fCodeTable && fCodeObserver)
    fCodeTable->RemoveRowObserver(fCodeObserver);
  // Zero stands for "no observer", which makes a second call harmless to the table: WatchCodes and
  // the destructor can both call this without checking.
  fCodeObserver = 0;
  fCodeTable = nullptr;
}

void TfrSetupNegdealbook::WatchCodes(TKelTable* table)
{
  Unwatch();
  fCodeTable = table;
  // The callback only starts the timer, so the lookup's selection is not touched in the middle of
  // the table's own notification but once control is back in the event loop.
  fCodeObserver = table->AddRowObserver([this](TKelTable&, TKelRecord&, int, int, unsigned) {
    if (!fCodesTimer.isActive())
      fCodesTimer.start();
  });
}

void TfrSetupNegdealbook::Prepare(TDovrManager* manager, TKelStore* store, const TKelParams& params)
{
  const bool online = manager && manager->GetState() == csConnected;
  // A lookup that already has a list source is left as it is, so a later call does not move the
  // codes to another board or security. Offline nothing is requested, yet tables already in the
  // store are still used.
  if (!fSettleCodes->ListSource()) {
    const QString board = params.AsString(kSecBoard);
    const QString code = params.AsString(kSecCode);
    if (online)
      TSettleCodeService::PrepareSettleCodes(manager, board, code);
    TKelTable* codes = store ? store->FindTable(TSettleCodeService::kSecTable) : nullptr;
    if (!codes && store)
      codes = store->FindTable(TSettleCodeService::kMarketTable);
    if (codes) {
      // The security's codes by typed conditions: a board or code is never read as filter text.
      std::shared_ptr<TParamsFilter> filter;
      // The filter needs both columns. A table lacking either one is listed whole, as there is
      // nothing to match the security against.
      if (codes->FindColumn(kSecBoard) && codes->FindColumn(kSecCode)) {
        TKelParams p;
        p.Put(kSecBoard, board);
        p.Put(kSecCode, code);
        filter = std::make_shared<TParamsFilter>(codes, p);
      }
      const QString order = codes->FindColumn(QStringLiteral("SETTLEDATE"))    ? QStringLiteral("SETTLEDATE")
                            : codes->FindColumn(QStringLiteral("SETTLEDATE1")) ? QStringLiteral("SETTLEDATE1")
                                                                               : kSettleCode;
      // The lambda shares ownership of the filter, which keeps it alive for as long as the view
      // uses it, beyond the end of this method.
      fSettleCodes->SetListSource(
          new TKelView(codes, order,
                       filter ? TKelView::TAcceptFunc([filter](const TKelRecord& r) { return filter->Match(r); })
                              : TKelView::TAcceptFunc()),
          true);
      WatchCodes(codes);
    }
  }
  if (!fFirms->ListSource()) {
    if (online)
      EnsureLookupTable(manager, QStringLiteral("FIRMS"));
    if (TKelTable* firms = store ? store->FindTable(QStringLiteral("FIRMS")) : nullptr) {
      // Set before the view is created, because the view's accept function reads this index
      // through AcceptFirm.
      cFirmType = firms->ColumnIndex(QStringLiteral("TYPE"));
      const QString order = firms->FindColumn(QStringLiteral("FIRMNAME")) ? QStringLiteral("FIRMNAME") : kFirmId;
      fFirms->SetListSource(new TKelView(firms, order, [this](const TKelRecord& r) { return AcceptFirm(r); }), true);
    }
  }
}

bool TfrSetupNegdealbook::AcceptFirm(const TKelRecord& row) const
{
  if (cFirmType < 0)
    return true;
  // A firm passes only if it has none of the mask's bits. If the mask were 6, type 1 would pass (1
  // & 6 = 0) and type 3 would not (3 & 6 = 2). Without a TYPE column there is nothing to test and
  // each firm passes.
  return (quint32(row.Value(cFirmType).toLongLong()) & DefaultCpFirmTypeNotMask) == 0;
}

// Only parks the value; the selection is made by SettleCodesLoaded when rows arrive.
void TfrSetupNegdealbook::SetSettleCode(const QVariant& value) { fSettleCode = value; }

void TfrSetupNegdealbook::SettleCodesLoaded()
{
  // Late rows must not override the user: nothing happens while the box is unchecked, once a code
  // is selected, or when no code is parked.
  if (!fExtraParams->isChecked() || fSettleCodes->HasCurrent() || Empty(fSettleCode))
    return;
  // The parked code is dropped only after it was found, so a miss leaves it for the next batch of
  // rows, and a hit is not repeated later.
  if (fSettleCodes->SetKeyValue(fSettleCode))
    fSettleCode = QVariant();
}

void TfrSetupNegdealbook::UpdateExtraParams()
{
  const bool on = fExtraParams->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(fSettleCodeLabel), static_cast<QWidget*>(fSettleCodes),
                     static_cast<QWidget*>(fFirmLabel), static_cast<QWidget*>(fFirms)})
    w->setEnabled(on);
}

void TfrSetupNegdealbook::DoShow() { UpdateExtraParams(); }

// ---- TfrBrowseNegdealbook

TfrBrowseNegdealbook::TfrBrowseNegdealbook(QWidget* parent) : TfrBrowseQuotes(parent) {}

TDovrManager* TfrBrowseNegdealbook::Manager() const
{
  // A manager set on the browser takes precedence over the main form's. The result can be null, so
  // callers have to test it.
  if (fManager)
    return fManager;
  TfmBaseMain* main = TfmBaseMain::MainForm();
  return main ? main->DovrManager() : nullptr;
}

QString TfrBrowseNegdealbook::GetSortEncoder() const
{
  QString sort = TfrBrowseQuotes::GetSortEncoder();
  // Adds tie-breakers: a base sort of S becomes S,SETTLEDATE,ORDERNO, which orders deals that are
  // equal under S. A column the table lacks is skipped.
  for (const QString& c : {QStringLiteral("SETTLEDATE"), QStringLiteral("ORDERNO")})
    if (Table() && Table()->FindColumn(c))
      sort += QLatin1Char(',') + c;
  return sort;
}

bool TfrBrowseNegdealbook::HasCustomParams() { return Params()->Exists(kSettleCode) || Params()->Exists(kFirmId); }

bool TfrBrowseNegdealbook::ParamLoaded(TKelParam& param)
{
  if (param.Name().compare(kFirmId, Qt::CaseInsensitive) == 0) {
    // Adds the flag to the options already there, so a loaded FIRMID carries the same poFirmId
    // that PrepareParams and SavePropertySheets give it.
    param.SetOptions(param.Options() | poFirmId);
    return true;
  }
  return param.Name().compare(kSettleCode, Qt::CaseInsensitive) == 0;
}

void TfrBrowseNegdealbook::PrepareParams()
{
  // Unfilled macros leave empty values: those would show no deal at all.
  SyncInputParam(kSettleCode, poStorable);
  SyncInputParam(kFirmId, poStorable | poFirmId);
}

void TfrBrowseNegdealbook::SetupGrid()
{
  TfrBrowseQuotes::SetupGrid();
  // Looked up anew at each grid setup, as the columns belong to the current table; both are null
  // without one.
  fSettleDate = Table() ? Table()->FindColumn(QStringLiteral("SETTLEDATE")) : nullptr;
  fOrderNo = Table() ? Table()->FindColumn(QStringLiteral("ORDERNO")) : nullptr;
}

TPropertySheetClass TfrBrowseNegdealbook::GetPropertySheetClass() const
{
  return PropertySheetClassOf<TfrSetupNegdealbook>();
}

void TfrBrowseNegdealbook::InitPropertySheets(TfrPropertySheet* sheet)
{
  TfrBrowseQuotes::InitPropertySheets(sheet);
  auto* s = qobject_cast<TfrSetupNegdealbook*>(sheet);
  if (!s)
    return;
  TDovrManager* manager = Manager();
  // The lookups get their lists here, before LoadParam below tries to select keys in them.
  s->Prepare(manager, Table() ? Table()->Store() : nullptr, *Params());
  s->Filter()->setEnabled(manager && manager->GetState() == csConnected);
  // Holds the state the sheet opens with, on if either parameter was loaded; SavePropertySheets
  // compares the box against it.
  fExtraParams = false;
  if (LoadParam(kSettleCode, s->lcSettleCode())) {
    fExtraParams = true;
    // The codes may not have arrived yet.
    s->SetSettleCode(Params()->Get(kSettleCode));
  }
  if (LoadParam(kFirmId, s->lcFirm()))
    fExtraParams = true;
  s->ExtraParams()->setChecked(fExtraParams);
  // With no parameter in force, the choices of the last save are shown again in the disabled
  // lookups.
  if (!fExtraParams) {
    s->lcSettleCode()->SetKeyValue(fSavedSCode);
    s->lcFirm()->SetKeyValue(fSavedFirm);
  }
  s->UpdateExtraParams();
}

void TfrBrowseNegdealbook::SavePropertySheets(TfrPropertySheet* sheet)
{
  if (auto* s = qobject_cast<TfrSetupNegdealbook*>(sheet)) {
    // Remembered before the comparison, so the choice survives for the next opening even when the
    // query is not changed.
    fSavedSCode = s->lcSettleCode()->KeyValue();
    fSavedFirm = s->lcFirm()->KeyValue();
    const bool extra = s->ExtraParams()->isChecked();
    // Unchecked before and after: the lookups only show the last choice, the query stays.
    const bool same = extra == fExtraParams &&
                      (!extra || (!ParamChanged(kSettleCode, fSavedSCode) && !ParamChanged(kFirmId, fSavedFirm)));
    if (!same) {
      // Works on a copy, so the other parameters are kept and both changes reach the query in a
      // single call.
      TKelParams params = *Params();
      if (extra) {
        SaveParam(params, kSettleCode, fSavedSCode, poStorable);
        SaveParam(params, kFirmId, fSavedFirm, poStorable | poFirmId);
      } else {
        params.Delete(kSettleCode);
        params.Delete(kFirmId);
      }
      ChangeInputParams(params);
      fExtraParams = extra;
    }
  }
  TfrBrowseQuotes::SavePropertySheets(sheet);
}

// ---- TfrBrowseNegdealbookCX

TfrBrowseNegdealbookCX::TfrBrowseNegdealbookCX(QWidget* parent) : TfrBrowseNegdealbook(parent)
{
  const std::pair<QString, QString> texts[] = {{QStringLiteral("BuyShortFormat"), BuyShortFormat()},
                                               {QStringLiteral("SellShortFormat"), SellShortFormat()},
                                               {QStringLiteral("SwapBuyShortFormat"), QStringLiteral("(S/B) %s")},
                                               {QStringLiteral("SwapSellShortFormat"), QStringLiteral("(B/S) %s")}};
  // The order book registers the same texts; the first registration stands.
  for (const auto& t : texts)
    if (!TConsts::Instance().Exists(t.first))
      RegisterConst(t.first, t.second);
}

TKelRecord TfrBrowseNegdealbookCX::FindSecurity(bool force)
{
  // Read before the base call, which may itself set the security. The type and captions are worked
  // out only for a newly found row or on force, not at each call from MakeQuotes.
  const bool known = Security().IsValid();
  const TKelRecord row = TfrBrowseNegdealbook::FindSecurity(force);
  if ((!known || force) && row.IsValid()) {
    TfmBaseMain* main = TfmBaseMain::MainForm();
    // Without a main form the type cannot be asked, and the security is treated as no swap.
    fIsSwap = main && main->GetInstrumentType(row) == QLatin1String("W");
    // The side columns' captions follow (a swap's buyer sells first).
    const QString prefix = fIsSwap ? QStringLiteral("Swap") : QString();
    SetShortFormats(TranslateConst(prefix + QStringLiteral("BuyShortFormat")),
                    TranslateConst(prefix + QStringLiteral("SellShortFormat")));
  }
  return row;
}

void TfrBrowseNegdealbookCX::MakeQuotes()
{
  // Comes first so that fIsSwap and the captions fit the security before the quotes are built; the
  // buy and sell texts are then applied to the finished quotes.
  FindSecurity(false);
  TfrBrowseNegdealbook::MakeQuotes();
  fBuySellTexts.Apply(*this, fIsSwap);
}
