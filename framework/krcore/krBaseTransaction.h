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
#include <QGroupBox>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <concepts>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QRadioButton;
class QTime;
class QTimeEdit;
class QVBoxLayout;
class TVexalNumberEdit;
class TDovrManager;
class TFixed;
class TKelStore;
class TValidationManager;
class TMetaClass;
class TVexalMessageEx;
class TfrmBaseTransElem;
class TfrmTransElemCheck;
class TfrmTransElemChoice;
class TfrmTransElemEdit;
class TfrmTransElemLookup;
class TdlgBaseTransaction;

// ---- Frames by declaration ---------------------------------------------------

// What AddFrame<T>() returns: the conditions under which the frame belongs on
// the form, evaluated before anything is built, and its set-up. The frame is
// built when the builder is turned into T* (or at the end of the statement);
// a frame that does not belong comes back as null and is never made.
template <class T, class Self> class TFrameBuilderT
{
public:
  explicit TFrameBuilderT(TdlgBaseTransaction* dialog, std::function<void(T*)> setUp = {}) : fDialog(dialog)
  {
    if (setUp)
      fSetUp.push_back(std::move(setUp));
  }
  TFrameBuilderT(const TFrameBuilderT&) = delete;
  TFrameBuilderT& operator=(const TFrameBuilderT&) = delete;
  ~TFrameBuilderT() { Build(); }

  // The session's market has (When) or lacks (Unless) the flag; without a session no flag is set.
  Self& When(unsigned marketFlag);
  Self& Unless(unsigned marketFlag);
  // A condition the dialog knows itself.
  Self& If(bool condition)
  {
    fWanted = fWanted && condition;
    return self();
  }
  // The dialog's transaction has the field.
  Self& WhenField(const QString& field);
  // The frame's class-level rule (T::SupportedIn(dialog)) lets it on this dialog.
  Self& WhenSupported() requires requires(const TdlgBaseTransaction* d)
  {
    {
      T::SupportedIn(d)
      } -> std::convertible_to<bool>;
  }
  {
    fWanted = fWanted && T::SupportedIn(fDialog);
    return self();
  }
  // The object name, the parameter, the container (a group box with a layout; default: the frame area).
  Self& Name(const QString& name)
  {
    return Then([name](T* f) { f->setObjectName(name); });
  }
  Self& Param(const QString& param)
  {
    return Then([param](T* f) { f->SetParamName(param); });
  }
  Self& In(QWidget* container)
  {
    fContainer = container;
    return self();
  }
  // Any further set-up, run once the frame is built.
  Self& Then(std::function<void(T*)> setUp)
  {
    fSetUp.push_back(std::move(setUp));
    return self();
  }

  T* Build();
  operator T*() { return Build(); }

private:
  Self& self() { return static_cast<Self&>(*this); }
  TdlgBaseTransaction* fDialog;
  QWidget* fContainer = nullptr;
  std::vector<std::function<void(T*)>> fSetUp;
  bool fWanted = true;
  bool fDone = false;
  T* fFrame = nullptr;
};

template <class T> class TFrameBuilder : public TFrameBuilderT<T, TFrameBuilder<T>>
{
public:
  using TFrameBuilderT<T, TFrameBuilder<T>>::TFrameBuilderT;
};

// A parameter-bound line of text.
class TEditFrameBuilder : public TFrameBuilderT<TfrmTransElemEdit, TEditFrameBuilder>
{
public:
  using TFrameBuilderT::TFrameBuilderT;
  TEditFrameBuilder& MaxLength(int n);
  TEditFrameBuilder& UpperCase();
  // Sent without outer spaces; spaces alone are no value.
  TEditFrameBuilder& Trimmed();
  TEditFrameBuilder& Required();
};

// A parameter-bound choice of fixed values.
class TChoiceFrameBuilder : public TFrameBuilderT<TfrmTransElemChoice, TChoiceFrameBuilder>
{
public:
  using TFrameBuilderT::TFrameBuilderT;
  // A code sent as it stands and its text, in the order shown.
  TChoiceFrameBuilder& Item(const QString& code, const QString& text);

private:
  std::shared_ptr<QList<QPair<QString, QString>>> fItems;
};

