/*
 * Adapts the confirmation dialog to complex deals and to administrators. For complex transactions
 * the two account rows are named by what happens to the position, which depends on the side kept
 * in fBS; for administrators the user's firm is added to the user id. Initialization registers the
 * texts and makes this class the one created for confirmations.
 */
#include "cuTransConfirmDialog.h"

#include "cuUserFirmJunction.h"
#include "krAccessManager.h"
#include "krTranslateConst.h"

// Takes the side before the base class shows anything, so account names asked for meanwhile can
// use it. Null params leave the earlier side in place.
void TdlgTransConfirmationCU::ShowParams(const QString& text, const TKelParams* params)
{
  if (params)
    fBS = params->Get(QStringLiteral("BUYSELL"));
  TdlgTransConfirmation::ShowParams(text, params);
}

QString TdlgTransConfirmationCU::GetParamName(const QString& name, const TVexalField* field) const
{
  const QString t = TransactionName();
  const bool complex = t.compare(QLatin1String("COMPLEX_TRANSFER"), Qt::CaseInsensitive) == 0 ||
                       t.compare(QLatin1String("COMPLEX_NEGDEAL"), Qt::CaseInsensitive) == 0 ||
                       t.compare(QLatin1String("COMPLEX_NEGDEAL_SWAP"), Qt::CaseInsensitive) == 0;
  const bool account = name.compare(QLatin1String("ACCOUNT"), Qt::CaseInsensitive) == 0;
  const bool cpAccount = name.compare(QLatin1String("CPACCOUNT"), Qt::CaseInsensitive) == 0;
  if (!complex || (!account && !cpAccount))
    return TdlgTransConfirmation::GetParamName(name, field);
  QChar side;
  const QString bs = VarToStr(fBS);
  if (bs == QLatin1String("S"))
    side = QLatin1Char('S');
  else if (bs == QLatin1String("B"))
    side = QLatin1Char('B');
  else {
    // With no side given, a counterparty firm whose UserValue is set counts as a buy, anything
    // else as a sell.
    const TKelParam* cp = Params() ? Params()->Find(QStringLiteral("CPFIRMID")) : nullptr;
    side = cp && cp->UserValue() ? QLatin1Char('B') : QLatin1Char('S');
  }
  // The counterparty's account moves the other way. For side S, ACCOUNT reads "Position to
  // withdraw" and CPACCOUNT "Position to assign to", in the registered texts.
  if (cpAccount)
    side = side == QLatin1Char('B') ? QLatin1Char('S') : QLatin1Char('B');
  const QString what = TranslateConst(side == QLatin1Char('B') ? QStringLiteral("PositionAssignTo")
                                                               : QStringLiteral("PositionWithdraw"));
  return Format(TranslateConst(QStringLiteral("PositionPrompt")), {what});
}

QString TdlgTransConfirmationCU::GetDisplayValue(const QString& name, const TVexalField* field,
                                                 const QVariant& value) const
{
  // Keeps the side as its row is shown, so accounts named afterwards follow it.
  if (name.compare(QLatin1String("BUYSELL"), Qt::CaseInsensitive) == 0)
    fBS = value;
  QString shown = TdlgTransConfirmation::GetDisplayValue(name, field, value);
  if (AccessManager().IsAdministrator() && !TransactionName().isEmpty() &&
      name.compare(QLatin1String("USERFIRMID"), Qt::CaseInsensitive) == 0)
    if (TUserFirmJunction* j = TUserFirmJunction::Instance()) {
      const QString firm = j->FirmOfUser(VarToStr(value), true);
      if (!firm.isEmpty())
        shown += QStringLiteral(";") + firm;
    }
  return shown;
}

namespace cuTransConfirmDialog {

void Initialization()
{
  RegisterConst(QStringLiteral("PositionPrompt"), QStringLiteral("Position to %s"));
  RegisterConst(QStringLiteral("PositionAssignTo"), QStringLiteral("assign to"));
  RegisterConst(QStringLiteral("PositionWithdraw"), QStringLiteral("withdraw"));
  TransConfirmationDialogClass = [] { return std::make_unique<TdlgTransConfirmationCU>(); };
}

// Empties the factory, so it no longer creates this class after shutdown.
void Finalization() { TransConfirmationDialogClass = {}; }

}  // namespace cuTransConfirmDialog
