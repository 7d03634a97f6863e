/*
 * Builds the terminal's options dialog, runs it and applies the user's choices. ShowOptionsDialog
 * creates the registered dialog class, translates it, tells it whether the terminal is connected
 * and only then calls Init, which relies on that flag. Init takes a copy of each signal's
 * settings; Save, called from accept, writes the copies back, so Cancel leaves the profile
 * untouched. The language choice is stored at once but takes effect at the next start.
 */
#include "krSetupDialog.h"

#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krDialogShow.h"
#include "krFrameworkServices.h"
#include "krFrameworkTexts_p.h"
#include "krSettings.h"
#include "krSignals.h"
#include "krTranslateClasses.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

TdlgBaseSetup::TdlgBaseSetup(QWidget* parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("dlgSetup"));
  setWindowTitle(tr("Options"));
  auto* layout = new QVBoxLayout(this);
  auto* language = new QFormLayout;
  fLanguage = new QComboBox(this);
  fLanguage->setObjectName(QStringLiteral("cbLanguage"));
  // English comes first and Russian is offered even when no translation names it. Names are
  // brought to one form, "GERMAN" to "German", so that spellings differing only in case make one
  // entry.
  QStringList languages{QStringLiteral("English")};
  for (const QString& l : Translator().Languages() + QStringList{QStringLiteral("Russian")}) {
    const QString name = l.left(1).toUpper() + l.mid(1).toLower();
    if (!name.isEmpty() && !languages.contains(name))
      languages << name;
  }
  // Shown in the user's language; the item's data is the name the settings keep.
  for (const QString& name : languages) {
    const QString shown = TranslateConst(QStringLiteral("SetupLanguage") + name);
    // An empty text, or one that still begins with the key's prefix, means there is no
    // translation; the plain name is shown instead.
    fLanguage->addItem(shown.isEmpty() || shown.startsWith(QLatin1String("SetupLanguage")) ? name : shown, name);
  }
  // Case is ignored in the match. If nothing matches, the first entry, English, stays selected.
  if (TVexalSettingsManager* s = GetSettings(); s && s->Globals()) {
    const QString kept = s->Globals()->Language();
    for (int i = 0; i < fLanguage->count(); ++i)
      if (fLanguage->itemData(i).toString().compare(kept, Qt::CaseInsensitive) == 0)
        fLanguage->setCurrentIndex(i);
  }
  language->addRow(TranslateConst(QStringLiteral("SetupLanguageCaption")), fLanguage);
  layout->addLayout(language);
  fPages = new QTabWidget(this);
  fPages->setObjectName(QStringLiteral("Pages"));
  layout->addWidget(fPages);
  // The order of these calls is also the order in which SetPageShown puts hidden pages back.
  fActionsPage = AddPage("ActionsPage", tr("Actions"));
  fAdvancedPage = AddPage("AdvancedPage", tr("Advanced"));
  fTablesPage = AddPage("TablesPage", tr("Tables"));
  fSignalsPage = AddPage("SignalsPage", tr("Signals"));
  fWebPage = AddPage("WebPage", tr("Web"));
  fOrderEntry = new QGroupBox(tr(" Order entry "), fActionsPage);
  fOrderEntry->setObjectName(QStringLiteral("OrderEntry"));
  // The layout installs itself on the group box, which then owns it, so no pointer is kept.
  new QVBoxLayout(fOrderEntry);
  fActionsPage->layout()->addWidget(fOrderEntry);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TdlgBaseSetup::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TdlgBaseSetup::reject);
  layout->addWidget(buttons);
}

QWidget* TdlgBaseSetup::AddPage(const char* name, const QString& caption)
{
  auto* page = new QWidget(fPages);
  page->setObjectName(QLatin1String(name));
  auto* l = new QVBoxLayout(page);
  l->setAlignment(Qt::AlignTop);
  // The page's caption is its tab's text (the language resource names the page).
  page->setWindowTitle(caption);
  fPages->addTab(page, caption);
  // Hidden pages stay in this list, which is how their place and caption are found again.
  fPageCaptions.emplace_back(page, caption);
  return page;
}

void TdlgBaseSetup::SetPageShown(QWidget* page, bool shown)
{
  const int at = fPages->indexOf(page);
  if (!shown) {
    // removeTab takes the page out of the tabs without deleting it, so the same widget can be
    // inserted later.
    if (at >= 0)
      fPages->removeTab(at);
    return;
  }
  if (at >= 0)
    return;
  // Back in its own place among the pages still shown.
  int index = 0;
  for (const auto& [p, caption] : fPageCaptions) {
    if (p == page) {
      // The window title goes before the stored caption, so a title changed after the page was
      // built becomes the tab's text.
      fPages->insertTab(index, page, page->windowTitle().isEmpty() ? caption : page->windowTitle());
      return;
    }
    // Only pages now shown move the position on. With Advanced hidden, bringing back Tables counts
    // 1 for Actions and 0 for Advanced, so Tables goes in at index 1.
    index += fPages->indexOf(p) >= 0;
  }
}

