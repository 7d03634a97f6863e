#pragma once

// Small frames of the order and deal dialogs: the client reference of markets
// without trading accounts, the risk-check flags, the liability trade type
// and the deal-value check.

#include "krBaseTransElem.h"
#include "qwLookup.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TfrmTransElemMember;
class TfrmTransElemSettleCode;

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

// RMCHECKFLAGS for users with the right to skip risk checks: " " all checks,
// "U" no single-limit check, "C" no checks at all.
class TfrmTransElemRmCheck : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  static constexpr quint32 kAccessFlag = 0x10000000;
  // Offer the three-way choice instead of the check box.
  static bool AllRmChecksOffAllowed;
  Q_INVOKABLE explicit TfrmTransElemRmCheck(QObject* owner = nullptr);
  QCheckBox* RmCheckFlag() const { return fBox; }
  QComboBox* RmCheckOptions() const { return fCombo; }
  // The transaction whose fields decide (empty: the dialog's).
  void SetTransactionName(const QString& name) { fTransactionName = name; }
  QString GetTransactionName() const;
  QString Value() const;
  void InitializeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  QCheckBox* fBox;
  QComboBox* fCombo;
  QString fTransactionName;
  bool fOffered = false;
};

// CCPTRADETYPE, for users whose USERTYPE has kUserTypeBit.
class TfrmTransElemCcpTradeType : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  static constexpr qint64 kUserTypeBit = 0x2000000;
  Q_INVOKABLE explicit TfrmTransElemCcpTradeType(QObject* owner = nullptr);
  // The dialog's transaction takes the frame (asked before the frame is built).
  static bool SupportedIn(const TdlgBaseTransaction* d);
  TKelLookupCombo* lcList() const { return fList; }
  bool Supported() const;
  void InitializeControls() override;
  void FinalizeControls() override;
  void UpdateEnabledState() override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  TKelLookupCombo* fList;
  QPointer<TfrmTransElemMember> fMemberFrame;
  TKelTable* fTable = nullptr;
};

// Checks a negotiated deal's value against the VALUE validation rules.
class TfrmTransElemNegdealValue : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemNegdealValue(QObject* owner = nullptr);
  void InitializeControls() override;
  bool Validate(TKelParams& params) override;
  // The frame has no controls and stays hidden; its check runs all the same.
  bool ValidatesHidden() const override { return true; }

private:
  QPointer<TfrmTransElemQtyBase> fQuantFrame;
  QPointer<TfrmTransElemPriceBase> fPriceFrame;
  QPointer<TfrmTransElemSettleCode> fSCodeFrame;
};
