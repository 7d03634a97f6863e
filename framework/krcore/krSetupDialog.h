#pragma once

// The framework's options dialog: five pages a terminal fills, the on-line
// flag (opened with a session, whose options may then be edited) and the
// signal events, edited as copies of the profile's items and written back
// only by Save. The terminal's class derives from it (SetupDialogClass).

#include "krSettingsSignals.h"

#include <QDialog>
#include <QString>

#include <vector>

class QComboBox;
class QGroupBox;
class QTabWidget;
class TfmBaseMain;

class TdlgBaseSetup : public QDialog
{
  Q_OBJECT
  Q_PROPERTY(bool OnLine READ OnLine WRITE SetOnLine)
public:
  explicit TdlgBaseSetup(QWidget* parent = nullptr);

  bool OnLine() const { return fOnLine; }
  void SetOnLine(bool on) { fOnLine = on; }

  QTabWidget* Pages() const { return fPages; }
  QWidget* ActionsPage() const { return fActionsPage; }
  QWidget* AdvancedPage() const { return fAdvancedPage; }
  QWidget* TablesPage() const { return fTablesPage; }
  QWidget* SignalsPage() const { return fSignalsPage; }
  QWidget* WebPage() const { return fWebPage; }
  // The order-entry group of the actions page, where terminals put their entry options.
  QGroupBox* OrderEntryGroup() const { return fOrderEntry; }
  // The terminal's language (config.xml's Language), above the pages: on-line or not, it takes effect at the next
  // start, and OK says so when it changed.
  QComboBox* LanguageBox() const { return fLanguage; }
  // A page keeps its tab only while shown.
  void SetPageShown(QWidget* page, bool shown);
  bool PageShown(const QWidget* page) const;

  // On-line: the signal events as copies, in the order the user sees them.
  virtual void Init();
  // On-line: the copies back into the profile's items.
  virtual void Save();

  int EventCount() const { return int(fEvents.size()); }
  TSignalItemSettings& Event(int index) { return fEvents.at(size_t(index)).Copy; }
  // "from %1 every %2 min." with the start as hh:mm and the whole minutes.
  QString RepeatText(const TSignalItemSettings& item) const;
  QString NoRepeatText() const;

  // OK: Save first, then closed with Accepted.
  void accept() override;

private:
  struct TEvent
  {
    TSignalItemSettings* Item;
    TSignalItemSettings Copy;
  };
  QWidget* AddPage(const char* name, const QString& caption);

  bool fOnLine = false;
  QTabWidget* fPages;
  QWidget* fActionsPage;
  QWidget* fAdvancedPage;
  QWidget* fTablesPage;
  QWidget* fSignalsPage;
  QWidget* fWebPage;
  QGroupBox* fOrderEntry;
  QComboBox* fLanguage;
  std::vector<TEvent> fEvents;
  std::vector<std::pair<QWidget*, QString>> fPageCaptions;
};

// The options dialog of SetupDialogClass over the main window, on-line while
// its session is up: OK saves, then the window hears OptionsChanged. False
// when there is no such class or the user cancelled (nothing is saved).
bool ShowOptionsDialog(TfmBaseMain* main);
