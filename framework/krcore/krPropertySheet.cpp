/*
 * Shows a browse window's settings page in a dialog and hands it back to the window to be saved.
 * The dialog's constructor makes the page from the class the window names, lets the window fill
 * it, and only then listens for changes. From there a control's NotifyChanged emits Changed, which
 * enables Apply; Apply saves and disables the button again. The fill must stay between BeginFill
 * and EndFill, or it would count as a change.
 */
#include "krPropertySheet.h"

#include "krBaseBrowse.h"
#include "krFrameworkTexts_p.h"
#include "krTranslateClasses.h"
#include "krTranslateConst.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

// ---- TfrPropertySheet

TfrPropertySheet::TfrPropertySheet(QWidget* parent) : QWidget(parent)
{
  fContent = new QVBoxLayout(this);
  fContent->setObjectName(QStringLiteral("Content"));
}

void TfrPropertySheet::NotifyChanged()
{
  // fFilling is a counter, so nested fills stay silent until the outermost EndFill.
  if (fFilling > 0)
    return;
  fModified = true;
  emit Changed();
}

QString TfrPropertySheet::Title() const { return QStringLiteral("Properties"); }

void TfrPropertySheet::showEvent(QShowEvent* event)
{
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored, and do not count. The flag is set before DoShow, so a show event raised from within
  // it cannot run it again.
  if (!fShown && !event->spontaneous()) {
    fShown = true;
    DoShow();
  }
  QWidget::showEvent(event);
}

// ---- TfrSetupQuotes, TfrSetupOrderbook

TfrSetupQuotes::TfrSetupQuotes(QWidget* parent) : TfrPropertySheet(parent)
{
  setObjectName(QStringLiteral("SetupQuotes"));
}

QString TfrSetupQuotes::Title() const { return QStringLiteral("Quotes"); }

TfrSetupOrderbook::TfrSetupOrderbook(QWidget* parent) : TfrSetupQuotes(parent)
{
  setObjectName(QStringLiteral("SetupOrderbook"));
}

QString TfrSetupOrderbook::Title() const { return QStringLiteral("Orderbook"); }

// ---- TdlgPropertySheet

TdlgPropertySheet::TdlgPropertySheet(TfrBaseBrowse* browse, QWidget* parent)
    : QDialog(parent), fBrowseGuard(browse), fBrowse(browse)
{
  setObjectName(QStringLiteral("dlgPropertySheet"));
  setWindowTitle(browse ? Format(TranslateConst(QStringLiteral("PropertiesOf")), {browse->windowTitle()})
                        : TranslateConst(QStringLiteral("Properties")));
  auto* box = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("Pages"));
  box->addWidget(tabs, 1);
  fButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
  OkButton()->setObjectName(QStringLiteral("btnOk"));
  fButtons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  ApplyButton()->setObjectName(QStringLiteral("btnApply"));
  box->addWidget(fButtons);
  connect(fButtons, &QDialogButtonBox::accepted, this, &TdlgPropertySheet::accept);
  connect(fButtons, &QDialogButtonBox::rejected, this, &TdlgPropertySheet::reject);
  connect(ApplyButton(), &QPushButton::clicked, this, &TdlgPropertySheet::Apply);
  ApplyButton()->setEnabled(false);

  // Without a window, or when it names no class, no sheet is made and the constructor returns
  // early; below that return browse is therefore not null.
  const TPropertySheetClass make = browse ? browse->GetPropertySheetClass() : TPropertySheetClass();
  if (make)
    fSheet = make(tabs);
  if (!fSheet)
    return;
  // The dialog's and the sheet's captions in the chosen language ([PropertySheet], [SetupOrderbookCX]...); a
  // "Caption" of the sheet names its tab.
  TranslateClassSections(this);
  TranslateClassSections(fSheet);
  // Title() is the fallback: with no window title set, a TfrSetupQuotes page gets the tab
  // "Quotes".
  tabs->addTab(fSheet, fSheet->windowTitle().isEmpty() ? fSheet->Title() : fSheet->windowTitle());
  fSheet->BeginFill();
  browse->InitPropertySheets(fSheet);
  fSheet->EndFill();
  fSheet->SetModified(false);
  // Connected after the fill, so Apply stays disabled until the first real change. The connection
  // is kept for the destructor to cut.
  fSheetChanged = connect(fSheet, &TfrPropertySheet::Changed, this, [this] { ApplyButton()->setEnabled(true); });
}

TdlgPropertySheet::~TdlgPropertySheet()
{
  // The sheet is a child and dies after this dialog's part of the object: what
  // it signals while it is destroyed (its lookups let go) must not reach it.
  disconnect(fSheetChanged);
}

// The guard turns null when the window is destroyed, while fBrowse would still hold the old
// address; go through this method after construction.
TfrBaseBrowse* TdlgPropertySheet::Browse() const { return fBrowseGuard ? fBrowse : nullptr; }

QPushButton* TdlgPropertySheet::OkButton() const { return fButtons->button(QDialogButtonBox::Ok); }

QPushButton* TdlgPropertySheet::ApplyButton() const { return fButtons->button(QDialogButtonBox::Apply); }

void TdlgPropertySheet::Apply()
{
  if (TfrBaseBrowse* b = Browse(); b && fSheet)
    b->SavePropertySheets(fSheet);
  // The page counts as unmodified afterwards even if the window is gone and nothing was saved.
  if (fSheet)
    fSheet->SetModified(false);
  ApplyButton()->setEnabled(false);
}

void TdlgPropertySheet::accept()
{
  // Saves before the dialog closes, and does so even when nothing changed; Cancel goes to reject
  // and skips this.
  Apply();
  QDialog::accept();
}

// The texts of the views' own parts: the property sheets here, the charts' volume band.
void krFrameworkTexts::Views() { RegisterConsts({{"Properties", "Properties"}, {"PropertiesOf", "Properties: %s"}}); }
