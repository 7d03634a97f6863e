#pragma once

// The terminal's options dialog class, handed to the framework at form
// creation (SetupDialogClass); an empty dialog so far.

#include <QDialog>

class TdlgSetupCX : public QDialog
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgSetupCX(QObject* owner = nullptr) : QDialog(qobject_cast<QWidget*>(owner)) {}
};
