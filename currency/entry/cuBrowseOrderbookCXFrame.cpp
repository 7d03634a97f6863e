/*
 * Puts a caption panel and the one-click strip above the order book and keeps both in step with
 * the book's security. FindSecurity sets the swap flag, hands the security to the strip and
 * refreshes the captions; ReadyQuotes passes quotes on to the strip. SetStripVisible takes the
 * wish from the saved layout or the property sheet, and TurboModeAllowed can veto it by board. The
 * strip's turbo and lock states choose the caption's icon.
 */
#include "cuBrowseOrderbookCXFrame.h"

#include "cuSettings.h"
#include "cuSetupOrderbookCXFrame.h"
#include "cuTerminalWindow.h"
#include "cuTurboOrderFrame.h"
#include "krBaseMainForm.h"
#include "krTranslateConst.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDomElement>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

TfrBrowseOrderbookCX::TfrBrowseOrderbookCX(QWidget* parent) : TfrBrowseOrderbook(parent)
{
  // The red frame of turbo mode is drawn by the style sheet.
  setAttribute(Qt::WA_StyledBackground);
  // Made before the caption, because UpdateCaption below reads the strip's turbo and lock states.
  frmTurboOrder = new TfrTurboOrder(this);
  fCaption = new QWidget(this);
  fCaption->setObjectName(QStringLiteral("CaptionPanel"));
  auto* row = new QHBoxLayout(fCaption);
  row->setContentsMargins(2, 1, 2, 1);
  fIcon = new QToolButton(fCaption);
  fIcon->setObjectName(QStringLiteral("CaptionIcon"));
  fIcon->setAutoRaise(true);
  fTitle = new QLabel(fCaption);
  row->addWidget(fIcon);
  row->addWidget(fTitle, 1);
  connect(fIcon, &QToolButton::clicked, this, [this] {
    if (frmTurboOrder->TurboMode())
      frmTurboOrder->FrameIconClicked();
  });
  // Indices 0 and 1 push whatever the base has laid out below the caption and the strip.
  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) {
    box->insertWidget(0, fCaption);
    box->insertWidget(1, frmTurboOrder);
  }
  UpdateCaption();
  // UpdateShortFormats finds these by name, with "Swap" put in front for a swap, so the four names
  // must keep that pattern.
  RegisterConst(QStringLiteral("BuyShortFormat"), BuyShortFormat());
  RegisterConst(QStringLiteral("SellShortFormat"), SellShortFormat());
  RegisterConst(QStringLiteral("SwapBuyShortFormat"), QStringLiteral("(S/B) %s"));
  RegisterConst(QStringLiteral("SwapSellShortFormat"), QStringLiteral("(B/S) %s"));
}

void TfrBrowseOrderbookCX::SetupGrid()
{
  TfrBrowseOrderbook::SetupGrid();
  UpdateShortFormats();
  UpdateTurboFrame();
  // The strip's figures read 2 points larger than the book's.
  QFont font = Grid() ? Grid()->font() : this->font();
  // A font sized in pixels reports a point size of -1 and is left as it is; a 10 point font
  // becomes 12.
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() + 2);
  frmTurboOrder->SetButtonFont(font);
}

void TfrBrowseOrderbookCX::UpdateTurboFrame()
{
  const TColorItem* item = Styles().Find(QStringLiteral("TurboMode"));
  const bool own = item && item->Color != clDefault;
  for (QWidget* w : {static_cast<QWidget*>(frmTurboOrder), fCaption}) {
    // The strip takes the colour whenever the book has one, the caption only while the strip is
    // shown. isVisibleTo answers for the frame itself, so this also works before the window is on
    // screen.
    const bool paint = own && (w == frmTurboOrder || frmTurboOrder->isVisibleTo(this));
    w->setAutoFillBackground(paint);
    // Starting from the frame's own palette drops a colour painted earlier when the style no
    // longer has one.
    QPalette pal = palette();
    if (paint)
      pal.setColor(QPalette::Window, TColorToQColor(item->Color));
    w->setPalette(pal);
  }
}

TPropertySheetClass TfrBrowseOrderbookCX::GetPropertySheetClass() const
{
  return PropertySheetClassOf<TfrSetupOrderbookCX>();
}

namespace {

// The security the book's parameters name, as the confirmation rules key it.
TKelParams BookSecurity(TfrBrowseOrderbookCX* book)
{
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), book->SecBoard());
  p.Put(QStringLiteral("SECCODE"), book->SecCode());
  return p;
}

}  // namespace

void TfrBrowseOrderbookCX::InitPropertySheets(TfrPropertySheet* sheet)
{
  TfrBrowseOrderbook::InitPropertySheets(sheet);
  auto* page = qobject_cast<TfrSetupOrderbookCX*>(sheet);
  if (!page)
    return;
  // On a board without one-click orders the box is both disabled and unchecked, whatever the
  // strip's state.
  const bool allowed = TurboModeAllowed();
  page->BuySellButtons()->setEnabled(allowed);
  page->BuySellButtons()->setChecked(allowed && StripVisible());
  page->MarkBestQuotes()->setChecked(MarkBestQuotes());
  TCXProfile* profile = Settings() ? Settings()->GetProfile() : nullptr;
  // Without a profile the page shows choice 0; the numbers are those of TConfirmationOverride,
  // which the save casts back.
  page->SetSecConfirmation(profile ? int(profile->IsConfirmationOverridden(BookSecurity(this))) : 0);
}