// A parameter-bound check box (values when checked and when not).
class TCheckFrameBuilder : public TFrameBuilderT<TfrmTransElemCheck, TCheckFrameBuilder>
{
public:
  using TFrameBuilderT::TFrameBuilderT;
  TCheckFrameBuilder& Values(const QVariant& on, const QVariant& off);
};

// A parameter-bound row of a store table, gathered by its key.
class TLookupFrameBuilder : public TFrameBuilderT<TfrmTransElemLookup, TLookupFrameBuilder>
{
public:
  using TFrameBuilderT::TFrameBuilderT;
  TLookupFrameBuilder& Source(const QString& table, const QString& keyField, const QString& listFields);
  TLookupFrameBuilder& Required();
};

// ---- Fields by declaration ---------------------------------------------------

// Where a field builder puts its control (and its caption label before it).
struct TFieldPlace
{
  QWidget* Container = nullptr;  // appended to its layout (a grid: a new row)
  QBoxLayout* Box = nullptr;     // appended to the layout
  QGridLayout* Grid = nullptr;   // at Row and Column (the label there, the control in the next column)
  int Row = 0;
  int Column = 0;
  int RowSpan = 1;
  int ColumnSpan = 1;
  int LabelRow = -1;  // the label's own cell of the grid (none: before the control)
  int LabelColumn = -1;
};
// Puts label (none when null) and control where place says; nowhere given: the dialog's frame area, or outside a
// dialog the owner's layout (none: the owner places them itself).
void PlaceField(QWidget* owner, TdlgBaseTransaction* dialog, QLabel* label, QWidget* control, const TFieldPlace& place);
void NameFieldLabel(QLabel* label, const QString& name);
void SetFieldHint(QWidget* control, const QString& toolTip);

// What the field builders return: one control of the dialog's own (not a frame) or of a panel's, made at once under
// the name the language resources know it by, with its caption label (the control's buddy: "<name>.Label" reaches
// it, or "<label name>.Caption" once LabelName gives it one). It is placed when the builder is turned into W* (or at
// the end of the statement). Param binds it to a parameter of the dialog: shown from it with the frames, gathered into
// it after them, OK held while the control refuses its text (a panel's control made without a dialog has none).
template <class W, class Self> class TFieldBuilderT
{
public:
  TFieldBuilderT(QWidget* owner, TdlgBaseTransaction* dialog, W* control, QLabel* label)
      : fOwner(owner), fDialog(dialog), fControl(control), fLabel(label)
  {
  }
  TFieldBuilderT(const TFieldBuilderT&) = delete;
  TFieldBuilderT& operator=(const TFieldBuilderT&) = delete;
  ~TFieldBuilderT() { Build(); }

  Self& LabelName(const QString& name)
  {
    NameFieldLabel(fLabel, name);
    return self();
  }
  Self& In(QWidget* container)
  {
    fPlace.Container = container;
    return self();
  }
  Self& In(QBoxLayout* layout)
  {
    fPlace.Box = layout;
    return self();
  }
  Self& At(QGridLayout* grid, int row, int column, int rowSpan = 1, int columnSpan = 1)
  {
    fPlace.Grid = grid;
    fPlace.Row = row;
    fPlace.Column = column;
    fPlace.RowSpan = rowSpan;
    fPlace.ColumnSpan = columnSpan;
    return self();
  }
  // The caption label in a cell of the grid of its own (above the control, say).
  Self& LabelAt(int row, int column)
  {
    fPlace.LabelRow = row;
    fPlace.LabelColumn = column;
    return self();
  }
  Self& Hint(const QString& toolTip)
  {
    SetFieldHint(fControl, toolTip);
    return self();
  }
  // Any further set-up of the control, run now.
  Self& Then(const std::function<void(W*)>& setUp)
  {
    setUp(fControl);
    return self();
  }

  QLabel* Label() const { return fLabel; }
  W* Build();
  operator W*() { return Build(); }

protected:
  Self& self() { return static_cast<Self&>(*this); }
  QWidget* fOwner;
  TdlgBaseTransaction* fDialog;
  W* fControl;
  QLabel* fLabel;

private:
  TFieldPlace fPlace;
  bool fPlaced = false;
};

