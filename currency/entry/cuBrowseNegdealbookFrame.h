#pragma once

// The negotiated-deal book: the active deals of one security as quotes,
// sorted by price, settle date and deal number. Two optional parameters,
// the settle code and the firm, narrow it; the book's property sheet edits
// them.

#include "krPropertySheet.h"
#include "krQuotesBrowse.h"

#include <QPointer>
#include <QVariant>

class TDovrManager;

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
