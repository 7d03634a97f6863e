/*
 * Finds the terminal's window by casting the framework's main form to the interface, null when the
 * cast fails.
 */
#include "cuTerminalWindow.h"

#include "krBaseMainForm.h"

ITerminalWindow* ITerminalWindow::Instance() { return dynamic_cast<ITerminalWindow*>(TfmBaseMain::MainForm()); }

TfmBaseMain* ITerminalWindow::Window()
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  return dynamic_cast<ITerminalWindow*>(main) ? main : nullptr;
}
