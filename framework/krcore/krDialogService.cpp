/*
 * Shows message, task and file dialogs through one replaceable service, to which the free
 * functions pass their calls. The widget service turns a request into a message box, runs it and
 * returns the modal result stored on the clicked button. The scripted service shows nothing: it
 * records what was asked and answers from queues filled beforehand. File dialogs have a default
 * implementation in the interface itself, which the widget service inherits.
 */
#include "krDialogService.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "krErrors.h"

namespace {

// Several modal results share a Qt button: mrTryAgain looks like mrRetry, mrContinue like mrOk,
// mrAll like mrYesToAll. The mapping can't be reversed, so the original number has to be kept
// beside the button.
QMessageBox::StandardButton ToStandard(int mr)
{
  switch (mr) {
  case mrOk:
    return QMessageBox::Ok;
  case mrCancel:
    return QMessageBox::Cancel;
  case mrAbort:
    return QMessageBox::Abort;
  case mrRetry:
    return QMessageBox::Retry;
  case mrIgnore:
    return QMessageBox::Ignore;
  case mrYes:
    return QMessageBox::Yes;
  case mrNo:
    return QMessageBox::No;
  case mrClose:
    return QMessageBox::Close;
  case mrHelp:
    return QMessageBox::Help;
  case mrTryAgain:
    return QMessageBox::Retry;
  case mrContinue:
    return QMessageBox::Ok;
  case mrAll:
    return QMessageBox::YesToAll;
  case mrNoToAll:
    return QMessageBox::NoToAll;
  case mrYesToAll:
    return QMessageBox::YesToAll;
  default:
    return QMessageBox::NoButton;
  }
}

QMessageBox::Icon ToIcon(int dlgType)
{
  switch (dlgType) {
  case mtWarning:
    return QMessageBox::Warning;
  case mtError:
    return QMessageBox::Critical;
  case mtInformation:
    return QMessageBox::Information;
  case mtConfirmation:
    return QMessageBox::Question;
  default:
    return QMessageBox::NoIcon;
  }
}

void ApplyFont(QLabel* label, const QFont& font, const QColor& color, const QColor& band)
{
  if (!label)
    return;
  label->setFont(font);
  QPalette pal = label->palette();
  if (color.isValid())
    pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Window, band);
  label->setPalette(pal);
  // Without this the label would not fill its background and the band colour would not show.
  label->setAutoFillBackground(true);
  label->setMargin(8);
}

// The message box fixes its own size from its texts whenever they or their
// fonts change; the least size of a customizer is put back after each time.
class TTaskDialogBox : public QMessageBox
{
public:
  using QMessageBox::QMessageBox;
  QSize LeastSize;

protected:
  // The base class runs first because it is what resets the size. setFixedSize also raises the
  // minimum, so the next event finds the test false and the resizing doesn't repeat. With
  // LeastSize 400x0, a box fixed at 320x180 becomes 400x180.
  bool event(QEvent* e) override
  {
    const bool handled = QMessageBox::event(e);
    if (LeastSize.isValid() && (minimumWidth() < LeastSize.width() || minimumHeight() < LeastSize.height()))
      setFixedSize(qMax(width(), LeastSize.width()), qMax(height(), LeastSize.height()));
    return handled;
  }
};

