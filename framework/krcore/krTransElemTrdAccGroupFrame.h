#pragma once

#include "krBaseTransElem.h"
#include "qwLookup.h"

class QGroupBox;
class QLineEdit;

// The trading account over TRDACC (of the chosen firm), with position code,
// client code and broker reference. The four parameter names can be renamed
// (the target side of a transfer sends CPACCOUNT, ...); each part can be hidden.
class TfrmTransElemTrdAccGroup : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemTrdAccGroup(QObject* owner = nullptr);

  enum TPart
  {
    tpAccount,
    tpPositionCode,
    tpClientCode,
    tpBrokerRef
  };
  QString PartParam(TPart part) const { return fParams[part]; }
  void SetPartParam(TPart part, const QString& name) { fParams[part] = name; }
  void SetPartVisible(TPart part, bool visible);
  void SetGroupCaption(const QString& caption);

  TKelLookupCombo* lcTrdAcc() const { return fAccount; }
  QString Account() const { return VarToStr(fAccount->KeyValue()); }
  TKelRecord AccountRow() const { return fAccount->CurrentRecord(); }
  // The firm whose accounts are offered (empty: every account the session sees).
  void SetFirmID(const QString& firm);
  QString FirmID() const { return fFirm; }
  // Only accounts of one level: 1 first-level accounts (FIRSTLEVEL 'Y'), 2 the others; 0 every account.
  void SetTrdAccLevel(int level);
  int TrdAccLevel() const { return fLevel; }
  class QLineEdit* ClientCode() const { return fClient; }
  class QLineEdit* BrokerRef() const { return fRef; }

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  void AccountPicked();
  void ChooseDefault(const QString& board);
  QGroupBox* fBox;
  TKelLookupCombo* fAccount;
  QLineEdit* fPosition;
  QLineEdit* fClient;
  QLineEdit* fRef;
  QWidget* fParts[4];
  QString fParams[4] = {QStringLiteral("ACCOUNT"), QStringLiteral("DEPACCID"), QStringLiteral("CLIENTCODE"),
                        QStringLiteral("BROKERREF")};
  QString fFirm;
  int fLevel = 0;
  TKelTable* fTrdAccs = nullptr;
};
