#pragma once

#include "krTransElemEditFrame.h"

// MATCHREF: the reference both sides of a negotiated deal type to match.
class TfrmTransElemMatchRef : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  static constexpr int kMaxLength = 10;
  Q_INVOKABLE explicit TfrmTransElemMatchRef(QObject* owner = nullptr);
  void GatherParams(TKelParams& params) override;
};
