#pragma once

// A lookup combo: a drop-down list over a view of a table, choosing one row by
// its key field and showing the row through one or more display fields.

#include "qwData.h"

#include <QComboBox>
#include <QPointer>
#include <QVariant>

#include <memory>

class TKelLookupCombo : public QComboBox
{
  Q_OBJECT
  Q_PROPERTY(QString KeyField READ KeyField WRITE SetKeyField)
  Q_PROPERTY(QString ListFields READ ListFields WRITE SetListFields)

public:
  explicit TKelLookupCombo(QWidget* parent = nullptr);
  ~TKelLookupCombo() override;

  // The rows offered. An owned view is freed by FreeKelLookup, by the next
  // SetListSource and with the combo.
  void SetListSource(TKelView* view, bool owned = false);
  TKelView* ListSource() const { return fView; }

  QString KeyField() const { return fKeyField; }
  void SetKeyField(const QString& field);
  // Display fields, "A;B" (comma or semicolon): the item text joins their values.
  QString ListFields() const { return fListFields; }
  void SetListFields(const QString& fields);
  // Rows the drop-down shows at once; 0: every row, at least 8.
  void SetDropDownCount(int count);
  // Typing allowed: the edit shows the chosen row's key, and a typed key the list lacks is the value all the same.
  void SetTypingAllowed(bool allowed);
  bool TypingAllowed() const { return fTyping; }

  // The key of the chosen row (with typing allowed: the typed text when it names no row); invalid when none.
  QVariant KeyValue() const;
  // Chooses the row of that key; an invalid key, a null or a key the list
  // lacks leaves nothing chosen. False when nothing is chosen afterwards.
  // A key the list lacks is kept and chosen when its row arrives (tables
  // load after the dialog opens), unless another choice comes first.
  bool SetKeyValue(const QVariant& key);
  TKelRecord CurrentRecord() const;
  bool HasCurrent() const { return CurrentRecord().IsValid(); }
  void ClearSelection() { SetKeyValue(QVariant()); }
  int RowCount() const { return count(); }
  // The item list again from the view, keeping the chosen key when the view still has it.
  void UpdateList();

  // As the combo's own hints, each item's text measured once per font across combos (a list of every security
  // is measured by every dialog that offers it).
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

signals:
  // The chosen key differs from before (the user's choice or the program's).
  void KeyChanged();

private:
  QString ItemText(const TKelRecord& r) const;
  void Emit();
  // With typing allowed: the chosen row's key into the edit.
  void ShowKey();

  QPointer<TKelView> fView;
  std::unique_ptr<TKelView> fOwned;
  TKelViewLink fLink;
  QString fKeyField;
  QString fListFields;
  int fDropDownCount = 0;
  int fKeyColumn = -1;
  QVector<int> fListColumns;
  bool fRebuilding = false;
  bool fTyping = false;
  QVariant fKey;      // the key last told through KeyChanged
  QVariant fPending;  // the key asked for before its row arrived

  // The hints kept as the combo keeps its own: until the font or style changes, the first showing (adjusted on
  // first show) or the items change (adjusted to contents), with the settings they were made for.
  struct THint
  {
    QSize Size;
    int Policy = -1;
    int MinimumLength = -1;
    bool Editable = false;
  };
  QSize Hint(THint& kept) const;
  mutable THint fHint, fMinimumHint;
  bool fShownOnce = false;
};

// Releases the combo's list (and frees the view when the combo owns it); the
// combo offers nothing afterwards.
void FreeKelLookup(TKelLookupCombo* combo);