void Customize(TTaskDialogBox& box, const TdpCustomizer& c)
{
  // A negative side becomes 0, since a QSize is valid only with both sides at least 0 and an
  // invalid one switches the adjustment off.
  if ((c.Options & TdpCustomizer::doSize) && (c.Width > 0 || c.Height > 0))
    box.LeastSize = QSize(qMax(c.Width, 0), qMax(c.Height, 0));
  if ((c.Options & TdpCustomizer::doFonts) && c.CustomFonts >= 1) {
    // The labels are found by Qt's internal object names; a missing one gives null, which
    // ApplyFont ignores.
    ApplyFont(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")), c.Font1, c.FontColor1, c.BandColor);
    if (c.CustomFonts >= 2)
      ApplyFont(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")), c.Font2, c.FontColor2,
                c.BandColor);
  }
}

int RunBox(const TTaskDialogRequest& r)
{
  std::unique_ptr<QMessageBox> box(CreateTaskDialogBox(r));
  box->exec();
  if (r.Checked && box->checkBox())
    *r.Checked = box->checkBox()->isChecked();
  // The result of exec isn't used, as it can't tell mrContinue from mrOk. A box closed by reject
  // has no clicked button and counts as mrCancel, which CloseTaskDialogs relies on.
  QAbstractButton* clicked = box->clickedButton();
  return clicked ? clicked->property("modalResult").toInt() : mrCancel;
}

IDialogService* gService = nullptr;

}  // namespace

int CloseTaskDialogs(const QString& text)
{
  int closed = 0;
  // topLevelWidgets returns a list of its own, so rejecting boxes doesn't disturb the loop.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == text) {
      box->reject();
      ++closed;
    }
  return closed;
}

QMessageBox* CreateTaskDialogBox(const TTaskDialogRequest& r)
{
  auto* box = new TTaskDialogBox(ToIcon(r.DlgType), r.Caption, r.Text, QMessageBox::NoButton, r.Parent);
  if (!r.Detail.isEmpty())
    box->setInformativeText(r.Detail);
  if (!r.Memo.isEmpty())
    box->setDetailedText(r.Memo);
  const QList<int> list = r.Buttons.isEmpty() ? QList<int>{mrOk} : r.Buttons;
  for (int mr : list) {
    QAbstractButton* b = box->addButton(ToStandard(mr));
    if (!b)
      continue;
    b->setProperty("modalResult", mr);
    if (mr == r.DefaultButton)
      box->setDefaultButton(qobject_cast<QPushButton*>(b));
  }
  if (!r.VerificationText.isEmpty()) {
    auto* check = new QCheckBox(r.VerificationText, box);
    check->setChecked(r.Checked && *r.Checked);
    box->setCheckBox(check);
  }
  // Has to come after the texts, because Qt creates the informative label only when its text is
  // set. Size, fonts and colours are copied, so the customizer needn't outlive this call.
  if (r.Customizer)
    Customize(*box, *r.Customizer);
  return box;
}

int TWidgetDialogService::MessageDlg(QWidget* parent, const QString& text, int dlgType, const QList<int>& buttons,
                                     int defaultButton, const QString& detail)
{
  TTaskDialogRequest r;
  r.Parent = parent;
  r.Text = text;
  r.Detail = detail;
  r.DlgType = dlgType;
  r.Buttons = buttons;
  r.DefaultButton = defaultButton;
  return RunBox(r);
}

int TWidgetDialogService::TaskDialog(const TTaskDialogRequest& r) { return RunBox(r); }

int TScriptedDialogService::MessageDlg(QWidget*, const QString& text, int dlgType, const QList<int>& buttons,
                                       int defaultButton, const QString& detail)
{
  TPromptRecord rec;
  rec.Kind = QStringLiteral("MessageDlg");
  rec.Text = text;
  rec.Detail = detail;
  rec.DlgType = dlgType;
  rec.Buttons = buttons;
  rec.DefaultButton = defaultButton;
  return Next(rec, nullptr);
}

int TScriptedDialogService::TaskDialog(const TTaskDialogRequest& r)
{
  TPromptRecord rec;
  rec.Kind = QStringLiteral("TaskDialog");
  rec.Caption = r.Caption;
  rec.Text = r.Text;
  rec.Detail = r.Detail;
  rec.Memo = r.Memo;
  rec.DlgType = r.DlgType;
  rec.Buttons = r.Buttons;
  rec.DefaultButton = r.DefaultButton;
  rec.VerificationText = r.VerificationText;
  if (r.Customizer) {
    rec.Customized = true;
    rec.Customizer = *r.Customizer;
  }
  // Without a verification text the real dialog has no check box and leaves *Checked alone;
  // passing null does the same here.
  return Next(rec, r.VerificationText.isEmpty() ? nullptr : r.Checked);
}

