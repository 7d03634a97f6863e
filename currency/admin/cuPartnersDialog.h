#pragma once

// The partners dialog, opened by class name from the main window's action "Partners".

#include <QDialog>

class TdlgPartners : public QDialog
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgPartners(QObject* owner = nullptr);
};
