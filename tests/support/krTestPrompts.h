#pragma once

// Dialog services for GUI tests that open dialogs and must not stop on a
// prompt; the texts shown are kept for the test to read.

#include "krDialogService.h"

#include <QStringList>

// Every prompt is declined: a message box takes its first button, a task dialog Cancel.
class TDecliningPrompts : public IDialogService
{
public:
  QStringList Errors;
  int MessageDlg(QWidget*, const QString& text, int dlgType, const QList<int>& buttons, int, const QString&) override
  {
    if (dlgType == mtError)
      Errors << text;
    return buttons.value(0, mrOk);
  }
  int TaskDialog(const TTaskDialogRequest& r) override
  {
    if (r.DlgType == mtError)
      Errors << r.Text;
    return mrCancel;
  }
};

// Says yes wherever yes is offered (else the first button); keeps errors and information texts.
class TYesPrompts : public IDialogService
{
public:
  QStringList Errors;
  QStringList Infos;
  int MessageDlg(QWidget*, const QString& text, int dlgType, const QList<int>& buttons, int, const QString&) override
  {
    if (dlgType == mtError)
      Errors << text;
    if (dlgType == mtInformation)
      Infos << text;
    return buttons.contains(mrYes) ? mrYes : buttons.value(0, mrOk);
  }
  int TaskDialog(const TTaskDialogRequest& r) override
  {
    if (r.DlgType == mtError)
      Errors << r.Text + QLatin1Char(' ') + r.Detail;
    return r.Buttons.contains(mrYes) ? mrYes : r.Buttons.value(0, mrOk);
  }
};

// The scripted service installed for the object's life: a test queues its answers on prompts.
struct ScriptedPrompts
{
  TScriptedDialogService prompts;
  ScriptedPrompts() { SetDialogService(&prompts); }
  ~ScriptedPrompts() { SetDialogService(nullptr); }
};
