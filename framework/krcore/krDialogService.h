#pragma once

// The dialog service (message and task dialogs). The silent abort and the
// guard that keeps exceptions from crossing the event loop are krErrors.h's.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

#include "krConsts.h"
#include "krErrors.h"

class QMessageBox;
class QWidget;

// How a task dialog looks beyond its texts. Width and Height (pixels, 0: the
// dialog's own) are its least size. Options is a mask of what is applied
// (doSize, doFonts; 127 applies everything); CustomFonts counts the custom
// fonts used: 1 the main instruction's, 2 that and the content's. Custom
// text stands on a dark band so that light colours stay readable.
struct TdpCustomizer
{
  enum TOption : int
  {
    doSize = 0x01,
    doFonts = 0x02,
    doAll = 0x7F
  };
  TdpCustomizer() = default;
  TdpCustomizer(int width, int height) : Width(width), Height(height) {}
  int Width = 0;
  int Height = 0;
  int Options = 0;
  quint8 CustomFonts = 0;
  QFont Font1;  // the main instruction
  QColor FontColor1;
  QFont Font2;  // the content
  QColor FontColor2;
  QColor BandColor{0x2B, 0x3A, 0x55};
};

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
  const TdpCustomizer* Customizer = nullptr;  // not owned; null: the standard look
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
  bool Customized = false;
  TdpCustomizer Customizer;  // as asked, when Customized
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

// The widget of a task dialog as the widget service shows it (not yet
// shown); the caller owns it. The modal result of each button is in the
// button's "modalResult" property.
QMessageBox* CreateTaskDialogBox(const TTaskDialogRequest& request);

// The installed service (the widget service when none was installed). The
// service is not owned; null restores the default.
void SetDialogService(IDialogService* service);
IDialogService& DialogService();

// Closes the open message and task dialogs whose text is this one (a question that no longer applies); each
// answers mrCancel. Answers how many were closed.
int CloseTaskDialogs(const QString& text);

int MessageDlg(QWidget* parent, const QString& text, int dlgType, const QList<int>& buttons, int defaultButton = mrNone,
               const QString& detail = QString());
int TaskDialog(const TTaskDialogRequest& request);
bool FileDialog(TFileDialogRequest& request);
