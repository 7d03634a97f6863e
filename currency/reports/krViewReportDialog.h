#pragma once

// The trades of one settlement report, sent or received, and the next step
// on it: edit, withdraw, accept (modal results mrRetry, mrNo, mrYes) or close.
// "Save..." writes the report's header and its trades as shown.

#include "krBaseDialog.h"
#include "qwData.h"
#include "qwParamsFilter.h"

#include <memory>

class QLabel;
class QPushButton;
class TDovrManager;
class TKelGrid;

class TdlgViewReport : public TdlgBase
{
  Q_OBJECT
public:
  // fromSent: a report of the firm's own (sent or all reports); active: its
  // STATUS is 'O'; reportType: its REPORTTYPE. params hold REPORTNO (own) or
  // CPREPORTNO (received).
  TdlgViewReport(QObject* owner, bool fromSent, bool active, const QString& reportType, TKelStore* store,
                 TDovrManager* manager, TKelParams params);
  ~TdlgViewReport() override;

  TKelGrid* Grid() const { return gridTrades; }
  QPushButton* EditButton() const { return Edit; }
  QPushButton* WithdrawButton() const { return Withdraw; }
  QPushButton* AcceptButton() const { return Accept; }
  QPushButton* SaveButton() const { return Save; }
  // The column of USTRADES that holds the report's number.
  QString ReportColumn() const { return fReportColumn; }
  // Signed as the report nets it: -1 where the grid shows a minus.
  int Sign(const TKelRecord& row, const TKelColumn* column) const;
  // The file's text: the header fields, an empty line, the trades as shown.
  QString FileText(QChar separator) const;
  // "Save...": asks for a file and writes it.
  void SaveClick();

protected:
  void showEvent(QShowEvent* event) override;

private:
  TKelGrid* gridTrades;
  QPushButton *Edit, *Withdraw, *Accept, *Close, *Save;
  std::unique_ptr<TParamsFilter> FFilter;
  std::unique_ptr<TKelView> fView;
  TKelParams fParams;
  QString fReportColumn;
  QString fReportNo;
  int FColBuySell = -1, FColBalance = -1, fColBalanceQty = -1, FColAmount = -1, fColInstrType = -1;
  bool fEnhancedMode = false;
};
