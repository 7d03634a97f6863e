#pragma once

// The transaction dialogs: a dialog builds its input frames, fills them from
// the parameters it was opened with, and on OK gathers, validates, lets the
// class-level BeforeExecute rewrite, confirms, sends and waits (controls
// locked, with a deadline), then closes on success or stays open with the
// trading system's refusal shown. Also: the registry of dialogs that open
// non-modally, of the transaction kinds whose BeforeExecute runs for every
// transaction sent, the confirmation routines and the result message.

#include "krConsts.h"
#include "krVexalJob.h"
#include "qwData.h"
#include "qwParams.h"

#include <QDialog>
#include <QDomElement>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDialogButtonBox;
class QLabel;
class QVBoxLayout;
class TDovrManager;
class TKelStore;
class TMetaClass;
class TVexalMessageEx;
class TfrmBaseTransElem;

// ---- Confirmation ------------------------------------------------------------

// The list the user confirms: one line per parameter. The terminal installs
// its subclass as TransConfirmationDialogClass to caption and show values its
// own way. It is shown through the dialog service (a task dialog whose
// detail holds the lines), so tests see exactly what the user would.
class TdlgTransConfirmation
{
public:
  TdlgTransConfirmation() = default;
  virtual ~TdlgTransConfirmation() = default;

  // Prepares the lines of params (none when null) for the transaction.
  virtual void ShowParams(const QString& text, const TKelParams* params);
  virtual QString GetParamName(const QString& name, const TVexalField* field) const;
  virtual QString GetDisplayValue(const QString& name, const TVexalField* field, const QVariant& value) const;
  // Asks; true when confirmed. checkText: an optional check box whose state
  // comes back through *checked.
  bool Execute(QWidget* parent, const QString& checkText = QString(), bool* checked = nullptr);

  void SetTransaction(const QString& name, TVexalMessageEx* description)
  {
    fTransactionName = name;
    fTransaction = description;
  }
  const QString& TransactionName() const { return fTransactionName; }
  TVexalMessageEx* Transaction() const { return fTransaction; }
  const TKelParams* Params() const { return fParams; }
  const QString& Text() const { return fText; }
  const QStringList& Lines() const { return fLines; }

private:
  QString fTransactionName;
  TVexalMessageEx* fTransaction = nullptr;
  const TKelParams* fParams = nullptr;
  QString fText;
  QStringList fLines;
};

using TTransConfirmationFactory = std::function<std::unique_ptr<TdlgTransConfirmation>()>;
// The class the confirmations are made of (the framework's own when empty).
extern TTransConfirmationFactory TransConfirmationDialogClass;
// The framework's own setting: ask before every transaction. Bit 8 asks
// even while it is off, bit 16 sends without asking.
extern bool ConfirmTransactions;

// True when confirmed or no confirmation was due.
bool ConfirmTransaction(QWidget* parent, const QString& prompt, const QString& transaction, const TKelParams* params,
                        unsigned flags);
// As ConfirmTransaction with a check box of text checkText (empty: none).
bool ConfirmTransactionEx(QWidget* parent, const QString& prompt, const QString& transaction, const TKelParams* params,
                          unsigned flags, const QString& checkText = QString(), bool* checked = nullptr);
// Shows the outcome of a job: the trading system's reply text (refusals as
// errors), under the caption when given.
void ShowTransactionResult(QWidget* parent, const TVexalJob* job, const QString& caption = QString());

// ---- Dialogs -----------------------------------------------------------------

