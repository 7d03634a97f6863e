#pragma once

// "Quote RFS": the non-modal dialog that hosts the maker's frame for one auction. Running it again on the same
// auction brings the open one forward; other auctions get dialogs of their own, captioned with their numbers.

#include "krBaseTransaction.h"

class TfrRfsMaker;

class TdlgRfsTransMaker : public TdlgBaseTransaction
{
  Q_OBJECT
  Q_CLASSINFO("Store", "RFS")
public:
  Q_INVOKABLE explicit TdlgRfsTransMaker(QObject* owner = nullptr);
  ~TdlgRfsTransMaker() override;

  // The open dialog of the auction about to be quoted (the module's hint) is the one that comes forward; any
  // other auction opens a dialog of its own.
  bool SameDialog() const;
  bool MultipleCopiesAllowed() const override { return !SameDialog(); }
  // Never modal: the maker quotes beside the terminal, above it when the profile says dialogs stay on top.
  unsigned GetDialogOptions() const override;
  void DisplayParams(const TKelParams& params) override;
  // OK is the frame's Send: the quote goes as the frame places it, never as a transaction of the dialog's own
  // (it has none, and so nothing to ask).
  void accept() override;
  // Closing while the auction runs asks first.
  void reject() override;
  TfrRfsMaker* Maker() const { return frmMaker; }

protected:
  void FormCreate() override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  TfrRfsMaker* frmMaker = nullptr;
  QString fOriginalCaption;
  // What the frame shows: it holds the set, the dialog keeps it.
  TKelParams fContext;
};