int TScriptedDialogService::Next(TPromptRecord& rec, bool* checked)
{
  if (!fScript.isEmpty()) {
    // One queue serves both prompt kinds, so answers must be added in the order the prompts will
    // come. They aren't compared with the buttons offered.
    const auto [answer, check] = fScript.takeFirst();
    rec.Answer = answer;
    if (checked)
      *checked = check;
  } else {
    ++fUnscripted;
    // With mrYes and mrNo offered and no default, this gives 6; an empty list gives mrOk, the
    // button the real box would show.
    rec.Answer = rec.DefaultButton != mrNone ? rec.DefaultButton : rec.Buttons.isEmpty() ? mrOk : rec.Buttons.first();
    qWarning("Unscripted prompt answered %d: %s", rec.Answer, qPrintable(rec.Text));
  }
  fPrompts.append(rec);
  return rec.Answer;
}

void TScriptedDialogService::Answer(int modalResult, bool checked) { fScript.append({modalResult, checked}); }

void TScriptedDialogService::AnswerFile(const QString& fileName, int filterIndex)
{
  fFileScript.append({fileName, filterIndex});
}

bool TScriptedDialogService::FileDialog(TFileDialogRequest& request)
{
  // Copied before the answer is filled in, so the record holds the proposed name and filter.
  fFileDialogs << request;
  if (fFileScript.isEmpty()) {
    ++fUnscripted;
    return false;
  }
  const auto a = fFileScript.takeFirst();
  // A scripted cancel uses up its entry but isn't counted as unscripted, and the request stays as
  // it was.
  if (a.first.isEmpty())
    return false;
  request.FileName = a.first;
  request.FilterIndex = a.second;
  return true;
}

void TScriptedDialogService::Clear()
{
  fScript.clear();
  fFileScript.clear();
  fFileDialogs.clear();
  fPrompts.clear();
  fUnscripted = 0;
}

void SetDialogService(IDialogService* service) { gService = service; }

IDialogService& DialogService()
{
  static TWidgetDialogService widgets;
  return gService ? *gService : widgets;
}

int MessageDlg(QWidget* parent, const QString& text, int dlgType, const QList<int>& buttons, int defaultButton,
               const QString& detail)
{
  return DialogService().MessageDlg(parent, text, dlgType, buttons, defaultButton, detail);
}

int TaskDialog(const TTaskDialogRequest& request) { return DialogService().TaskDialog(request); }

bool FileDialog(TFileDialogRequest& request) { return DialogService().FileDialog(request); }

bool IDialogService::FileDialog(TFileDialogRequest& request)
{
  // "Text (*.txt)|*.txt|..." becomes Qt's "Text (*.txt);;..."
  const QStringList parts = request.Filter.split(QLatin1Char('|'));
  QStringList filters;
  // Even positions are descriptions and odd ones patterns, which are dropped: of four parts, 0 and
  // 2 are kept. A last description without a pattern is left out.
  for (int i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i];
  QFileDialog dlg(request.Parent, request.Title, request.FileName);
  dlg.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(request.DefaultExt);
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    // The request counts from 1 and the list from 0: FilterIndex 2 picks filters[1], and an index
    // out of range picks the first.
    dlg.selectNameFilter(filters.value(request.FilterIndex - 1, filters.first()));
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
    return false;
  request.FileName = dlg.selectedFiles().first();
  request.FilterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
  // Without filters indexOf gives -1, so the index above comes out as 0 and is raised to the
  // lowest valid one.
  if (request.FilterIndex < 1)
    request.FilterIndex = 1;
  return true;
}
