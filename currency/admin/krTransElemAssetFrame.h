#pragma once

#include "krBaseTransElem.h"
#include "qwParams.h"
#include "qwParamsFilter.h"

#include <memory>

class QLabel;
class TKelLookupCombo;

// An asset (or a security) of RISK_ASSETS, else ASSETS, narrowed by the
// conditions the dialog puts in AssetParams; the key goes under ParamName
// ("ASSET" unless the dialog names another).
class TfrmTransElemAsset : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemAsset(QObject* owner = nullptr);
  ~TfrmTransElemAsset() override;

  QLabel* Asset() const { return fLabel; }
  TKelLookupCombo* lcAsset() const { return fAsset; }
  QString AssetID() const;
  // The filter's conditions; changing them refreshes the list at once.
  const TKelParams& AssetParams() const { return fAssetParams; }
  void SetAssetParams(const TKelParams& params);
  // The table listed (null before initialisation).
  TKelTable* AssetTable() const { return fTable; }

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  bool AcceptAsset(const TKelRecord& row) const;
  void AssetFilterChanged();
  QLabel* fLabel;
  TKelLookupCombo* fAsset;
  TKelParams fAssetParams;
  std::unique_ptr<TParamsFilter> fAssetFilter;
  TKelTable* fTable = nullptr;
};