// A check box; bound, it gathers one of its two values ("Y" and "N" unless Values says) and is checked when the
// parameter's text begins with the checked value's.
class TCheckFieldBuilder : public TFieldBuilderT<QCheckBox, TCheckFieldBuilder>
{
public:
  TCheckFieldBuilder(QWidget* owner, TdlgBaseTransaction* dialog, QCheckBox* box);
  TCheckFieldBuilder& Values(const QVariant& on, const QVariant& off);
  TCheckFieldBuilder& Checked(bool checked = true);
  TCheckFieldBuilder& Param(const QString& param);

private:
  std::shared_ptr<std::pair<QVariant, QVariant>> fValues;
};

// The project's number edit: a whole number unless Decimals or AnyDecimals says, bounded by Range and Digits. It
// refuses, never changes, a text it cannot hold; bound, an empty or refused text gathers nothing and a refused one
// holds OK.
class TNumberFieldBuilder : public TFieldBuilderT<TVexalNumberEdit, TNumberFieldBuilder>
{
public:
  TNumberFieldBuilder(QWidget* owner, TdlgBaseTransaction* dialog, TVexalNumberEdit* edit, QLabel* label);
  // Exactly n decimals shown, at most n taken (0: a whole number).
  TNumberFieldBuilder& Decimals(int n);
  TNumberFieldBuilder& AnyDecimals();
  TNumberFieldBuilder& Range(const TFixed& minimum, const TFixed& maximum);
  // Whole and fixed decimals together (the column's length).
  TNumberFieldBuilder& Digits(int n);
  TNumberFieldBuilder& Increment(const TFixed& step);
  TNumberFieldBuilder& Negative();
  TNumberFieldBuilder& Options(unsigned numberEditOptions);
  TNumberFieldBuilder& Thousands();
  TNumberFieldBuilder& Param(const QString& param);
};

// Option buttons of coded items, one chosen at most: what AddRadioGroup makes. Its title is its caption
// ("<name>.Caption"); its buttons' texts are "<name>.Items.Strings", in order.
class TKelRadioGroup : public QGroupBox
{
  Q_OBJECT
public:
  explicit TKelRadioGroup(QWidget* parent = nullptr);
  // A button for the code (sent as it stands), laid out after the others.
  QRadioButton* AddItem(const QString& code, const QString& text, const QString& name = QString());
  QRadioButton* Button(const QString& code) const;
  QStringList Codes() const;
  // The chosen code; empty when none is chosen.
  QString Code() const;
  // False (and nothing changes) when the code is not offered.
  bool SetCode(const QString& code);
  void ClearChoice();
  void SetHorizontal(bool horizontal);

signals:
  // The user chose a button.
  void Chosen(const QString& code);

protected:
  // Flat without a title it is the buttons alone: nothing of a box is drawn.
  void paintEvent(QPaintEvent* event) override;

private:
  class QButtonGroup* fGroup;
  QList<QPair<QString, QRadioButton*>> fItems;
  bool fHorizontal = false;
};

class TRadioFieldBuilder : public TFieldBuilderT<TKelRadioGroup, TRadioFieldBuilder>
{
public:
  TRadioFieldBuilder(QWidget* owner, TdlgBaseTransaction* dialog, TKelRadioGroup* group);
  TRadioFieldBuilder& Item(const QString& code, const QString& text, const QString& name = QString());
  TRadioFieldBuilder& Horizontal();
  // No frame or title: the buttons alone, where a group box around them already says what they are.
  TRadioFieldBuilder& Flat();
  TRadioFieldBuilder& Chosen(const QString& code);
  // Bound, it shows the parameter's code (a code not offered chooses nothing) and gathers the chosen one (none
  // chosen: nothing).
  TRadioFieldBuilder& Param(const QString& param);
};

// A time of day, shown in the display format ("HH:mm:ss" unless Format says). Bound, it gathers a QTime and shows a
// time or a text in the display format.
class TTimeFieldBuilder : public TFieldBuilderT<QTimeEdit, TTimeFieldBuilder>
{
public:
  TTimeFieldBuilder(QWidget* owner, TdlgBaseTransaction* dialog, QTimeEdit* edit, QLabel* label);
  TTimeFieldBuilder& Format(const QString& displayFormat);
  TTimeFieldBuilder& Range(const QTime& minimum, const QTime& maximum);
  TTimeFieldBuilder& Time(const QTime& time);
  TTimeFieldBuilder& Param(const QString& param);
};