void TfrBrowseOrderbookCX::SavePropertySheets(TfrPropertySheet* sheet)
{
  TfrBrowseOrderbook::SavePropertySheets(sheet);
  auto* page = qobject_cast<TfrSetupOrderbookCX*>(sheet);
  if (!page)
    return;
  // A disabled box carries no choice of the user's, so the strip is then left alone.
  if (page->BuySellButtons()->isEnabled())
    SetStripVisible(page->BuySellButtons()->isChecked());
  SetMarkBestQuotes(page->MarkBestQuotes()->isChecked());
  if (TCXProfile* profile = Settings() ? Settings()->GetProfile() : nullptr)
    profile->OverrideConfirmation(BookSecurity(this), TCXProfile::TConfirmationOverride(page->SecConfirmation()));
  UpdateTurboFrame();
}

void TfrBrowseOrderbookCX::UpdateShortFormats()
{
  // A swap's buyer sells first: its side columns read so.
  const QString prefix = fIsSwap ? QStringLiteral("Swap") : QString();
  SetShortFormats(TranslateConst(prefix + QStringLiteral("BuyShortFormat")),
                  TranslateConst(prefix + QStringLiteral("SellShortFormat")));
}

void TfrBrowseOrderbookCX::UpdateCaption()
{
  const bool turbo = frmTurboOrder->TurboMode(), locked = frmTurboOrder->TurboLocked();
  // The lock is tested first: a locked book shows the stop icon even while turbo is on.
  const QStyle::StandardPixmap icon = locked  ? QStyle::SP_BrowserStop
                                      : turbo ? QStyle::SP_MediaSeekForward
                                              : QStyle::SP_FileDialogDetailedView;
  fIcon->setIcon(style()->standardIcon(icon));
  fIcon->setToolTip(locked  ? QStringLiteral("The book is locked: click to unlock")
                    : turbo ? QStringLiteral("Turbo mode: click to lock the book")
                            : QString());
  // Until the security's row is found, the caption is built from the board and code in the book's
  // parameters.
  const TKelRecord sec = Security();
  fTitle->setText(sec.IsValid() ? sec.AsString(QStringLiteral("SECBOARD")) + QLatin1Char(' ') +
                                      sec.AsString(QStringLiteral("SECCODE"))
                                : SecBoard() + QLatin1Char(' ') + SecCode());
}

void TfrBrowseOrderbookCX::SetStripVisible(bool on)
{
  // The board has the last word: a request to show the strip where it isn't allowed hides it and
  // ends turbo mode.
  const bool shown = on && TurboModeAllowed();
  frmTurboOrder->setVisible(shown);
  // A strip hidden while its window is not on screen gets no hide event.
  if (!shown)
    frmTurboOrder->SetTurboMode(false);
}

// isHidden tells only whether the strip itself was hidden. isVisible would also be false while the
// window is off screen, and a layout saved then would lose the strip.
bool TfrBrowseOrderbookCX::StripVisible() const { return !frmTurboOrder->isHidden(); }

void TfrBrowseOrderbookCX::DoLoadExtra(const QDomElement& node)
{
  TfrBrowseOrderbook::DoLoadExtra(node);
  SetStripVisible(LayoutValueTrue(node, QStringLiteral("BuySellButtons")));
  SetMarkBestQuotes(LayoutValueTrue(node, QStringLiteral("MarkBestQuotes")));
  // Comes after SetStripVisible, because the caption's colour depends on whether the strip is
  // shown.
  UpdateTurboFrame();
}

void TfrBrowseOrderbookCX::DoSaveExtra(QDomElement& node) const
{
  TfrBrowseOrderbook::DoSaveExtra(node);
  SetLayoutValue(node, QStringLiteral("BuySellButtons"), TurboModeAllowed() && StripVisible());
  SetLayoutValue(node, QStringLiteral("MarkBestQuotes"), MarkBestQuotes());
}

bool TfrBrowseOrderbookCX::TurboModeAllowed() const
{
  // The found row's board goes before the parameter's, which serves until there is a row.
  const QString board = Security().IsValid() ? Security().AsString(QStringLiteral("SECBOARD")) : SecBoard();
  return board != QLatin1String("FIXS") && board != QLatin1String("WAPS");
}

TKelRecord TfrBrowseOrderbookCX::FindSecurity(bool force)
{
  // Read before the base call, which may find the security: the type, the strip's security and the
  // captions are then set on the first find or when forced, not on every pass.
  const bool known = Security().IsValid();
  const TKelRecord row = TfrBrowseOrderbook::FindSecurity(force);
  if ((!known || force) && row.IsValid()) {
    TfmBaseMain* main = ITerminalWindow::Window();
    fIsSwap = main && main->GetInstrumentType(row) == QLatin1String("W");
    frmTurboOrder->SetSecurity(row);
    UpdateShortFormats();
    UpdateCaption();
  }
  if (!TurboModeAllowed())
    frmTurboOrder->hide();
  return row;
}

void TfrBrowseOrderbookCX::MakeQuotes()
{
  // The swap flag must be up to date before the texts are applied below.
  FindSecurity(false);
  TfrBrowseOrderbook::MakeQuotes();
  fBuySellTexts.Apply(*this, fIsSwap);
}

void TfrBrowseOrderbookCX::ReadyQuotes(const TQuoteIndices& quotes)
{
  TfrBrowseOrderbook::ReadyQuotes(quotes);
  frmTurboOrder->UpdateQuotes(quotes);
}
