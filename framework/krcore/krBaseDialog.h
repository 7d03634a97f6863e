#pragma once

// The plain (non-transaction) dialog base of the framework, and the price
// text of a security that dialogs show.

#include "qwParams.h"

#include <QDialog>
#include <QString>
#include <QVariant>

#include <functional>

class TDovrManager;

// A dialog of its own: a caption, a help context, Escape closes it, and a
// Localize step the dialog runs once its controls exist.
class TdlgBase : public QDialog
{
  Q_OBJECT
  Q_PROPERTY(int HelpContext READ HelpContext WRITE SetHelpContext)
public:
  Q_INVOKABLE explicit TdlgBase(QObject* owner = nullptr);

  int HelpContext() const { return fHelpContext; }
  void SetHelpContext(int c) { fHelpContext = c; }
  // Texts of the dialog in the user's language; descendants load theirs first.
  virtual void Localize() {}
  // Shows the dialog modally: through OnExecModal when one is set (a test's
  // or a host's own loop), else exec().
  int ExecModal();
  static std::function<int(TdlgBase*)> OnExecModal;

private:
  int fHelpContext = 0;
};

// A price as the security of params (SECBOARD, SECCODE) shows its prices:
// with the security's DECIMALS when the main store knows it, else as the
// number stands. Empty for a null or a value that is no number.
QString FormatPrice(TDovrManager* manager, const TKelParams& params, const QVariant& price);

namespace krBaseDialog {
void Initialization();
void Finalization();
}  // namespace krBaseDialog
