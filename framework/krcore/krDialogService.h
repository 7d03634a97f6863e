#pragma once

// The dialog service (message and task dialogs). The silent abort and the
// guard that keeps exceptions from crossing the event loop are krErrors.h's.

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

#include "krConsts.h"
#include "krErrors.h"

class QWidget;

// One task dialog. Buttons are modal results; a non-empty VerificationText
// adds the "do not ask again" box, whose state comes back through *Checked.
struct TTaskDialogRequest
{
  QWidget* Parent = nullptr;
  QString Caption;
  QString Text;    // the main instruction
  QString Detail;  // the content below it
  QString Memo;    // read-only text in a box of its own below the content (an error's own message)
  int DlgType = mtInformation;
  QList<int> Buttons{mrOk};
  int DefaultButton = mrNone;
  QString VerificationText;
  bool* Checked = nullptr;
};

// What one prompt looked like, as the scripted responder records it.
struct TPromptRecord
{
  QString Kind;  // "MessageDlg" or "TaskDialog"
  QString Caption;
  QString Text;
  QString Detail;
  QString Memo;
  int DlgType = mtInformation;
  QList<int> Buttons;
  int DefaultButton = mrNone;
  QString VerificationText;
  int Answer = mrNone;
};

// One open or save file dialog. Filter: "Text (*.txt)|*.txt|..." pairs of a
// description and a pattern; FilterIndex (from 1) is the one chosen, in and out.
struct TFileDialogRequest
{
  QWidget* Parent = nullptr;
  bool Save = false;
  QString Title;
  QString FileName;  // proposed, in; chosen, out
  QString DefaultExt;
  QString Filter;
  int FilterIndex = 1;
  bool MustExist = false;  // open: the file must exist
};

class IDialogService
{
public:
  virtual ~IDialogService() = default;
  // True when the user chose a file (request.FileName, request.FilterIndex).
  virtual bool FileDialog(TFileDialogRequest& request);
  virtual int MessageDlg(QWidget* parent, const QString& text, int dlgType, const QList<int>& buttons,
                         int defaultButton, const QString& detail) = 0;
  virtual int TaskDialog(const TTaskDialogRequest& request) = 0;
};

// The real dialogs on QMessageBox.
class TWidgetDialogService : public IDialogService
{
public:
  int MessageDlg(QWidget* parent, const QString& text, int dlgType, const QList<int>& buttons, int defaultButton,
                 const QString& detail) override;
  int TaskDialog(const TTaskDialogRequest& request) override;
};

// Answers prompts from a script and records every prompt. With the script
// used up it answers the default button (else the first) and counts the
// prompt as unscripted, so a test can tell.
class TScriptedDialogService : public IDialogService
{
public:
  int MessageDlg(QWidget* parent, const QString& text, int dlgType, const QList<int>& buttons, int defaultButton,
                 const QString& detail) override;
  int TaskDialog(const TTaskDialogRequest& request) override;

  bool FileDialog(TFileDialogRequest& request) override;

  // The next answer; checked sets the task dialog's verification box.
  void Answer(int modalResult, bool checked = false);
  // The next file dialog's answer: the file and the filter chosen; an empty
  // name cancels. Unscripted file dialogs are cancelled.
  void AnswerFile(const QString& fileName, int filterIndex = 1);
  // The file dialogs shown, in order.
  const QList<TFileDialogRequest>& FileDialogs() const { return fFileDialogs; }
  const QList<TPromptRecord>& Prompts() const { return fPrompts; }
  int Unscripted() const { return fUnscripted; }
  int Pending() const { return int(fScript.size()); }
  void Clear();

private:
  int Next(TPromptRecord& record, bool* checked);
  QList<QPair<int, bool>> fScript;
  QList<QPair<QString, int>> fFileScript;
  QList<TFileDialogRequest> fFileDialogs;
  QList<TPromptRecord> fPrompts;
  int fUnscripted = 0;
};

// The installed service (the widget service when none was installed). The
// service is not owned; null restores the default.
void SetDialogService(IDialogService* service);
IDialogService& DialogService();

int MessageDlg(QWidget* parent, const QString& text, int dlgType, const QList<int>& buttons, int defaultButton = mrNone,
               const QString& detail = QString());
int TaskDialog(const TTaskDialogRequest& request);
bool FileDialog(TFileDialogRequest& request);
