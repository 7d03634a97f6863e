#pragma once

// The security frame of the order and negotiated-deal dialogs (found by class
// name by the algorithmic-order plug-in) and the currency-pair table behind
// its pair mode.

#include "krTransElemSecFrame.h"

#include <QPointer>
#include <QVariant>

#include <memory>

class QLabel;
class QToolButton;
class TfrmTransElemSettleInfo;

enum TSecuritySelectionMode
{
  ssmSecurityList,
  ssmCurrencyPair
};

// The pairs (PAIR_CODE) of the securities a security lookup offers, in a
// private store, and the settlement aliases (PAIR_SUFFIX) of one pair on one board.
class TCurrencyPairAdapter : public QObject
{
  Q_OBJECT
public:
  explicit TCurrencyPairAdapter(QObject* owner = nullptr);
  ~TCurrencyPairAdapter() override;

  // Binds the securities columns on the first call (a missing one raises
  // EKelError) and rebuilds PAIRS from the view's rows.
  void Analyze(TKelView* securities);
  TKelView* GetPairView() const;
  TKelView* GetCodeView();
  // SECCODE of the row when it is of the board and pair and in the analysed view.
  QVariant DetectPaperFor(const QVariant& board, const QVariant& pair, const TKelRecord& row) const;
  bool HasPairOnBoard(const QVariant& board, const QVariant& pair) const;
  void SetCurrentBoard(const QVariant& board);
  void SetCurrentPair(const QVariant& pair);
  QVariant CurrentBoard() const { return fCurrentBoard; }
  QVariant CurrentPair() const { return fCurrentPair; }
  QVariant GetCurrencyPair(const TKelRecord& row) const;
  QVariant GetSettleAlias(const TKelRecord& row) const;
  TKelColumn* SuffixColumn() const { return cSecSuffix; }

private:
  std::unique_ptr<TKelStore> fLocalStore;
  TKelTable* fPairTable = nullptr;
  TKelColumn* cPairPair = nullptr;
  TKelTable* fSecsTable = nullptr;
  TKelColumn *cSecBoard = nullptr, *cSecPaper = nullptr, *cSecShort = nullptr, *cSecDate = nullptr,
             *cSecFaceUnit = nullptr, *cSecCurrency = nullptr, *cSecPair = nullptr, *cSecSuffix = nullptr;
  QPointer<TKelView> fSecView;
  std::unique_ptr<TKelView> fCodeView;
  QVariant fCurrentPair;
  QVariant fCurrentBoard;
};

// The board and security, or the currency pair and its settlement alias.
class TfrmTransElemSecC : public TfrmTransElemSec
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSecC(QObject* owner = nullptr);

  TSecuritySelectionMode SelectionModeC() const { return fSecuritySelectionMode; }
  void SetSecuritySelectionMode(TSecuritySelectionMode mode);
  TKelLookupCombo* lcPair() const { return fPair; }
  TKelLookupCombo* lcCode() const { return fCode; }
  QToolButton* ToggleMode() const { return fToggle; }
  TCurrencyPairAdapter* Adapter() const { return fAdapter; }
  // The settings entry that keeps the mode (per dialog).
  QString SettingsKey() const;

  void InitializeControls() override;
  void FinalizeControls() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void DisplayParams(const TKelParams& params) override;
  void UpdateEnabledState() override;
  // In pair mode with the security chosen first, only the boards where the chosen pair trades.
  bool BoardOffered(const TKelRecord& board) const override;
  // Picks the board for the chosen pair: the chosen one when the pair trades there, else the only one offered.
  void TryAssignBoardForPair();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void RefreshPairs();
  void UpdateSettleCodeCombo();
  void UpdateSelectedPaper();
  // Without a board the pair mode chooses the security first (so pairs of every board are offered).
  void UpdateSelectionMode();
  // Typed keys of the pair lookup; false leaves the key to the lookup.
  bool PairKeyPressed(QChar key);
  bool SearchPair(const QString& text);
  bool LookupsEnabled() const;
  QLabel* fPairLabel;
  TKelLookupCombo* fPair;
  TKelLookupCombo* fCode;
  QToolButton* fToggle;
  TCurrencyPairAdapter* fAdapter;
  TSecuritySelectionMode fSecuritySelectionMode = ssmSecurityList;
  bool fIsExplicitComboChange = false;
  int fAnalyzedCount = -1;
  TSecBoardSelectionMode fFrameMode = sbmBoardFirst;  // the mode the dialog set, outside the pair mode's own
  QString fPairSearch;                                // what was typed into the pair lookup
  qint64 fPairSearchAt = 0;                           // when, on the monotonic clock (ms)
  QPointer<TfrmTransElemSettleInfo> fTransElemSettleInfo;
};
