/*
 * Builds the page that narrows the negotiated-deal book by settle code and firm, and fills its two
 * lookups from the store's tables. Prepare attaches the lists, and rows may go on arriving after
 * that. A row observer on the code table therefore starts a zero-length timer, whose timeout calls
 * SettleCodesLoaded to choose the code remembered by SetSettleCode. The checkbox enables or
 * disables both lookups together.
 */
#include "cuSetupNegdealbookFrame.h"
#include "krQorConsts.h"

#include "cuStorage.h"
#include "cuUserFirmJunction.h"
#include "krDovrManager.h"
#include "krSettleCodeService.h"
#include "krTableLoads.h"
#include "qwLookup.h"
#include "qwParamsFilter.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include <memory>

namespace {

// An invalid or null value and an empty string all count as no code.
bool Empty(const QVariant& v) { return !v.isValid() || v.isNull() || v.toString().isEmpty(); }
}  // namespace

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

  // clicked comes from the user only. Code that calls setChecked must call UpdateExtraParams
  // itself or leave it to DoShow.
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

// The observer holds a bare this, so it is taken off the table before anything else goes.
TfrSetupNegdealbook::~TfrSetupNegdealbook()
{
  Unwatch();
  FreeKelLookup(fSettleCodes);
  FreeKelLookup(fFirms);
}

QString TfrSetupNegdealbook::Title() const { return QStringLiteral("Negdealbook"); }

// The table pointer is guarded: if the table was freed first, there is nothing to remove and only
// the number is forgotten. Calling it twice does no harm.
void TfrSetupNegdealbook::Unwatch()
{
  if (fCodeTable && fCodeObserver)
    fCodeTable->RemoveRowObserver(fCodeObserver);
  fCodeObserver = 0;
  fCodeTable = nullptr;
}

// Drops the earlier observer first, so at most one is registered and fCodeObserver matches
// fCodeTable.
void TfrSetupNegdealbook::WatchCodes(TKelTable* table)
{
  Unwatch();
  fCodeTable = table;
  fCodeObserver = table->AddRowObserver([this](TKelTable&, TKelRecord&, int, int, unsigned) {
    // A burst of 500 rows starts the timer once, at the first row; the rest find it active.
    if (!fCodesTimer.isActive())
      fCodesTimer.start();
  });
}

void TfrSetupNegdealbook::Prepare(TDovrManager* manager, TKelStore* store, const TKelParams& params)
{
  const bool online = manager && manager->GetState() == csConnected;
  // Once a list is attached, later calls skip this block, so the codes stay those of the first
  // security given.
  if (!fSettleCodes->ListSource()) {
    const QString board = params.AsString(kSecBoard);
    const QString code = params.AsString(kSecCode);
    if (online)
      TSettleCodeService::PrepareSettleCodes(manager, board, code);
    // The tables are looked up offline too, so codes already in the store can be listed without a
    // connection. The per-security table is preferred to the market's.
    TKelTable* codes = store ? store->FindTable(TSettleCodeService::kSecTable) : nullptr;
    if (!codes && store)
      codes = store->FindTable(TSettleCodeService::kMarketTable);
    if (codes) {
      // The security's codes by typed conditions: a board or code is never read as filter text.
      std::shared_ptr<TParamsFilter> filter;
      // Needs both columns. A table lacking either one gets no filter, and all its codes are
      // listed.
      if (codes->FindColumn(kSecBoard) && codes->FindColumn(kSecCode)) {
        TKelParams p;
        p.Put(kSecBoard, board);
        p.Put(kSecCode, code);
        // Shared because the view's accept function keeps its own reference, and the filter must
        // live as long as that function.
        filter = std::make_shared<TParamsFilter>(codes, p);
      }
      const QString order = codes->FindColumn(QStringLiteral("SETTLEDATE"))    ? QStringLiteral("SETTLEDATE")
                            : codes->FindColumn(QStringLiteral("SETTLEDATE1")) ? QStringLiteral("SETTLEDATE1")
                                                                               : kSettleCode;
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
      EnsureLoaded(manager, {QStringLiteral("FIRMS")});
    if (TKelTable* firms = store ? store->FindTable(QStringLiteral("FIRMS")) : nullptr) {
      // Set before the view is made, since AcceptFirm reads it for the rows the view offers.
      cFirmType = firms->ColumnIndex(QStringLiteral("TYPE"));
      // Listed and ordered as the member frame lists firms: by the profile's firm-order option.
      fFirms->SetListFields(TUserFirmJunction::FirmListFields());
      fFirms->SetListSource(new TKelView(firms, TUserFirmJunction::FirmListOrder(),
                                         [this](const TKelRecord& r) { return AcceptFirm(r); }),
                            true);
    }
  }
}

// Without a TYPE column every firm passes. Otherwise a single shared bit is enough to reject: with
// a mask of 4, say, TYPE 6 is left out and TYPE 3 is kept.
bool TfrSetupNegdealbook::AcceptFirm(const TKelRecord& row) const
{
  if (cFirmType < 0)
    return true;
  return (quint32(row.Value(cFirmType).toLongLong()) & DefaultCpFirmTypeNotMask) == 0;
}

// Only remembers the value; the choice is made in SettleCodesLoaded, and an empty value means
// there is nothing to choose.
void TfrSetupNegdealbook::SetSettleCode(const QVariant& value) { fSettleCode = value; }

void TfrSetupNegdealbook::SettleCodesLoaded()
{
  // A code already chosen is left alone, and with the box unchecked the remembered one goes on
  // waiting.
  if (!fExtraParams->isChecked() || fSettleCodes->HasCurrent() || Empty(fSettleCode))
    return;
  // Forgotten only once it is found. If its row hasn't come yet, the code is kept and the next
  // batch of rows tries again.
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

// Brings the lookups in line with a checkbox that code may have set since the last showing.
void TfrSetupNegdealbook::DoShow() { UpdateExtraParams(); }
