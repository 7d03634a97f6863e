#pragma once

#include "krTransElemMktLimitVWAPFrame.h"
#include "krTransElemPriceBaseFrame.h"

#include <QPointer>
#include <QVariant>
#include <functional>

class TDovrManager;
class TVexalJob;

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