class TdlgBaseTransaction : public QDialog
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBaseTransaction(QObject* owner = nullptr);
  ~TdlgBaseTransaction() override;

  // ---- Class level.
  // The classes whose dialogs open non-modally (stay open beside the main window).
  static void RegisterNonModalDialogs(const QStringList& classNames);
  static void UnregisterNonModalDialogs(const QStringList& classNames);
  static bool IsNonModal(const QString& className);
  static QStringList NonModalDialogs();
  // The dialog class whose class-level BeforeExecute runs before every
  // transaction of these names, with or without the dialog.
  static void RegisterTransactionKind(const QStringList& transactions, const QString& className);
  static TMetaClass* TransactionKind(const QString& transaction);
  // BeforeExecute of the transaction's kind, when one is registered.
  static void RunBeforeExecute(const QString& transaction, TKelParams& params);
  // Close on success: the default comes from this callback (a terminal
  // answers from its profile); true when none is set.
  static std::function<bool()> OnGetCloseOnSuccess;
  // The deadline of a transaction sent from OK.
  static int SendTimeoutMs;
  // Dialogs that are open now (non-modal ones included).
  static QList<TdlgBaseTransaction*> OpenDialogs();

  // ---- Set-up by whoever shows it (the main window's ShowDialog).
  // Builds the frames (FormCreate) for the session and mode.
  void Initialize(TDovrManager* manager, TKelStore* store, int mode);
  TDovrManager* DovrManager() const { return fManager; }
  TKelStore* Store() const { return fStore; }
  int DialogMode() const { return fMode; }
  bool Initialized() const { return fInitialized; }

  // The parameters the dialog was opened with; the frames are filled from them.
  virtual void RestoreParams(const TKelParams& params);
  const TKelParams& InitialParams() const { return fParams; }

  QString TransactionName() const { return fTransactionName; }
  void SetTransactionName(const QString& name) { fTransactionName = name; }

  // ---- Frames (in the dialog's order).
  // Adds a frame to the frame area; the dialog owns it.
  TfrmBaseTransElem* AddFrame(TfrmBaseTransElem* frame);
  const QList<QPointer<TfrmBaseTransElem>>& Frames() const { return fFrames; }
  template <class T> T* FindFrame() const
  {
    for (const auto& f : fFrames)
      if (T* t = qobject_cast<T*>(f.data()))
        return t;
    return nullptr;
  }
  TfrmBaseTransElem* FrameByParam(const QString& param) const;

  // ---- The pipeline, each step overridable.
  // The operations the dialog runs over its frames; ShouldIterate is asked
  // for each frame before each of them (dual dialogs skip the other side's).
  enum TFrameOperation : int
  {
    foDisplay = 1,
    foGather = 2,
    foAccept = 3,
    foValidate = 4,
    foEnable = 21  // enabled state and the idle tick: every frame, whatever the side
  };
  virtual bool ShouldIterate(const TfrmBaseTransElem* frame, int operation) const { return frame != nullptr; }
  // True while the frames are being filled with the opening parameters.
  bool Restoring() const { return fRestoring; }
  virtual void DisplayParams(const TKelParams& params);
  virtual void GatherParams(TKelParams& params);
  virtual bool InputAccepted() const;
  // result: the validation answer; kValidationAccepted lets the transaction go.
  virtual void Validate(TKelParams& params, int& result);
  virtual QString ConfirmPrompt() const;
  virtual unsigned GetConfirmFlags() const { return 0; }
  // Between the confirmation and the sending: the last word on what leaves
  // (false sends nothing and leaves the dialog as it is).
  virtual bool PreExecute(TKelParams& params) { return true; }
  // Sends and waits; the job (never null) is what came back.
  virtual TVexalJobPtr SendTransaction(const TKelParams& params);
  virtual void OnTransactionExecuted(QObject* sender, TVexalJob* job);
  virtual void SettingsChanged();
  // The whole of OK; true when the transaction succeeded (packet mode: when
  // the parameters were accepted).
  bool Execute();

  bool CloseOnSuccess() const { return fCloseOnSuccess; }
  void SetCloseOnSuccess(bool c) { fCloseOnSuccess = c; }
  // A successful reply's text is shown on the dialog's result line (the
  // dialog stays open or goes on with more). Read from the framework
  // profile's NoSuccessMessage at creation and on settings change.
  bool ShowSuccess() const { return fShowSuccess; }
  void SetShowSuccess(bool s) { fShowSuccess = s; }
  static bool ProfileShowsSuccess();
  // The dialog's result line: a refusal, or an announced success.
  const QLabel* ResultLabel() const { return fResultLabel; }
  // The parameters of the last OK as sent (packet mode: as accepted).
  const TKelParams& SentParams() const { return fSentParams; }
  // The refusal shown in the dialog (empty after a success).
  QString LastResultText() const { return fLastResultText; }
  bool Sending() const { return fSending; }

  // The frame or control change the frames report; tells every frame.
  virtual void FrameChanged(TfrmBaseTransElem* frame, QWidget* control);

  QDialogButtonBox* Buttons() const { return fButtons; }
  QPushButton* OkButton() const;

  // False: ShowDialog brings the open dialog of the class forward instead of
  // opening a second one (non-modal dialogs).
  virtual bool MultipleCopiesAllowed() const { return true; }
  // The dialog's layout element (grid columns and the like), kept in the
  // user's profile under Layouts/Dialog[@Name = class name]; null when there
  // is none and create is false, or without a profile. Creating it marks the
  // profile changed; so must every writer of the element.
  QDomElement FindLayoutNode(bool create);
  static void MarkLayoutChanged();

  void accept() override;
  void reject() override;

