#pragma once

// The negotiated-deal book: the active deals of one security as quotes,
// sorted by price, settle date and deal number. Two optional parameters,
// the settle code and the firm, narrow it; the book's property sheet edits
// them.

#include "cuFormat.h"
#include "krPropertySheet.h"
#include "krQuotesBrowse.h"

#include <QPointer>
#include <QTimer>
#include <QVariant>

class QCheckBox;
class QGroupBox;
class QLabel;
class TDovrManager;
class TKelLookupCombo;

class TfrSetupNegdealbook : public TfrSetupQuotes
{
  Q_OBJECT
public:
  explicit TfrSetupNegdealbook(QWidget* parent = nullptr);
  ~TfrSetupNegdealbook() override;

  // Lists the settle codes of the security of params (SECBOARD, SECCODE) and
  // the firms, once per lookup; the manager asks for the codes and firms when
  // it is online.
  void Prepare(TDovrManager* manager, TKelStore* store, const TKelParams& params);
  // A code to choose once the codes have arrived.
  void SetSettleCode(const QVariant& value);
  // The codes arrived: the remembered code is chosen unless one is chosen already.
  void SettleCodesLoaded();
  // The two lookups are usable only with "Use Extra Params" checked.
  void UpdateExtraParams();
  // Pseudo firms (TYPE sharing a bit with DefaultCpFirmTypeNotMask) are not offered.
  bool AcceptFirm(const TKelRecord& row) const;

  QGroupBox* Filter() const { return fFilter; }
  QCheckBox* ExtraParams() const { return fExtraParams; }
  TKelLookupCombo* lcSettleCode() const { return fSettleCodes; }
  TKelLookupCombo* lcFirm() const { return fFirms; }
  QVariant PendingSettleCode() const { return fSettleCode; }

  QString Title() const override;

protected:
  void DoShow() override;

private:
  void WatchCodes(TKelTable* table);
  void Unwatch();

  QGroupBox* fFilter;
  QCheckBox* fExtraParams;
  QLabel* fSettleCodeLabel;
  QLabel* fFirmLabel;
  TKelLookupCombo* fSettleCodes;
  TKelLookupCombo* fFirms;
  int cFirmType = -1;
  QVariant fSettleCode;
  QPointer<TKelTable> fCodeTable;
  int fCodeObserver = 0;
  QTimer fCodesTimer;
};

class TfrBrowseNegdealbook : public TfrBrowseQuotes
{
  Q_OBJECT
public:
  explicit TfrBrowseNegdealbook(QWidget* parent = nullptr);

  // Price, then the settle date and the deal number of each price.
  QString GetSortEncoder() const override;
  // The book's parameters hold SETTLECODE or FIRMID.
  bool HasCustomParams();
  // Stored parameters the book takes back from a saved layout.
  static bool ParamLoaded(TKelParam& param);

  TPropertySheetClass GetPropertySheetClass() const override;
  void InitPropertySheets(TfrPropertySheet* sheet) override;
  void SavePropertySheets(TfrPropertySheet* sheet) override;

  // The session the sheet lists codes and firms from (default: the main window's).
  void SetManager(TDovrManager* manager) { fManager = manager; }
  TDovrManager* Manager() const;

  const TKelColumn* SettleDateColumn() const { return fSettleDate; }
  const TKelColumn* OrderNoColumn() const { return fOrderNo; }
  QVariant SavedSettleCode() const { return fSavedSCode; }
  QVariant SavedFirm() const { return fSavedFirm; }

protected:
  void PrepareParams() override;
  void SetupGrid() override;

private:
  TKelColumn* fSettleDate = nullptr;
  TKelColumn* fOrderNo = nullptr;
  bool fExtraParams = false;
  QVariant fSavedSCode;
  QVariant fSavedFirm;
  QPointer<TDovrManager> fManager;
};

// The currency market's book: buy and sell texts that read right for swaps.
class TfrBrowseNegdealbookCX : public TfrBrowseNegdealbook
{
  Q_OBJECT
public:
  explicit TfrBrowseNegdealbookCX(QWidget* parent = nullptr);

  TKelRecord FindSecurity(bool force = false) override;
  void MakeQuotes() override;
  bool IsSwap() const { return fIsSwap; }

private:
  bool fIsSwap = false;
  TBookBuySellText fBuySellTexts;
};
