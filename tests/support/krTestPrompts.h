#pragma once

// A dialog service for GUI tests that open dialogs and must not stop on a
// prompt: every prompt is declined (a message box takes its first button, a
// task dialog Cancel) and the error texts are kept for the test to read.

#include "krDialogService.h"

#include <QStringList>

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