bool TdlgBaseSetup::PageShown(const QWidget* page) const { return fPages->indexOf(const_cast<QWidget*>(page)) >= 0; }

void TdlgBaseSetup::Init()
{
  // Offline the list stays empty, and Save then writes nothing.
  fEvents.clear();
  if (!fOnLine)
    return;
  std::vector<const TSignalEvent*> events;
  for (const TSignalEvent& e : TSignalManager::Instance().Events())
    if (e.Settings)
      events.push_back(&e);
  // Events with equal numbers keep the order in which the manager lists them.
  std::stable_sort(events.begin(), events.end(),
                   [](const TSignalEvent* a, const TSignalEvent* b) { return a->Number < b->Number; });
  // Several events may share one settings item. It is taken once, under the lowest number; a
  // second copy would overwrite the first one's changes in Save.
  for (const TSignalEvent* e : events)
    if (std::none_of(fEvents.begin(), fEvents.end(), [e](const TEvent& x) { return x.Item == e->Settings; }))
      fEvents.push_back({e->Settings, *e->Settings});
}

void TdlgBaseSetup::Save()
{
  if (!fOnLine)
    return;
  // Copied value by value: assigning the whole item would also replace its sound, options and
  // owner.
  for (TEvent& e : fEvents) {
    e.Item->SetEnabled(e.Copy.Enabled());
    e.Item->SetActive(e.Copy.Active());
    e.Item->SetReminderOn(e.Copy.ReminderOn());
    e.Item->SetReminderStart(e.Copy.ReminderStart());
    e.Item->SetReminderInterval(e.Copy.ReminderInterval());
  }
}

QString TdlgBaseSetup::RepeatText(const TSignalItemSettings& item) const
{
  // The interval is kept in seconds and shown in whole minutes: a start of 09:30 with 900 gives
  // "from 09:30 every 15 min.", while 90 seconds shows as 1.
  return TranslateConst(QStringLiteral("SetupRepeatText"))
      .arg(item.ReminderStart().toString(QStringLiteral("hh:mm")))
      .arg(item.ReminderInterval() / 60);
}

QString TdlgBaseSetup::NoRepeatText() const { return TranslateConst(QStringLiteral("SetupNoRepeatText")); }

void TdlgBaseSetup::accept()
{
  Save();
  // The language is read at the start: the choice is kept now and said to wait for the next one.
  if (TVexalSettingsManager* s = GetSettings(); s && s->Globals()) {
    const QString chosen = fLanguage->currentData().toString();
    // A difference in case alone is no change, so it causes neither a write nor a message.
    if (!chosen.isEmpty() && chosen.compare(s->Globals()->Language(), Qt::CaseInsensitive) != 0) {
      s->Globals()->SetLanguage(chosen);
      s->Globals()->MarkModified();
      Guarded([s] { s->SaveChanged(); });
      // The message names the language as the list shows it; the settings keep the untranslated
      // name from the item's data.
      MessageDlg(this, Format(TranslateConst(QStringLiteral("SetupLanguageNextStart")), {fLanguage->currentText()}),
                 mtInformation, {mrOk});
    }
  }
  // Called last, so the dialog is still open behind the message.
  QDialog::accept();
}

bool ShowOptionsDialog(TfmBaseMain* main)
{
  if (!SetupDialogClass || !main)
    return false;
  // newInstance needs an invokable constructor taking a QObject* and gives null without one; the
  // cast below then fails and the function returns false. The unique_ptr deletes the dialog on
  // every way out.
  std::unique_ptr<QObject> made(SetupDialogClass->newInstance(Q_ARG(QObject*, main)));
  auto* dlg = qobject_cast<TdlgBaseSetup*>(made.get());
  if (!dlg)
    return false;
  TranslateClassSections(dlg);
  dlg->SetOnLine(main->DovrManager() && main->DovrManager()->GetState() == csConnected);
  dlg->Init();
  // A handler in OnShowDialogModal replaces exec, and its result is read the same way.
  const int result = OnShowDialogModal ? OnShowDialogModal(dlg) : dlg->exec();
  if (result != QDialog::Accepted)
    return false;
  // The dialog still exists here, so the main form can read the choices from it.
  main->OptionsChanged(dlg);
  return true;
}

void TfmBaseMain::OptionsExecute(QObject*, IKelContext*) { ShowOptionsDialog(this); }

void krFrameworkTexts::SetupDialog()
{
  // The placeholders belong to their callers: %1 and %2 are filled by QString::arg in RepeatText,
  // %s by Format in accept. A language without a "SetupLanguage" entry of its own is listed under
  // its plain name.
  RegisterConsts({{"SetupRepeatText", "from %1 every %2 min."},
                  {"SetupNoRepeatText", "no repeat"},
                  {"SetupEventColumn", "Event"},
                  {"SetupRepeatColumn", "Repeat"},
                  {"SetupLanguageNextStart", "The terminal speaks %s from its next start."},
                  {"SetupLanguageCaption", "&Language (from the next start):"},
                  {"SetupLanguageEnglish", "English"},
                  {"SetupLanguageRussian", "Russian"}});
}