// A value the dialog shows (bold) after its caption; bound, it shows the parameter's text and gathers nothing.
class TValueFieldBuilder : public TFieldBuilderT<QLabel, TValueFieldBuilder>
{
public:
  TValueFieldBuilder(QWidget* owner, TdlgBaseTransaction* dialog, QLabel* value, QLabel* caption);
  TValueFieldBuilder& Text(const QString& text);
  TValueFieldBuilder& Plain();
  TValueFieldBuilder& Param(const QString& param);
};

// A header of caption-value pairs laid out in a grid, pairs per row as given, the last column stretched: what
// AddHeader makes. Each pair's caption label has the name given (its "<name>.Caption"), its value the value name.
class THeaderBuilder
{
public:
  THeaderBuilder(QWidget* parent, TdlgBaseTransaction* dialog, int pairsPerRow);
  THeaderBuilder(const THeaderBuilder&) = delete;
  THeaderBuilder& operator=(const THeaderBuilder&) = delete;
  ~THeaderBuilder() { Build(); }

  // The next pair; value (and caption when asked) come back through the pointers given.
  THeaderBuilder& Pair(const QString& captionName, const QString& caption, QLabel** value,
                       const QString& text = QStringLiteral("-"), QLabel** captionLabel = nullptr);
  // A widget of the dialog's after the last pair of the row.
  THeaderBuilder& Beside(QWidget* widget);
  THeaderBuilder& In(QBoxLayout* layout)
  {
    fBox = layout;
    return *this;
  }
  QWidget* Panel() const { return fPanel; }
  QWidget* Build();
  operator QWidget*() { return Build(); }

private:
  TdlgBaseTransaction* fDialog;
  QWidget* fPanel;
  QGridLayout* fGrid;
  QBoxLayout* fBox = nullptr;
  int fPairsPerRow;
  int fCount = 0;
  int fBesides = 0;
  bool fPlaced = false;
};

// The field builders for the controls of a widget (a dialog, or a panel or frame on one): each made under owner.
// Param needs the dialog.
class TFields
{
public:
  explicit TFields(QWidget* owner, TdlgBaseTransaction* dialog = nullptr) : fOwner(owner), fDialog(dialog) {}
  TCheckFieldBuilder CheckBox(const QString& name, const QString& caption);
  TNumberFieldBuilder Number(const QString& name, const QString& caption = QString());
  TRadioFieldBuilder RadioGroup(const QString& name, const QString& caption = QString());
  TTimeFieldBuilder Time(const QString& name, const QString& caption = QString());
  TValueFieldBuilder Value(const QString& name, const QString& caption = QString());
  THeaderBuilder Header(int pairsPerRow = 2);

private:
  QWidget* fOwner;
  TdlgBaseTransaction* fDialog;
};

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

  // (parameter, value) -> its text, asked before the transaction's own formatting; empty: not its to word.
  using TValueText = std::function<QString(const QString& name, const QVariant& value)>;
  void SetValueText(TValueText text) { fValueText = std::move(text); }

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
  TValueText fValueText;
  const TKelParams* fParams = nullptr;
  QString fText;
  QStringList fLines;
};

using TTransConfirmationFactory = std::function<std::unique_ptr<TdlgTransConfirmation>()>;
// The class the confirmations are made of (the framework's own when empty).
extern TTransConfirmationFactory TransConfirmationDialogClass;
// Whether to ask before every transaction is the layer options' ConfirmTransactions. Bit 8 asks even while it is
// off, bit 16 sends without asking.

// The framework's words for what a dialog does in a mode: "enter" (new and packet entry), "edit" (re-entry, a
// counterparty's edit), "accept"; translated.
QString ConfirmActionText(int mode);
// What the user confirms: the action, a blank and the prompt (the prompt alone without an action).
QString JoinConfirmation(const QString& action, const QString& prompt);

// True when confirmed or no confirmation was due.
bool ConfirmTransaction(QWidget* parent, const QString& prompt, const QString& transaction, const TKelParams* params,
                        unsigned flags);
