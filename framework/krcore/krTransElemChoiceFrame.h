#pragma once

#include "krBaseTransElem.h"

class QComboBox;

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
