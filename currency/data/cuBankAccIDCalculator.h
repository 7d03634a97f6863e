#pragma once

// Fills the settlement-account id of a gateway table whose description lacks
// BANKACCID (a client-made column) from the row's trading account in TRDACC.

#include "krVexalMessage.h"

#include <QObject>
#include <QPointer>

class TDovrManager;

class TBankAccIDCalculator : public QObject
{
  Q_OBJECT
public:
  // Raises EKelError when the gateway does not describe the table, or a
  // needed table or column is missing.
  TBankAccIDCalculator(TDovrManager* manager, TKelTable* table, QObject* owner = nullptr);
  ~TBankAccIDCalculator() override;

  // The table's description has no BANKACCID, so the column must be filled here.
  static bool NeededForTable(TDovrManager* manager, const QString& tableName);
  void Handle(TKelRecord& row);

private:
  static TVexalMessage* FindTeTable(TDovrManager* manager, const QString& name);

  int cFirm, cTrdAcc, cBankAcc;
  QPointer<TKelTable> fTrdAccs;
  int cTrdAccsBankAcc, cTrdAccsId, cTrdAccsFirm;
  TMessageObserver fObserver;
};
