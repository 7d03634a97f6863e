#pragma once

// The framework's own action modules that every main window has (history of
// a security, price alerts), the loading of a main window's form over the
// framework's base form, and the choice of table menu.

#include "krModules.h"

class QMainWindow;

class TmdlHistory : public TmdlBaseActions
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlHistory(QObject* owner = nullptr);
};

class TmdlAlerts : public TmdlBaseActions
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlAlerts(QObject* owner = nullptr);
};

namespace krBaseModules {
// Registers the base form's classes (TfmBaseMain and the modules above) by
// name, once.
void Initialization();
void Finalization();

// The user roles of the package (MainBplInstance), the framework's modules
// (when the window has none yet), then the form with the base forms it
// inherits; the form's menus go to the menu bar (popups stay out), its
// toolbars to the top area.
void LoadMainForm(QMainWindow* window, const QString& formResource);
// The package's language resources in the language config.xml chooses
// (English by default); the window's modules are translated again.
void LoadPackageTexts(QMainWindow* window);

// Which of the two table menus the user sees: "ClassicTableMenu" for members
// of the roles group of that name, else "TableMenu" (also before login).
void ChooseTableMenu(QMainWindow* window);
}  // namespace krBaseModules
