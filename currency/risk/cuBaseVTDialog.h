#pragma once

// The base of the calculator dialogs whose figures sit in a grid of
// currencies: the firm and settlement-account selector, Calculate (F9) and
// Clear, the cell clipboard actions, and the four operations through which a
// descendant gives cell texts and takes edited values. An edit starts from a
// typed key (the key goes into the new editor), from the clipboard actions,
// or from a double click (started once the click is over, so that the caret
// lands where the user clicked).

#include "krBaseTransaction.h"
#include "krTransElemFirmBankAccFrame.h"
#include "qwVirtualTree.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

// A numeric cell editor: keys are filtered, ",", ".", "/" (and the Russian
// letters on those keys) become the decimal separator, and H, T, M (and the
// Russian letters on those keys) add 2, 3 or 6 zeros before the decimals.
class TNumberEditLink : public TStringEditLink
{
  Q_OBJECT
public:
  // validChars: characters accepted beyond the digits and the control keys.
  static TNumberEditLink* CreateLink(const QString& validChars, int maxLen);
  ~TNumberEditLink() override;

  bool PrepareEdit(TVirtualStringTree* tree, int node, int column) override;
  // The key filter; key becomes 0 when the key is swallowed.
  void EditKeyPress(QChar& key);
  // Keys refused so far (each sounds the system beep).
  static int BeepCount() { return sBeeps; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TNumberEditLink() = default;
  QString fValidChars;
  int fMaxLen = 0;
  Qt::ContextMenuPolicy fPopupMenu = Qt::ActionsContextMenu;
  static int sBeeps;
};

class TRMProvider;

// How a calculation of the risk engine ended.
enum TCalcOutcome
{
  coDone,
  coNoProvider,
  coLackOfData,
  coOverflow
};
// Runs work under the busy cursor: missing data is told the user, an
// overflow comes back for the dialog's hint, and the provider is reset
// afterwards when reset is set, so the next calculation reads the positions
// afresh (F9 shows new trades), whichever way work ends. Nothing runs without
// a provider.
TCalcOutcome RunCalculation(QWidget* parent, TRMProvider* provider, const std::function<void()>& work,
                            bool reset = true);

// The "Calculate (F9)" action of a calculator dialog, added to it under the
// object name given.
QAction* NewCalculateAction(QWidget* dialog, const char* objectName = "Calculate");

class TRMCalculator;
// The calculator of a withdrawal from a settlement account: its wealth read, T0 collateral made as asked, risk
// transfers left out.
std::unique_ptr<TRMCalculator> NewWithdrawalCalculator(TRMProvider& provider, const QString& firm,
                                                       const QString& account, bool includeT0);

// The option bits set while an edit started by a typed key lasts.
constexpr unsigned kTypedEditOptions = 0x10000 | 0x20000;

class TdlgBaseVT : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBaseVT(QObject* owner = nullptr);
  ~TdlgBaseVT() override;

  bool MultipleCopiesAllowed() const override { return false; }

  TfrmTransElemFirmBankAcc* frmFirmBankAcc() const { return fFirmBankAcc; }
  QAction* Calculate() const { return fCalculate; }
  QAction* Clear() const { return fClear; }
  QAction* CellCut() const { return fCellCut; }
  QAction* CellCopy() const { return fCellCopy; }
  QAction* CellPaste() const { return fCellPaste; }
  QAction* CellDelete() const { return fCellDelete; }
  QMenu* PopupMenu() const { return fPopupMenu; }
  QLabel* InvalidNumber() const { return fInvalidNumber; }
  QLabel* OverflowPrompt() const { return fOverflowPrompt; }

  // The operations of the descendants.
  virtual void InitializeColors() {}
  virtual QString GetCellText(TVirtualStringTree* tree, int node, int column, bool display);
  virtual bool CanEditCell(TVirtualStringTree* tree, int node, int column);
  virtual void SetCellText(TVirtualStringTree* tree, int node, int column, const QString& text);

  void SettingsChanged() override;

  // The tree's events (descendants bind them).
  void vtGetText(TVirtualStringTree* tree, int node, int column, TVSTTextType type, QString& text);
  void vtEditing(TVirtualStringTree* tree, int node, int column, bool& allowed);
  void vtNewText(TVirtualStringTree* tree, int node, int column, const QString& text);
  void vtKeyDown(TVirtualStringTree* tree, int& key, Qt::KeyboardModifiers shift);
  void vtKeyPress(TVirtualStringTree* tree, QChar& key);
  void vtDblClick(TVirtualStringTree* tree);
  // Binds the tree's events to the handlers above (editable: the edit events too).
  void BindTree(TVirtualStringTree* tree, bool editable);

protected:
  void FormCreate() override;
  void InitiateAction() override;
  // The idle update of the actions.
  virtual void ActionsUpdate();
  // The tree the user works in (the focused one), or null.
  TVirtualStringTree* ActiveTree() const;
  QVBoxLayout* Body() const { return fFrameLayout; }
  // A row of buttons for actions, right-aligned, under the body.
  QHBoxLayout* ButtonRow();
  // The currencies the positions module knows for the chosen settlement account (none while no account is chosen).
  QStringList ChosenAccountCurrencies() const;
  // A calculation with the dialog's provider (RunCalculation); keepProvider leaves the positions read for the next.
  TCalcOutcome Calculate(const std::function<void(TRMProvider&)>& work, bool keepProvider = false);
  // The dialog's limit provider (null when no data module hands one out).
  std::unique_ptr<TRMProvider> fProvider;

private:
  void ForceEdit(TVirtualStringTree* tree, QPoint pos);
  TfrmTransElemFirmBankAcc* fFirmBankAcc = nullptr;
  QAction *fCalculate, *fClear, *fCellCut, *fCellCopy, *fCellPaste, *fCellDelete;
  QMenu* fPopupMenu;
  QLabel* fInvalidNumber;
  QLabel* fOverflowPrompt;
  QHBoxLayout* fButtonRow = nullptr;
};

class ELackOfData;
// A limit provider of the first data module that hands them out (null when
// none does: the dialogs then cannot calculate).
std::unique_ptr<TRMProvider> NewDialogProvider();
// Tells the user that data for a calculation is missing ("CalcLackOfData").
void ShowCalcLackOfData(QWidget* parent, const ELackOfData& e);

// A button of an action (text, enabled state and trigger follow it).
QPushButton* ActionButton(QAction* action, QWidget* parent);
// A read-only memo of one figure: right-aligned, whatever text it is given.
class QPlainTextEdit;
void MakeFigureMemo(QPlainTextEdit* memo);