protected:
  // Descendants create and configure their frames here.
  virtual void FormCreate() {}
  // The idle tick of the dialog: OK follows InputAccepted.
  virtual void InitiateAction();
  void LockControls(bool locked);
  void ShowRefusal(const TVexalJob* job);
  void ShowResultLine(const QString& text, bool failure);

  QVBoxLayout* fFrameLayout;
  QLabel* fResultLabel;

private:
  TDovrManager* fManager = nullptr;
  TKelStore* fStore = nullptr;
  int fMode = dmNew;
  bool fInitialized = false;
  bool fCloseOnSuccess = true;
  bool fShowSuccess = true;
  bool fSending = false;
  bool fSucceeded = false;
  bool fRestoring = false;
  QString fTransactionName;
  TKelParams fParams;
  TKelParams fSentParams;
  QString fLastResultText;
  QList<QPointer<TfrmBaseTransElem>> fFrames;
  QList<QPointer<TfrmBaseTransElem>> fLocked;
  QDialogButtonBox* fButtons;
  int fIdleClient = 0;
};

// A dialog of the trading engine's session: the transaction's description,
// the market's securities and boards.
class TdlgBaseTE : public TdlgBaseTransaction
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBaseTE(QObject* owner = nullptr);

  // The framework's creation: owner, session, store, mode.
  static TdlgBaseTE* Create(const QString& className, QObject* owner, TDovrManager* manager, TKelStore* store,
                            int mode);
  // The error shown when no board suits a dialog.
  static void NoSuitableBoardsError();

  // The transaction the dialog sends when it does not choose another.
  virtual QString DefaultTransName() const { return TransactionName(); }
  TVexalMessageEx* Transaction() const;
  bool HasTransactionField(const QString& field) const;
  // The security row of board and code in the store (invalid when none).
  TKelRecord FindSecurity(const QString& board, const QString& code) const;
  bool IsAdministrator() const;

  // What the security frame chose (invalid records for none).
  TKelRecord CurrentSecurity() const;
  TKelRecord CurrentBoard() const;
  qint64 CurrentOrderMethods() const { return fOrderMethods; }
  QString CurrentBoardId() const;
  QString CurrentSecCode() const;
  // Told by the security frame; each passes the news to every frame in order.
  virtual void SecurityChanged(const TKelRecord& security, qint64 orderMethods);
  virtual void BoardChanged(const TKelRecord& board);

private:
  TKelRowHandle fSecurity;
  TKelRowHandle fBoard;
  qint64 fOrderMethods = 0;
};

namespace krBaseTransaction {
void Initialization();
void Finalization();
}  // namespace krBaseTransaction
