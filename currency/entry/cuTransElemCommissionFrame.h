#pragma once

// The commission and single-limit preview at the foot of the order and deal
// dialogs.

#include "krBaseTransElem.h"
#include "krCommission.h"
#include "krPositionHelpers.h"
#include "krUTLOrderHandler.h"

#include <QPointer>

#include <set>

class QCheckBox;
class QGroupBox;
class QLabel;
class QToolButton;
class TfrmTransElemMember;
class TfrmTransElemTrdAccGroup;

class TfrmTransElemCommission : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemCommission(QObject* owner = nullptr);

  QToolButton* CalcCommission() const { return fCalc; }
  QLabel* lbCommission() const { return fCommissionValue; }
  QLabel* lbLimitDelta() const { return fDeltaValue; }
  QLabel* lbLimitAfter() const { return fAfterValue; }
  bool IsNegdeal() const { return fIsNegdeal; }
  void SetIsNegdeal(bool n) { fIsNegdeal = n; }
  TCommissionManager::TCcpRepoFlag RepoMode() const { return fRepoMode; }
  void SetRepoMode(TCommissionManager::TCcpRepoFlag m) { fRepoMode = m; }
  // Called with the query's parameters before it is sent (may be empty).
  std::function<void(QObject* sender, TKelParams& params)> OnCommissionQuery;

  // Enables the columns; with controlsChanged the figures are cleared and
  // any request still out is forgotten (its answer is dropped).
  void UpdateCommission(bool controlsChanged);
  // What the button does.
  void CalcCommissionClick();
  bool Pending(TRMCalculationType t) const { return fNeedToCalculate.count(t) > 0; }

  void InitializeControls() override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void BuySellChanged(const QString& side) override;
  void InitiateAction() override;

private:
  IRMOrderCalculator* Calculator() const;
  void GetReady(bool load);
  void ClearContent(const QString& text);
  void CalculateCommission();
  void CalculateSingleLimit();
  void CommissionLoaded(TVexalJob* job, quint64 generation);
  void UpdateContent();
  void ShowValue(QLabel* label, double value);
  void ShowText(QLabel* label, const QString& text);
  QGroupBox* fBox;
  QWidget *fPnCommission, *fPnLimitDelta, *fPnLimitAfter;
  QLabel *fCommissionValue, *fDeltaValue, *fAfterValue;
  QToolButton* fCalc;
  double fCommission = 0, fLimitDelta = 0, fPlannedLimit = 0;
  bool fCommissionGot = false, fSingleLimitGot = false, fCommissionAffects = false;
  QPointer<TfrmTransElemMember> fFirmFrame;
  QPointer<TfrmTransElemTrdAccGroup> fTrdAccFrame;
  std::set<TRMCalculationType> fNeedToCalculate;
  IPositionFuturesPtr fFutures;
  QString fLoadingPrompt, fNotSupported;
  TCommissionManager::TCcpRepoFlag fRepoMode = TCommissionManager::rfNormal;
  bool fIsNegdeal = false;
  quint64 fGeneration = 0;  // of the request whose answer is awaited (0: none)
  quint64 fLastGeneration = 0;
};
