#pragma once

// The order frames of the framework: quantity with quick buttons, hidden
// quantity, order value, price with price-move limits, the order-type,
// remainder and split choices, the weighted-average box and the lifetime.

#include "krBaseTransElem.h"

#include <QPointer>
#include <QVariant>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class TDovrManager;
class TVexalJob;

// ---- Choices ----------------------------------------------------------------

// A caption and a drop-down of codes with texts; codes are sent as they
// stand (a single space is a code).
class TfrmTransElemChoice : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemChoice(QObject* owner = nullptr);

  void SetCaption(const QString& caption);
  // Replaces the choices; the chosen code stays when it is still offered, else the first is chosen. Each text is
  // the chosen language's "Choices.<code>" ("Choices._" for a blank code) of the frame's class sections, the
  // frame's own class first, else the text given.
  void SetChoices(const QList<QPair<QString, QString>>& codesAndTexts);
  QStringList Codes() const;
  QString Code() const;
  // False (and nothing changes) when the code is not offered.
  bool SetCode(const QString& code);
  QComboBox* Combo() const { return fCombo; }

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

protected:
  class QLabel* fLabel;
  QComboBox* fCombo;
};

// Limit ("L"), market ("M") or weighted-average ("W") order: MKTLIMIT. The
// weighted-average choice exists only on boards whose order methods have
// omVwapOrders.
class TfrmTransElemMktLimitVWAP : public TfrmTransElemChoice
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemMktLimitVWAP(QObject* owner = nullptr);
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  // True for a market or weighted-average order (no price of its own).
  bool IsMarket() const;
};

// What happens to the remainder: IMMCANCEL " " put in the queue, "W"
// withdrawn, "X" all or nothing. With option bit 1 set the frame follows the
// order type: a market order never rests, so "put in the queue" is not offered.
class TfrmTransElemImmCancel : public TfrmTransElemChoice
{
  Q_OBJECT
public:
  static constexpr int kFollowOrderType = 0x1;
  Q_INVOKABLE explicit TfrmTransElemImmCancel(QObject* owner = nullptr);
  void InitializeControls() override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;

private:
  void Follow();
  QPointer<TfrmTransElemMktLimitVWAP> fMktLimit;
};

// SPLITFLAG: "S" one price, "N" several prices.
class TfrmTransElemSplitFlag : public TfrmTransElemChoice
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSplitFlag(QObject* owner = nullptr);
};

// The order at the weighted-average price: a check box; the dialog turns it
// into PRICEYIELDENTERTYPE ("W" checked, "P" not).
class TfrmTransElemWaPrice : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemWaPrice(QObject* owner = nullptr);
  bool Checked() const;
  void SetChecked(bool c);
  QCheckBox* CheckBox() const { return fBox; }
  // PRICEYIELDENTERTYPE "W" checks the box.
  void DisplayParams(const TKelParams& params) override;

private:
  QCheckBox* fBox;
};

// LIFETIME in seconds; 0 (the default) sends nothing: the order lives until the session ends.
class TfrmTransElemLifeTime : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemLifeTime(QObject* owner = nullptr);
  int Seconds() const;
  TVexalNumberEdit* Editor() const { return fSpin; }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QString Refusal() const override;

private:
  TVexalNumberEdit* fSpin;
};

// ---- Quantities ---------------------------------------------------------------

// The quantity in lots with the lot size of the security and six quick
// buttons. A button's value comes from DoGetButtonValue, asked once for the
// caption (not in lots) and once for the quantity (in lots).
class TfrmTransElemQtyA : public TfrmTransElemQtyBase
{
  Q_OBJECT
public:
  static constexpr int kQuickButtons = 6;
  // The framework's own quick values, in lots.
  static constexpr std::array<qint64, kQuickButtons> kQuickLots = {1, 5, 10, 50, 100, 500};

  Q_INVOKABLE explicit TfrmTransElemQtyA(QObject* owner = nullptr);

  QPushButton* QuickButton(int index) const { return fButtons[size_t(index)]; }
  QString LotText() const;
  TKelRecord Security() const { return fSecurity.IsValid() ? fSecurity.Record() : TKelRecord(); }
  // The lot size of the security (0 when unknown).
  double LotSize() const;

  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  // Quick button index as the frame offers it for the security: its caption
  // and its lots; false when the frame has no such button for it.
  bool QuickButtonFor(const TKelRecord& security, int index, QString& caption, qint64& lots);
  // The units the frame writes after a lot size of the security.
  QString AssetUnits(const TKelRecord& security) { return DoGetAssetUnits(security); }

protected:
  // The units shown after the lot size (empty: the face unit of the security).
  virtual QString DoGetAssetUnits(const TKelRecord& security);
  // Button index's value: in lots when inLots, else as its caption shows it
  // (units: the text after the number; wholeLots: the value is a whole number of lots).
  // A value of 0 hides the button.
  virtual qint64 DoGetButtonValue(const TKelRecord& security, int index, bool inLots, QString& units, bool& wholeLots);
  void UpdateButtons();

private:
  void Quick(int index);
  class QLabel* fLot;
  std::array<QPushButton*, kQuickButtons> fButtons{};
  TKelRowHandle fSecurity;
};