// As ConfirmTransaction with a check box of text checkText (empty: none).
bool ConfirmTransactionEx(QWidget* parent, const QString& prompt, const QString& transaction, const TKelParams* params,
                          unsigned flags, const QString& checkText = QString(), bool* checked = nullptr);
// As ConfirmTransaction for a transaction of the session's trading system (a plug-in's service): its fields are
// named and shown as that session describes them. A null session is the main one.
// valueText words the values it knows before the transaction's formatting does.
bool ConfirmSessionTransaction(TDovrManager* session, QWidget* parent, const QString& prompt,
                               const QString& transaction, const TKelParams* params, unsigned flags,
                               const TdlgTransConfirmation::TValueText& valueText = {});
// Shows the outcome of a job: the trading system's reply text (refusals as
// errors), under the caption when given.
void ShowTransactionResult(QWidget* parent, const TVexalJob* job, const QString& caption = QString());
// The same with the text given (empty: the framework's done or failed text).
void ShowTransactionText(QWidget* parent, const TVexalJob* job, QString text, const QString& caption = QString());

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
  // Close on success defaults to the layer options' OnGetCloseOnSuccess (a terminal answers from its profile),
  // true when none is set; a transaction sent from OK waits their SendTimeoutMs.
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
  // The confirmation text of the action that opened the dialog (taken when it
  // is created); ConfirmPrompt asks it unless the class gives its own.
  QString Confirmation() const { return fConfirmation; }
  void SetConfirmation(const QString& text) { fConfirmation = text; }
  // The session's description of the transaction (null without one), and whether it has a field.
  TVexalMessageEx* Transaction() const;
  bool HasTransactionField(const QString& field) const;
  // The session's market has the flag (false without a session).
  bool HasMarketFlag(unsigned flag) const;

  // ---- Frames (in the dialog's order).
  // A frame of class T by declaration (see TFrameBuilderT): FormCreate writes
  // f = AddFrame<T>().When(...).Name(...);
  template <class T> TFrameBuilder<T> AddFrame() { return TFrameBuilder<T>(this); }
  // Simple frames bound to a parameter, by caption and rule.
  TEditFrameBuilder AddEdit(const QString& param, const QString& caption);
  TChoiceFrameBuilder AddChoice(const QString& param, const QString& caption);
  TCheckFrameBuilder AddCheck(const QString& param, const QString& caption);
  TLookupFrameBuilder AddLookup(const QString& param, const QString& caption);
  // The dialog's own controls by declaration (see TFieldBuilderT), each under the name given; the caption is the
  // control's label (a check box's and a radio group's own text).
  TCheckFieldBuilder AddCheckBox(const QString& name, const QString& caption);
  TNumberFieldBuilder AddNumber(const QString& name, const QString& caption = QString());
  TRadioFieldBuilder AddRadioGroup(const QString& name, const QString& caption = QString());
  TTimeFieldBuilder AddTime(const QString& name, const QString& caption = QString());
  TValueFieldBuilder AddValue(const QString& name, const QString& caption = QString());
  // Caption-value pairs in a grid (parent: the dialog when null).
  THeaderBuilder AddHeader(int pairsPerRow = 2, QWidget* parent = nullptr);
  // A control bound to a parameter (what the builders' Param sets up): shown from it after the frames (its signals
  // blocked, as a frame's are while loading), gathered into it after them while the control is neither hidden nor
  // disabled by the dialog, and OK held while Refusal answers a text. Take's invalid value gathers nothing.
  struct TFieldBinding
  {
    QPointer<QWidget> Control;
    QString Param;
    std::function<void(const QVariant&)> Show;
    std::function<QVariant()> Take;
    std::function<QString()> Refusal;
  };
  void BindField(TFieldBinding binding);
  const QList<TFieldBinding>& BoundFields() const { return fFields; }
  // Adds a built frame to the container's layout (null: the frame area); the dialog owns it.
  TfrmBaseTransElem* AddFrame(TfrmBaseTransElem* frame, QWidget* container = nullptr);
  // The frame that answers interface I for the dialog (a calculator, say):
  // whoever asks the dialog for I gets the frame, while it lives.
  template <class I, class F> void Delegate(F* frame)
  {
    if (frame)
      fDelegates[std::type_index(typeid(I))] = {QPointer<QObject>(frame), static_cast<I*>(frame)};
  }
  template <class I> I* Delegated() const
  {
    const auto it = fDelegates.find(std::type_index(typeid(I)));
    return it != fDelegates.end() && it->second.first ? static_cast<I*>(it->second.second) : nullptr;
  }
  // The object answering the Qt interface of that id (Q_DECLARE_INTERFACE) for the dialog, null when none: how a
  // package that cannot name the interface's class asks for it. The dialog itself answers by default.
  virtual void* QueryInterface(const char* iid) { return qt_metacast(iid); }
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
  // One computed value against the validation rules for its parameter alone.
  int ValidateParameter(const QString& param, const TFixed& value, const TKelParams& params);
  virtual QString ConfirmPrompt() const;
  // The confirmation's text of a value the dialog words itself (a mask of permissions as their names); empty:
  // the transaction's formatting.
  virtual QString ConfirmValueText(const QString& param, const QVariant& value) const;
  // The words before the prompt for the dialog's mode: the class's (TClassHooks::ConfirmAction), else none.
  virtual QString ConfirmAction() const;
  // What OK asks: ConfirmAction and ConfirmPrompt joined.
  QString ConfirmText() const { return JoinConfirmation(ConfirmAction(), ConfirmPrompt()); }
  virtual unsigned GetConfirmFlags() const { return 0; }
  // Between the confirmation and the sending: the last word on what leaves
  // (false sends nothing and leaves the dialog as it is).
  virtual bool PreExecute(TKelParams& params) { return true; }
  // Sends and waits; the job (never null) is what came back.
  virtual TVexalJobPtr SendTransaction(const TKelParams& params);
  // The reply of OK, or the final reply after a provisional one.
  virtual void OnTransactionExecuted(QObject* sender, TVexalJob* job);
  // The terminal's follow-up of provisional replies: true when it took the job
  // over and will call final with the job that holds the final result.
  using TProvisionalReplyHook = std::function<bool(TVexalJob* job, TJobDoneEvent final)>;
  static TProvisionalReplyHook OnProvisionalReply;
  // A provisional reply is being followed: OK and the frames stay locked.
  bool Following() const { return fFollowing; }
  // The reply being handled is the final one of a followed job.
  bool FinalReply() const { return fFinalReply; }
  // The text a reply is shown with: the trading system's, or a followed job's final result.
  QString ReplyText(const TVexalJob* job) const;
  virtual void SettingsChanged();
  // The whole of OK; true when the transaction succeeded (packet mode: when
  // the parameters were accepted).
  bool Execute();
  // A batch: each transaction names[i] with sets[i], in order, each awaited with the controls locked, under the
  // confirmation flags given (0: none asked). stopAtRefusal: the first refusal ends the batch. The job handed to
  // OnTransactionExecuted is the refused one, else the last (none for an empty batch); true when every one sent
  // succeeded. Hidden parameters ride in each job and are never sent.
  bool MultiExecute(const QStringList& names, const QList<TKelParams>& sets, unsigned confirmFlags = 0,
                    bool stopAtRefusal = true);
  // The dialog's busy state, counted: the first Begin locks the frames and buttons (closing refused), the
  // matching last End frees them. kind says what is in flight (0 while idle).
  void BeginTransaction(int kind = 1);
  void EndTransaction();
  int TransactionKind() const { return fTransKind; }
  bool Busy() const { return fTransCount > 0; }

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
  // Under the frames, a line high from the start: the frames' refusals show there, so no field moves while the
  // user types.
  QWidget* RefusalArea() const { return fRefusals; }

  // False: ShowDialog brings the open dialog of the class forward instead of
  // opening a second one (non-modal dialogs).
  virtual bool MultipleCopiesAllowed() const { return true; }
  // How ShowDialog opens the dialog (bit set): modal unless its class is
  // registered non-modal. A non-modal dialog that stays above the main
  // window follows the profile's DialogsOnTop (ProfileDialogsOnTop).
  static constexpr unsigned dopModal = 0x01;      // the main window waits for it
  static constexpr unsigned dopStayOnTop = 0x02;  // kept above the main window while open
  virtual unsigned GetDialogOptions() const;
  static bool ProfileDialogsOnTop();
  // The dialog's layout element (grid columns and the like), kept in the
  // user's profile under Layouts/Dialog[@Name = class name]; null when there
  // is none and create is false, or without a profile. Creating it marks the
  // profile changed; so must every writer of the element.
  QDomElement FindLayoutNode(bool create);
  static void MarkLayoutChanged();

  void accept() override;
  void reject() override;
  // Closing (OK's success, Cancel, the window's close) lets each frame finalize itself once, while the dialog is
  // still whole: a frame keeps its choices (the pair mode, say) under the dialog's own class.
  void done(int result) override;

