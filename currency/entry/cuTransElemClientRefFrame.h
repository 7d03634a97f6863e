#pragma once

#include "krBaseTransElem.h"

class QLineEdit;

// BROKERREF = client code, "/", reference; 20 characters at most.
class TfrmTransElemClientRef : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemClientRef(QObject* owner = nullptr);
  static constexpr int kClientMax = 12;
  static constexpr int kValueMax = 20;
  QLineEdit* edClient() const { return fClient; }
  QLineEdit* edReference() const { return fReference; }
  // The reference's room for a client code of this length.
  static int ReferenceMax(int clientLength);
  // The value gathered from the two texts (empty: nothing sent).
  static QString JoinValue(const QString& client, const QString& reference);
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  QLineEdit* fClient;
  QLineEdit* fReference;
};
