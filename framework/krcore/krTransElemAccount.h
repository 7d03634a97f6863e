#pragma once

// Firms and accounts of the transaction dialogs: the firm frame with its
// settlement accounts, the counterparty firm frame, the grouped trading-account
// frame over TRDACC, the default trading account of a firm, and the two
// parameter preparations of the order actions.

#include "krBaseTransElem.h"
#include "qwLookup.h"

#include <QObject>
#include <QPointer>

class QGroupBox;
class QLabel;
class TDovrManager;

// The default trading account of a firm, for dialogs that show no account
// (markets without trading accounts): the terminal's default-account handler
// (the layer options' OnGetDefaultAccount) answers, else the firm's only
// TRDACC row. Told a settlement account (a dialog that chose one), the account
// must be of it: the handler's answer when it is, else the first TRDACC row of
// the firm and that settlement account, else none. Owned by its dialog.
class TDefaultAccount : public QObject
{
  Q_OBJECT
public:
  explicit TDefaultAccount(QObject* owner, TDovrManager* manager);

  void SetFirmID(const QString& firm);
  void SetBoard(const QString& board);
  // The settlement account the account must belong to (empty: any); a new
  // firm forgets it.
  void SetBankAccID(const QString& bankAcc);
  QString BankAccID() const { return fBankAcc; }
  QString FirmID() const { return fFirm; }
  QString Account() const { return fAccount; }
  // The TRDACC row of the account found; invalid when none.
  TKelRecord TrdAccRow() const;
  // An account was found and is a row of TRDACC.
  bool IsValid() const { return TrdAccRow().IsValid(); }
  // Asks again (the rows of TRDACC may have arrived since).
  void Update();

private:
  QPointer<TDovrManager> fManager;
  QString fFirm;
  QString fBoard;
  QString fBankAcc;
  QString fAccount;
};

// A firm lookup over FIRMS and the firm's settlement accounts (BANKACC).
// ClearingFirmID limits the firms to that firm and the firms whose trading
// accounts clear through it.
class TfrmTransElemFirm : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemFirm(QObject* owner = nullptr);

  TKelLookupCombo* lcFirm() const { return fFirm; }
  QLabel* Caption() const { return fCaption; }
  QString FirmID() const { return VarToStr(fFirm->KeyValue()); }
  void SetFirmID(const QString& firm);
  QString ClearingFirmID() const { return fClearing; }
  void SetClearingFirmID(const QString& firm);
  // The settlement-account table (BANKACC; null when the market has none).
  TKelTable* BankAccTable() const { return fBankAccs; }
  // Rows of BankAccTable that belong to the chosen firm.
  QList<TKelRecord> BankAccounts() const;
  // Hides or shows the frame and lets the dialog take up the room.
  void ResizeAndAdjustRest(bool visible);

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

protected:
  // The firm changed (the user's choice or the program's).
  virtual void FirmChanged();
  virtual bool FirmAccepted(const TKelRecord& firm) const;

private:
  void Rebuild();
  QLabel* fCaption;
  TKelLookupCombo* fFirm;
  TKelTable* fBankAccs = nullptr;
  TKelTable* fTrdAccs = nullptr;
  QString fClearing;
};

// The counterparty firm (CPFIRMID): the firms of FIRMS whose TYPE shares a
// bit with the frame's firm-type mask (DefaultCpFirmTypeMask until a dialog
// sets its own; every firm when the mask is 0), passing ValueSetFilter.
class TfrmTransElemCpFirm : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemCpFirm(QObject* owner = nullptr);
  TKelLookupCombo* lcCpFirm() const { return fFirm; }
  QString FirmID() const { return VarToStr(fFirm->KeyValue()); }
  void SetFirmID(const QString& firm) { fFirm->SetKeyValue(firm); }
  // The firm types offered (0 until set: DefaultCpFirmTypeMask).
  void SetFirmTypeMask(qint32 mask);
  qint32 FirmTypeMask() const;

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void BoardChanged(const TKelRecord& board) override;

protected:
  virtual bool ValueSetFilter(const TKelRecord& firm) const;
  // Builds the lookup's list; descendants adjust the lookup first.
  virtual void InitLookup();
  void RefreshList();

private:
  TKelLookupCombo* fFirm;
  qint32 fFirmTypeMask = 0;
};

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

// The client code of a copied or edited order: trimmed; an empty one is
// dropped so that the frames offer their own.
void PrepareClientCode(TKelParams& params);
// The trader of a withdrawal by condition: users who may withdraw every
// order (access group "WdAllTeOrders") keep what the context gave, dropping
// it when empty; everybody else withdraws only their own (the session's user).
void PrepareTraderWithdrawParams(TKelParams& params, const QString& paramName);