protected:
  // Descendants create and configure their frames here.
  virtual void FormCreate() {}
  // The idle tick of the dialog: OK follows InputAccepted.
  virtual void InitiateAction();
  // Sends one transaction and waits for it with the controls locked (and
  // closing refused); the dialog shows the outcome itself.
  TVexalJobPtr SendAndWait(const QString& transaction, const TKelParams& params);
  // Hands a reply to OnTransactionExecuted, or, when it is provisional, keeps
  // the controls locked until the final one arrives.
  void ReplyArrived(QObject* sender, TVexalJob* job);
  // A followed job's final reply has been handled.
  virtual void FollowEnded() {}
  void LockControls(bool locked);
  // Runs a check of the session's validation manager with this dialog as the parent of its questions.
  int WithValidation(const std::function<int(TValidationManager&)>& check);
  void ShowRefusal(const TVexalJob* job);
  void ShowResultLine(const QString& text, bool failure);

  friend void PlaceField(QWidget*, TdlgBaseTransaction*, QLabel*, QWidget*, const TFieldPlace&);
  QVBoxLayout* fFrameLayout;
  QLabel* fResultLabel;
  QWidget* fRefusals;

private:
  TDovrManager* fManager = nullptr;
  TKelStore* fStore = nullptr;
  int fMode = dmNew;
  bool fFinalized = false;
  bool fInitialized = false;
  bool fCloseOnSuccess = true;
  bool fShowSuccess = true;
  bool fSending = false;
  bool fSucceeded = false;
  bool fRestoring = false;
  bool fFollowing = false;
  bool fFinalReply = false;
  int fTransCount = 0;
  int fTransKind = 0;
  std::unordered_map<std::type_index, std::pair<QPointer<QObject>, void*>> fDelegates;
  QString fTransactionName;
  QString fConfirmation;
  TKelParams fParams;
  TKelParams fSentParams;
  QString fLastResultText;
  QList<QPointer<TfrmBaseTransElem>> fFrames;
  QList<QPointer<TfrmBaseTransElem>> fLocked;
  QList<TFieldBinding> fFields;
  QList<QPointer<QWidget>> fLockedFields;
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

