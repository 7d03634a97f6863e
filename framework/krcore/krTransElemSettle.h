#pragma once

// Settlement of the dialog's security: the market's settle-code service, the
// settle-code frame, the settlement information line, and the swap frames
// (yield, the two legs with a custom base price).

#include "krBaseTransElem.h"
#include "krTransElemOrder.h"
#include "qwLookup.h"

#include <QDate>
#include <QPointer>

class QCheckBox;
class QLabel;
class TDovrManager;

// Told when the settle codes a question waited for have loaded (or failed).
class ISettleCodesObserver
{
public:
  virtual ~ISettleCodesObserver() = default;
  virtual void SettleCodesLoaded(bool success, const TKelParams& params) = 0;
};

// The settle codes of a security: SEC_SETTLECODE rows (SECBOARD, SECCODE,
// SETTLECODE, SETTLEDATE) where the market has that table, else the
// market-wide SETTLECODES (SETTLECODE, SETTLEDATE1).
class TSettleCodeService
{
public:
  static const QString kSecTable;
  static const QString kMarketTable;
  // Starts the load of the security's settle codes (once per security and session).
  static void PrepareSettleCodes(TDovrManager* manager, const QString& board, const QString& code);
  // The settlement date of the security for the code (empty: the security's
  // own code); invalid when nothing tells it.
  static QDate SettleDate(TDovrManager* manager, const TKelRecord& security, const QString& code);
  // The question of a calculator: the settle date of board/code under the
  // settle code (empty: the security's own). True when answered now (date
  // invalid when nothing tells it); false while the security's codes are
  // still loading: the observer is then called once when they are in
  // (params are the load's), and asked again it answers. value is handed
  // back untouched (reserved for the code's own value kinds).
  static bool GetSettleDate(TDovrManager* manager, const QString& board, const QString& code, const QString& settleCode,
                            const QVariant& value, QDate& date, const TKelParams* params,
                            ISettleCodesObserver* observer);
  // An observer that goes before its answer: never called.
  static void ForgetObserver(ISettleCodesObserver* observer);
  // The table the frames list codes from (null when the market has neither).
  static TKelTable* CodeTable(TDovrManager* manager);
};

class TfrmTransElemSettleCode : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSettleCode(QObject* owner = nullptr);
  TKelLookupCombo* lcSettleCode() const { return fCombo; }
  QString SettleCode() const { return VarToStr(fCombo->KeyValue()); }
  QDate SettleDate() const;

  void InitializeControls() override;
  void FinalizeControls() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  bool Accepts(const TKelRecord& row) const;
  TKelLookupCombo* fCombo;
  TKelRowHandle fSecurity;
  QString fAsked;  // the code of the opening parameters
};

// One line: the settle code (or the security's short name) with its date,
// and the fixing date of a fixing security.
class TfrmTransElemSettleInfo : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSettleInfo(QObject* owner = nullptr);
  QString Text() const;
  void SetReplaceSettleCodeWithSecurityName(bool r);

  void InitializeControls() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;

private:
  void Show();
  QLabel* fText;
  TKelRowHandle fSecurity;
  QPointer<TfrmTransElemSettleCode> fSettle;
  bool fReplace = false;
};

// The swap yield (YIELD); it may be negative.
class TfrmTransElemSwapYield : public TfrmTransElemPriceBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSwapYield(QObject* owner = nullptr);
};

// The two legs of a swap as the side makes them, and a custom base price
// (BASEPRICE, sent only when the box is checked).
class TfrmTransElemPositionSWAP : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemPositionSWAP(QObject* owner = nullptr);
  QString LegsText() const;
  bool HasCustomBasePrice() const;
  double BasePrice() const;
  QCheckBox* CustomBox() const { return fCustom; }
  TVexalNumberEdit* BasePriceEdit() const { return fBase; }
  // Off (the default) the base price is the security's, shown and never sent;
  // on, the user may give the legs a base price of their own.
  bool BasePriceEditable() const { return fBasePriceEditable; }
  void SetBasePriceEditable(bool editable);

  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void BuySellChanged(const QString& side) override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QString Refusal() const override;

private:
  void ShowLegs();
  QLabel* fLegs;
  QCheckBox* fCustom;
  TVexalNumberEdit* fBase;
  QString fSide = QStringLiteral("B");
  TKelRowHandle fSecurity;
  bool fBasePriceEditable = false;
};
