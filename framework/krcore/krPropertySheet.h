#pragma once

// Property sheets of browse windows: a window names the class of its page of
// settings (GetPropertySheetClass), fills the page as the sheet opens
// (InitPropertySheets) and reads it back when the user confirms
// (SavePropertySheets). The page's controls report each change; filling the
// page reports none.

#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

class QDialogButtonBox;
class QPushButton;
class TfrBaseBrowse;

class TfrPropertySheet : public QWidget
{
  Q_OBJECT
public:
  explicit TfrPropertySheet(QWidget* parent = nullptr);

  // The change notice: a control of the page changed (ignored while filling).
  void NotifyChanged();
  bool Modified() const { return fModified; }
  void SetModified(bool modified) { fModified = modified; }
  // The window fills the page between these two; no change is reported meanwhile.
  void BeginFill() { ++fFilling; }
  void EndFill() { --fFilling; }
  bool Filling() const { return fFilling > 0; }

  // The page's tab text.
  virtual QString Title() const;
  // Where subclasses add their groups, top to bottom.
  QVBoxLayout* Content() const { return fContent; }

signals:
  void Changed();

protected:
  // Runs once, before the page is first shown (after the window filled it).
  virtual void DoShow() {}
  void showEvent(QShowEvent* event) override;

private:
  QVBoxLayout* fContent;
  bool fModified = false;
  bool fShown = false;
  int fFilling = 0;
};

using TPropertySheetClass = std::function<TfrPropertySheet*(QWidget* parent)>;
template <class T> TPropertySheetClass PropertySheetClassOf()
{
  return [](QWidget* parent) -> TfrPropertySheet* { return new T(parent); };
}

// The page of quote windows; the order book's extends it.
class TfrSetupQuotes : public TfrPropertySheet
{
  Q_OBJECT
public:
  explicit TfrSetupQuotes(QWidget* parent = nullptr);
  QString Title() const override;
};

class TfrSetupOrderbook : public TfrSetupQuotes
{
  Q_OBJECT
public:
  explicit TfrSetupOrderbook(QWidget* parent = nullptr);
  QString Title() const override;
};

// The dialog over one window's page: OK saves and closes, Apply saves and
// stays, Cancel leaves the window as it was. The window filled the page when
// the dialog was made; a window gone meanwhile saves nothing.
class TdlgPropertySheet : public QDialog
{
  Q_OBJECT
public:
  explicit TdlgPropertySheet(TfrBaseBrowse* browse, QWidget* parent = nullptr);
  ~TdlgPropertySheet() override;

  TfrPropertySheet* Sheet() const { return fSheet; }
  QPushButton* OkButton() const;
  QPushButton* ApplyButton() const;
  // Hands the page to the window and clears its changes.
  void Apply();
  void accept() override;

private:
  TfrBaseBrowse* Browse() const;

  QPointer<QObject> fBrowseGuard;
  TfrBaseBrowse* fBrowse = nullptr;
  TfrPropertySheet* fSheet = nullptr;
  QMetaObject::Connection fSheetChanged;
  QDialogButtonBox* fButtons = nullptr;
};