// ---- The builders' templates ------------------------------------------------

template <class T, class Self> Self& TFrameBuilderT<T, Self>::When(unsigned marketFlag)
{
  fWanted = fWanted && fDialog->HasMarketFlag(marketFlag);
  return self();
}

template <class T, class Self> Self& TFrameBuilderT<T, Self>::Unless(unsigned marketFlag)
{
  fWanted = fWanted && !fDialog->HasMarketFlag(marketFlag);
  return self();
}

template <class T, class Self> Self& TFrameBuilderT<T, Self>::WhenField(const QString& field)
{
  fWanted = fWanted && fDialog->HasTransactionField(field);
  return self();
}

template <class T, class Self> T* TFrameBuilderT<T, Self>::Build()
{
  if (fDone)
    return fFrame;
  fDone = true;
  if (!fWanted)
    return nullptr;
  fFrame = new T(fDialog);
  for (const auto& s : fSetUp)
    s(fFrame);
  fDialog->AddFrame(fFrame, fContainer);
  return fFrame;
}

template <class W, class Self> W* TFieldBuilderT<W, Self>::Build()
{
  if (!fPlaced) {
    fPlaced = true;
    PlaceField(fOwner, fDialog, fLabel, fControl, fPlace);
  }
  return fControl;
}

namespace krBaseTransaction {
void Initialization();
void Finalization();
}  // namespace krBaseTransaction
