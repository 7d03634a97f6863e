#pragma once

// Input frames of the transaction dialogs: small widgets with a parameter
// name, a load (from parameters), a save (to parameters), a change signal,
// enabled and visible rules, a value mode, and the idle tick
// (InitiateAction) the framework gives every live frame.

#include "krConsts.h"
#include "qwData.h"
#include "qwParams.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class TVexalNumberEdit;
class TdlgBaseTransaction;

// A frame's row of controls, with no margins of its own (the dialog spaces its frames).
QHBoxLayout* FrameRow(QWidget* frame);

// The hidden parameter of a dialog that repeats an earlier entry (a copy); never sent.
inline constexpr char kRepeatEntryParam[] = "$REPEAT$";

class TfrmBaseTransElem : public QFrame
{
  Q_OBJECT
  Q_PROPERTY(QString ParamName READ ParamName WRITE SetParamName)
  Q_PROPERTY(int ValueMode READ ValueMode WRITE SetValueMode)
  Q_PROPERTY(int Options READ Options WRITE SetOptions)

public:
  Q_INVOKABLE explicit TfrmBaseTransElem(QObject* owner = nullptr);
  ~TfrmBaseTransElem() override;

  // The transaction parameter the frame shows and gathers.
  QString ParamName() const { return fParamName; }
  void SetParamName(const QString& name) { fParamName = name; }
  // 0 disabled, 1 values may be negative, 2 ordinary values.
  int ValueMode() const { return fValueMode; }
  virtual void SetValueMode(int mode);
  // The framework's option flag of a frame; its meaning is the frame's.
  int Options() const { return fOptions; }
  void SetOptions(int o) { fOptions = o; }

  // The dialog the frame sits on (null outside one).
  TdlgBaseTransaction* Dialog() const;
  int DialogMode() const;

  // ---- What the dialog calls.
  // Fills the frame from params with the frame's signals blocked, so a
  // programmatic fill never looks like the user's change.
  void Load(const TKelParams& params);
  void Save(TKelParams& params) { GatherParams(params); }
  bool Loading() const { return fLoading > 0; }

  virtual void InitializeControls() {}
  virtual void FinalizeControls() {}
  virtual void DisplayParams(const TKelParams& params) {}
  virtual void GatherParams(TKelParams& params) {}
  // False stops the transaction; the frame shows why itself.
  virtual bool Validate(TKelParams& params) { return true; }
  // The dialog asks Validate of a hidden frame too (checks without controls of their own).
  virtual bool ValidatesHidden() const { return false; }
  // OK stays unavailable while a frame answers false.
  virtual bool InputAccepted() const { return true; }
  // Why the input is refused, naming the field (empty: nothing refused). A
  // frame with a refusal keeps OK unavailable; the text shows beside its
  // controls and goes once the input is corrected.
  virtual QString Refusal() const { return QString(); }
  // Shows Refusal() of an enabled, shown frame (the idle tick calls it too).
  void ShowRefusal();
  QString RefusalShown() const;
  // Another frame (or this one) changed; control is the one that changed.
  virtual void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) {}
  // The dialog's security (invalid for none) with its board's order methods.
  virtual void SecurityChanged(const TKelRecord& security, qint64 orderMethods) {}
  // The dialog's board row (of BOARDS; invalid for none).
  virtual void BoardChanged(const TKelRecord& board) {}
  virtual void BuySellChanged(const QString& side) {}
  // Asked after the dialog is filled, before it shows: false keeps it from opening (the frame has told the
  // user why).
  virtual bool CanShow() { return true; }
  // The profile's options changed while the dialog is open.
  virtual void SettingsChanged() {}
  // The idle tick: the default applies the enabled and visible rules.
  virtual void InitiateAction() { UpdateEnabledState(); }
  virtual void UpdateEnabledState();

  // Rules evaluated on every idle tick; empty rules leave the state alone.
  void SetEnabledRule(std::function<bool()> rule) { fEnabledRule = std::move(rule); }
  void SetVisibleRule(std::function<bool()> rule) { fVisibleRule = std::move(rule); }

  // The nearest frame of class T: in the same parent first, then further up.
  template <class T> T* FindNearestFrame() const
  {
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
      for (T* f : p->findChildren<T*>())
        if (f != this)
          return f;
    return nullptr;
  }

signals:
  void Changed(TfrmBaseTransElem* frame, QWidget* control);

protected:
  // Controls call it on a user's change; nothing is told while loading.
  void NotifyChanged(QWidget* control);
  // A caption as a refusal names its field: "&Lots:" -> "Lots".
  static QString FieldName(const QString& caption);

private:
  QString fParamName;
  QPointer<QLabel> fRefusal;  // in the dialog's refusal area, else under the frame's controls
  int fValueMode = vmNormal;
  int fOptions = 0;
  int fLoading = 0;
  int fIdleClient = 0;
  std::function<bool()> fEnabledRule;
  std::function<bool()> fVisibleRule;
};

