#include "krDialogService.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "krErrors.h"

namespace {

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

int RunBox(QWidget* parent, const QString& caption, const QString& text, const QString& detail, int dlgType,
           const QList<int>& buttons, int defaultButton, const QString& verification, bool* checked,
           const QString& memo = QString())
{
  QMessageBox box(ToIcon(dlgType), caption, text, QMessageBox::NoButton, parent);
  if (!detail.isEmpty())
    box.setInformativeText(detail);
  if (!memo.isEmpty())
    box.setDetailedText(memo);
  QHash<QAbstractButton*, int> results;
  const QList<int> list = buttons.isEmpty() ? QList<int>{mrOk} : buttons;
  for (int mr : list) {
    QAbstractButton* b = box.addButton(ToStandard(mr));
    if (!b)
      continue;
    results.insert(b, mr);
    if (mr == defaultButton)
      box.setDefaultButton(qobject_cast<QPushButton*>(b));
  }
  QCheckBox* check = nullptr;
  if (!verification.isEmpty()) {
    check = new QCheckBox(verification, &box);
    check->setChecked(checked && *checked);
    box.setCheckBox(check);
  }
  box.exec();
  if (check && checked)
    *checked = check->isChecked();
  return results.value(box.clickedButton(), mrCancel);
}

IDialogService* gService = nullptr;

}  // namespace

int TWidgetDialogService::MessageDlg(QWidget* parent, const QString& text, int dlgType, const QList<int>& buttons,
                                     int defaultButton, const QString& detail)
{
  return RunBox(parent, QString(), text, detail, dlgType, buttons, defaultButton, QString(), nullptr);
}

int TWidgetDialogService::TaskDialog(const TTaskDialogRequest& r)
{
  return RunBox(r.Parent, r.Caption, r.Text, r.Detail, r.DlgType, r.Buttons, r.DefaultButton, r.VerificationText,
                r.Checked, r.Memo);
}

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
  return Next(rec, r.VerificationText.isEmpty() ? nullptr : r.Checked);
}

int TScriptedDialogService::Next(TPromptRecord& rec, bool* checked)
{
  if (!fScript.isEmpty()) {
    const auto [answer, check] = fScript.takeFirst();
    rec.Answer = answer;
    if (checked)
      *checked = check;
  } else {
    ++fUnscripted;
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
  fFileDialogs << request;
  if (fFileScript.isEmpty()) {
    ++fUnscripted;
    return false;
  }
  const auto a = fFileScript.takeFirst();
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
  for (int i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i];
  QFileDialog dlg(request.Parent, request.Title, request.FileName);
  dlg.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(request.DefaultExt);
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(filters.value(request.FilterIndex - 1, filters.first()));
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
    return false;
  request.FileName = dlg.selectedFiles().first();
  request.FilterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
  if (request.FilterIndex < 1)
    request.FilterIndex = 1;
  return true;
}
