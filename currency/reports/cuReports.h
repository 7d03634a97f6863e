#pragma once

// The currency market's reports module.

#include "krReportsModule.h"

class TmdlReportsCur : public TmdlReports
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlReportsCur(QObject* owner = nullptr);

  TKelBrowseAction* GetUsTradesAction() const override;
  TKelBrowseAction* GetMarginCalls() const override;
  // The profile's "separate negotiated deals" also separates an administrator's reports.
  bool GetSeparateAdminReports() const override;
  void GatherAdminParams(TKelParams& params, const QVariant& firmId) override;
};

namespace cuReports {
// Points mdlReportsClass at TmdlReportsCur.
void Initialization();
void Finalization();
}  // namespace cuReports
