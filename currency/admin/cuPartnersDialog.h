#pragma once

// The partners dialog, opened by class name from the main window's action "Partners": the firms the own
// firm accepts as counterparties, board by board. Firms move between the two lists one transaction each,
// sent one after the other; a while after the last success the relations are loaded again.

#include "krBaseTransaction.h"
#include "krClockTimer.h"

#include <QStringList>

#include <memory>

class QPushButton;
class TKelColumn;
class TKelGrid;
class TKelTable;
class TKelView;
class TfrmTransElemSec;

class TdlgPartners : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgPartners(QObject* owner = nullptr);
  ~TdlgPartners() override;

  // The reload's delay after the last success of a run.
  static constexpr int kReloadDelayMs = 1000;

  void BoardChanged(const TKelRecord& board) override;

  // The own firm chose the firm on the chosen board; the firm chose the own firm.
  bool IsMyPartner(const QString& firm) const;
  bool AmPartnerOf(const QString& firm) const;

  TfrmTransElemSec* BoardFrame() const { return fSec; }
  TKelGrid* Available() const { return fAvailable; }
  TKelGrid* Selection() const { return fSelection; }
  QPushButton* AppendButton() const { return fAppend; }
  QPushButton* RemoveButton() const { return fRemove; }
  QPushButton* AppendAllButton() const { return fAppendAll; }
  QPushButton* RemoveAllButton() const { return fRemoveAll; }
  bool ReloadPending() const { return fDelay && fDelay->IsActive(); }

  // Moves the selected rows (all rows) of a list to the other one.
  void AppendClick(bool all = false);
  void RemoveClick(bool all = false);

protected:
  void FormCreate() override;
  void InitiateAction() override;
  void showEvent(QShowEvent* event) override;

private:
  void LoadRelations(bool enterBusy);
  void RelationsLoaded(TVexalJob* job);
  void Refilter();
  void Run(TKelGrid* grid, bool all, const QString& transaction);
  void ExecuteNext();
  void OnExecuted(TVexalJob* job);
  bool HasRelation(const QString& firm, const QString& other, bool partnerType) const;
  bool FirmListed(const TKelRecord& firm) const;

  TfrmTransElemSec* fSec = nullptr;
  TKelGrid* fAvailable = nullptr;
  TKelGrid* fSelection = nullptr;
  QPushButton* fAppend = nullptr;
  QPushButton* fRemove = nullptr;
  QPushButton* fAppendAll = nullptr;
  QPushButton* fRemoveAll = nullptr;
  std::unique_ptr<TKrClockTimer> fDelay;
  TKelTable* fFirms = nullptr;
  TKelColumn* fFirmID = nullptr;
  TKelColumn* cFirmType = nullptr;
  TKelTable* fRelations = nullptr;
  std::unique_ptr<TKelView> fAvailableView;
  std::unique_ptr<TKelView> fSelectionView;
  QStringList fPending;
  QString fWhatToDo;
  QString fLastFirm;
  int fHandled = 0;
  bool fShown = false;
};
