#pragma once

// Frames of conditions and references: the match reference, the settle code
// of settle-code markets, a price with a comparison (withdrawal conditions),
// the trader, and an amount typed in money (VALUE).

#include "krTransElemSettle.h"
#include "qwLookup.h"

#include <QPointer>

class QComboBox;

// MATCHREF: the reference both sides of a negotiated deal type to match.
class TfrmTransElemMatchRef : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  static constexpr int kMaxLength = 10;
  Q_INVOKABLE explicit TfrmTransElemMatchRef(QObject* owner = nullptr);
  void GatherParams(TKelParams& params) override;
};

// The settle code where the market has settle codes; on a market without
// them the frame hides itself and sends nothing.
class TfrmTransElemSettleCodeA : public TfrmTransElemSettleCode
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSettleCodeA(QObject* owner = nullptr);
  void InitializeControls() override;
};

// A price condition: PRICE with its comparison as the relation of the
// parameter and as RELATION ("=", "<", ">", "<=", ">="). No price typed: no
// condition at all (both parameters deleted). Values are typed numbers,
// never the text of the edit.
class TfrmTransElemCondPrice : public TfrmTransElemPriceBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemCondPrice(QObject* owner = nullptr);
  QComboBox* RelationCombo() const { return fRelation; }
  QString Relation() const;
  bool SetRelation(const QString& relation);
  // The parameter relation of a comparison text (prEqual for an unknown one).
  static TKelRelation RelationOf(const QString& relation);

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  QComboBox* fRelation;
};

// TRADERID: an active user of the firm (every firm's users when no firm is
// set); no choice is no condition.
class TfrmTransElemTrader : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemTrader(QObject* owner = nullptr);
  TKelLookupCombo* lcTrader() const { return fUser; }
  QString TraderID() const { return VarToStr(fUser->KeyValue()); }
  void SetFirmID(const QString& firm);
  QString FirmID() const { return fFirm; }

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  TKelLookupCombo* fUser;
  TKelTable* fUsers = nullptr;
  QString fFirm;
};

// An amount of money (VALUE by default) with a fixed number of decimals;
// the typed text is parsed as a decimal (never as a float text), must be
// above zero and is sent rounded to the decimals.
class TfrmTransElemOrderValue : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemOrderValue(QObject* owner = nullptr);
  int Decimals() const { return fDecimals; }
  void SetDecimals(int d);
  // False when the text is no number above zero.
  bool Value(double& value) const;

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QString Refusal() const override;

private:
  int fDecimals = 2;
};

namespace krTransElemCond {
void Initialization();
void Finalization();
}  // namespace krTransElemCond