// HIDDEN: the part of the order not shown in the book, in lots (empty: none).
class TfrmTransElemHidden : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemHidden(QObject* owner = nullptr);
  bool HasValue() const;
  qint64 Value() const;  // 0 when empty or not valid
  // The total (shown plus hidden) under the edit, from the quantity.
  void UpdateOrderBalance(qint64 shownQty);
  // An order re-entered from its remainder: QUANTITY is what is left
  // (BALANCE) less the hidden part, which is used up last; nothing changes
  // without a BALANCE.
  static void UpdateOrderBalance(TKelParams& params);
  QString BalanceText() const;

  void InitializeControls() override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QString Refusal() const override;

private:
  class QLabel* fBalance;
  QPointer<TfrmTransElemQtyBase> fQty;
};

// The value of the order: price × lots × lot size, shown, never sent.
class TfrmTransElemValue : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemValue(QObject* owner = nullptr);
  QString Text() const;
  // The value; false when price, quantity or lot size is missing.
  bool Value(double& value) const;

  void InitializeControls() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;

private:
  void Recalculate();
  class QLabel* fLabel;
  class QLabel* fValue;
  TKelRowHandle fSecurity;
  QPointer<TfrmTransElemPriceBase> fPrice;
  QPointer<TfrmTransElemQtyBase> fQty;
};

// ---- Prices -------------------------------------------------------------------

// The price-move limits of a security and settle code, asked of the trading
// system's request table PRICEMOVELIMIT (load parameters SECBOARD, SECCODE,
// SETTLECODE; answer columns LOWLIMIT and HIGHLIMIT, null for no limit).
// Only the answer to the latest question counts.
class TPriceMoveLimit : public QObject
{
  Q_OBJECT
public:
  explicit TPriceMoveLimit(QObject* parent = nullptr);
  static const QString kTable;
  // Whether the trading system answers the question at all.
  static bool Available(TDovrManager* manager);
  // Asks; the completion runs once the answer is in (never for a superseded question).
  bool Query(TDovrManager* manager, const QString& board, const QString& code, const QString& settleCode,
             std::function<void()> onLoaded = {});
  bool Known() const { return fKnown; }
  QVariant Low() const { return fLow; }    // null: no lower limit
  QVariant High() const { return fHigh; }  // null: no upper limit
  void Clear();

private:
  void Loaded(TVexalJob* job, quint64 ticket, const QString& board, const QString& code);
  quint64 fTicket = 0;
  QString fSettleCode;  // of the question asked last
  bool fKnown = false;
  QVariant fLow, fHigh;
};

// The price with bid, offer and last of the security and its price-move
// limits. A price off the security's step (MINSTEP) is refused when
// MultipleOfIncrement is set; a price outside known limits always is.
class TfrmTransElemPricePML : public TfrmTransElemPriceBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemPricePML(QObject* owner = nullptr);

  bool MultipleOfIncrement() const { return fMultiple; }
  void SetMultipleOfIncrement(bool m) { fMultiple = m; }
  TPriceMoveLimit* Limits() const { return fLimits; }
  QString QuotesText() const;
  QString LimitsText() const;
  // Hides the bid/offer/last line (a deal's price is the parties' own).
  void SetHidePriceInfo(bool hide);
  bool HidePriceInfo() const { return fHideInfo; }
  // Why the typed price is refused (empty when it is not); an empty price of
  // a limit order is refused once OK was pressed.
  QString Refusal() const override;
  bool Validate(TKelParams& params) override;

  void InitializeControls() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  bool InputAccepted() const override;
  void UpdateEnabledState() override;
  void GatherParams(TKelParams& params) override;

private:
  void ShowLimits();
  bool NeedsPrice() const;
  class QLabel* fQuotes;
  class QLabel* fLimitsLabel;
  bool fPriceAsked = false;
  TPriceMoveLimit* fLimits;
  TKelRowHandle fSecurity;
  QPointer<TfrmTransElemMktLimitVWAP> fMktLimit;
  bool fMultiple = false;
  bool fHideInfo = false;
};