// A caption and a one-line text; the parameter's text as it stands (never
// trimmed: a single space is a value).
class TfrmTransElemEdit : public TfrmBaseTransElem
{
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
  Q_INVOKABLE explicit TfrmTransElemEdit(QObject* owner = nullptr);

  QString Caption() const;
  void SetCaption(const QString& c);
  QLineEdit* Editor() const { return fEdit; }
  // The number edit of a frame whose value is a number (null for a text frame).
  TVexalNumberEdit* NumberEditor() const { return fNumber; }
  QString Text() const;
  void SetText(const QString& text);
  // An empty text is not gathered (the parameter is left as it was) unless required.
  bool Required() const { return fRequired; }
  void SetRequired(bool r) { fRequired = r; }
  // Typed letters become capitals (ids the trading system keeps in upper case).
  void SetUpperCase(bool u) { fUpperCase = u; }
  // The text is gathered and judged without its outer spaces (spaces alone are no value).
  void SetTrimmed(bool t) { fTrimmed = t; }
  void SetMaxLength(int n);

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QString Refusal() const override { return NumberRefusal(); }

protected:
  // A frame for a number: its editor is the number edit given (taken over), which refuses, never changes, a
  // text it cannot hold; its reason shows in the frame's refusal line.
  TfrmTransElemEdit(QObject* owner, TVexalNumberEdit* number);
  // Why the number edit refuses its text, naming the field (empty for a text frame or a number taken).
  QString NumberRefusal() const;
  QString Field() const { return FieldName(Caption()); }
  QLabel* fLabel;
  QLineEdit* fEdit;
  TVexalNumberEdit* fNumber = nullptr;
  bool fRequired = false;

private:
  QString Value() const;
  bool fUpperCase = false;
  bool fTrimmed = false;
};

// A check box gathering one of two values.
class TfrmTransElemCheck : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemCheck(QObject* owner = nullptr);

  void SetCaption(const QString& c);
  void SetValues(const QVariant& on, const QVariant& off);
  class QCheckBox* Box() const { return fBox; }
  bool Checked() const;

  // Checked when the parameter's text begins with the checked value's.
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  class QCheckBox* fBox;
  QVariant fOn = QStringLiteral("Y");
  QVariant fOff = QStringLiteral("N");
};

// A caption and a choice of one row of a store table, gathered by its key.
class TfrmTransElemLookup : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemLookup(QObject* owner = nullptr);

  void SetCaption(const QString& c);
  // The table (of the dialog's store), its key field and the fields shown.
  void SetSource(const QString& table, const QString& keyField, const QString& listFields);
  class TKelLookupCombo* List() const { return fList; }
  void SetRequired(bool r) { fRequired = r; }

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  QLabel* fLabel;
  class TKelLookupCombo* fList;
  QString fTable;
  bool fRequired = false;
};

// A price: a decimal number; the value mode decides whether it may be
// negative (1) or is not entered at all (0).
class TfrmTransElemPriceBase : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemPriceBase(QObject* owner = nullptr);
  // The whole digits a price may have: more than a double sent for it keeps exactly are refused.
  static constexpr int kPriceDigits = 12;
  void SetValueMode(int mode) override;
  bool HasValue() const;
  double Value() const;
  void SetValue(double v);

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  // A typed text that is no number, or a negative one where none may be.
  QString Refusal() const override;
  void UpdateEnabledState() override;
};

// A quantity in lots: a whole number above zero.
class TfrmTransElemQtyBase : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemQtyBase(QObject* owner = nullptr);
  // The digits of a quantity: the largest a 64-bit count holds whole.
  static constexpr int kQtyDigits = 18;
  qint64 Value() const;  // 0 when not a valid quantity
  void SetValue(qint64 v);

  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  // A typed text that is no whole number above zero (an empty one is not refused: it asks nothing yet).
  QString Refusal() const override;
};

// The buy/sell choice of dialogs without tabs: two radio-like buttons.
class TfrmTransElemBuySell : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemBuySell(QObject* owner = nullptr);
  QString Side() const { return fSide; }  // "B", "S" or empty
  void SetSide(const QString& side);

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override { return fSide == QLatin1String("B") || fSide == QLatin1String("S"); }

private:
  void Choose(const QString& side, QWidget* control);
  QString fSide;
  class QPushButton* fBuy;
  class QPushButton* fSell;
};

// The trading account. The terminal's default account of a firm is the layer options' OnGetDefaultAccount.
class TfrmTransElemTrdAcc : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemTrdAcc(QObject* owner = nullptr);

  // The firm whose accounts are offered; a changed firm asks for its default.
  void SetFirm(const QString& firm);
  QString Firm() const { return fFirm; }
  void DisplayParams(const TKelParams& params) override;

private:
  QString fFirm;
};

namespace krBaseTransElem {
// Registers the framework's frames by class name.
void Initialization();
void Finalization();
}  // namespace krBaseTransElem
