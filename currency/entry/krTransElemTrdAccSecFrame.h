#pragma once

// A trading account and a security on two lookups: TRDACCID and SECCODE.
// A dialog narrows the securities by conditions on their columns.

#include "krBaseTransElem.h"
#include "qwLookup.h"
#include "qwParams.h"
#include "qwParamsFilter.h"

#include <memory>

class QLabel;

class TfrmTransElemTrdAccSec : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemTrdAccSec(QObject* owner = nullptr);
  ~TfrmTransElemTrdAccSec() override;

  TKelLookupCombo* lcTrdAcc() const { return fTrdAcc; }
  TKelLookupCombo* lcSec() const { return fSec; }
  // The conditions on the securities (column, value, relation); after a
  // change call SecurityFilterChanged, or use AddSecurityCondition, which does.
  TKelParams& SecurityFilter() { return fSecurityParams; }
  void AddSecurityCondition(const QString& column, const QVariant& value, TKelRelation relation = prEqual);
  void SecurityFilterChanged();

  void DisplayParams(const TKelParams& params) override;
  void FinalizeControls() override;
  void GatherParams(TKelParams& params) override;
  void InitializeControls() override;
  bool InputAccepted() const override;

private:
  bool AcceptSecurity(const TKelRecord& row) const;
  QLabel* fAccount;
  QLabel* fSecCode;
  TKelLookupCombo* fTrdAcc;
  TKelLookupCombo* fSec;
  std::unique_ptr<TParamsFilter> fSecurityFilter;
  TKelParams fSecurityParams;
};
