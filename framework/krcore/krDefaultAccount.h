#pragma once

#include "qwData.h"

#include <QObject>
#include <QPointer>
#include <QString>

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
