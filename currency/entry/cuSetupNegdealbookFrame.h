#pragma once

// The negotiated-deal book's page of settings: the settle code and the firm
// that narrow the book.

#include "krPropertySheet.h"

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
