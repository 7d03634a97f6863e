#pragma once

#include "krBaseTransElem.h"

#include <QVariant>

// A check box gathering one of two values.
class TfrmTransElemCheck : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemCheck(QObject* owner = nullptr);

  void SetCaption(const QString& c);
  void SetValues(const QVariant& on, const QVariant& off);
  class QCheckBox* Box() const { return fBox; }
  bool Checked() const;

  // Checked when the parameter's text begins with the checked value's.
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  class QCheckBox* fBox;
  QVariant fOn = QStringLiteral("Y");
  QVariant fOff = QStringLiteral("N");
};
