#pragma once

// A trading-engine dialog for repeated entry: "Again" brings back the last
// entry for another one, and in edit mode (an entry withdrawn to be edited)
// a hint with "Restore" re-enters the withdrawn entry as it was. Closing the
// edit dialog with nothing entered offers to restore it.

#include "krBaseTransaction.h"

class QPushButton;
class QWidget;

class TdlgBaseTERepeat : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBaseTERepeat(QObject* owner = nullptr);

  QPushButton* AgainButton() const { return fAgain; }
  // What "Again" fills the frames with: the last entry sent, unless a
  // descendant puts its own.
  TKelParams& SavedParams() { return fSaved; }

  // Edit mode: the hint shown above the frames (a descendant's text).
  void SetEditHint(const QString& hint);
  QString EditHint() const;
  QWidget* EditHintBar() const { return fHintBar; }
  QPushButton* RestoreButton() const { return fRestore; }
  // The entry that was withdrawn to be edited, as it was sent.
  void SetWithdrawnEntry(const QString& transaction, const TKelParams& params);
  bool HasWithdrawnEntry() const { return !fWithdrawnName.isEmpty(); }
  // An entry of this dialog (new or restored) succeeded.
  bool EntryMade() const { return fEntryMade; }

  virtual void AgainClick();
  // Re-enters the withdrawn entry; true when it was entered again.
  virtual bool RestoreClick();

  void reject() override;

protected:
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  void showEvent(QShowEvent* event) override;

private:
  QPushButton* fAgain;
  QWidget* fHintBar;
  class QLabel* fHintLabel;
  QPushButton* fRestore;
  TKelParams fSaved;
  QString fWithdrawnName;
  TKelParams fWithdrawn;
  bool fEntryMade = false;
  bool fRestoring = false;
};

namespace krBaseTERepeat {
void Initialization();
void Finalization();
}  // namespace krBaseTERepeat
