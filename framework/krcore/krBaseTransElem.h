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
