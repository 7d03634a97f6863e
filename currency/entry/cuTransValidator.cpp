/*
 * Decides which algorithmic order parameters and conditions are accepted, and asks for a
 * confirmation before certain orders go on. Initialization puts a factory for the derived manager
 * into the base class, and Finalization empties it and drops the cached warning texts. Those texts
 * are static, so all validator instances share them.
 */
#include "cuTransValidator.h"

#include "krDialogService.h"
#include "krDovrManager.h"
#include "krTranslateConst.h"

namespace {
bool IsAlgoParam(const QString& p)
{
  return p == QLatin1String("QTY_ALGO") || p == QLatin1String("AMOUNT_ALGO") || p == QLatin1String("VALUE_ALGO");
}
}  // namespace

bool TValidationManagerCX::AcceptParameter(const QString& param, qint64 orderMethods, const QString& board) const
{
  // The three algorithmic parameters are decided here without the base class: a low bit of
  // orderMethods (1 or 2) must be set and the board must be listed. A mask of 4 is therefore
  // refused on any board.
  if (IsAlgoParam(param))
    return (orderMethods & 3) != 0 &&
           (board == QLatin1String("XOMB") || board == QLatin1String("SDBP") || board == QLatin1String("OTCT"));
  return TValidationManager::AcceptParameter(param, orderMethods, board);
}

bool TValidationManagerCX::AcceptCondition(const QString& param, const QString& condition) const
{
  if (IsAlgoParam(param))
    return condition == QLatin1String("RANGE") || condition == QLatin1String("MIN") ||
           condition == QLatin1String("MAX");
  return TValidationManager::AcceptCondition(param, condition);
}

QString TUsdRubTdbValidator::sWarningCaption;
QString TUsdRubTdbValidator::sWarningDetails;
bool TUsdRubTdbValidator::fInitialized = false;

void TUsdRubTdbValidator::ClearTexts()
{
  sWarningCaption.clear();
  sWarningDetails.clear();
  fInitialized = false;
}

int TUsdRubTdbValidator::Validate(TValidationManager* manager, const QString&, TKelParams& params, unsigned mode)
{
  const QString code = params.AsString(QStringLiteral("SECCODE"));
  TDovrManager* session = manager ? manager->DovrManager() : nullptr;
  const bool sdbp = params.AsString(QStringLiteral("SECBOARD")) == QLatin1String("SDBP") && session &&
                    session->TradeSessionDate() >= QDate(2019, 12, 16);
  if (code != QLatin1String("USDRUB_TDB") && !sdbp)
    return kValidationAccepted;
  // The question is asked for exactly one space; an empty string or a letter passes without it.
  if (params.AsString(QStringLiteral("IMMCANCEL")) != QLatin1String(" "))
    return kValidationAccepted;
  // Looked up at the first warning and kept until ClearTexts resets the flag.
  if (!fInitialized) {
    sWarningCaption = TranslateConst(QStringLiteral("UsdRubTdbValWarnCaption"));
    sWarningDetails = TranslateConst(QStringLiteral("UsdRubTdbValWarnDetails"));
    fInitialized = true;
  }
  TTaskDialogRequest req;
  req.Parent = manager ? manager->ParentForm() : nullptr;
  req.Caption = sWarningCaption;
  req.Text = Format(sWarningDetails, {code});
  req.DlgType = mtWarning;
  req.Buttons = {mrYes, mrNo};
  if (mode == 1)
    req.Buttons << mrAbort;
  req.DefaultButton = mrNo;
  bool checked = false;
  if (mode == 1) {
    req.VerificationText = TranslateConst(QStringLiteral("ApplyToAll"));
    req.Checked = &checked;
  }
  int r = TaskDialog(req);
  // Mapped before the tests below, so that a cancelled dialog with the box ticked becomes
  // mrNoToAll. mrAbort is returned unchanged.
  if (r == mrCancel)
    r = mrNo;
  if (checked && r == mrYes)
    r = mrYesToAll;
  else if (checked && r == mrNo)
    r = mrNoToAll;
  return r;
}

namespace cuTransValidator {

void Initialization()
{
  RegisterConst(QStringLiteral("ApplyToAll"), QStringLiteral("Apply to all"));
  TValidationManager::ValidationManagerClass = [] { return std::make_unique<TValidationManagerCX>(); };
}

void Finalization()
{
  TUsdRubTdbValidator::ClearTexts();
  TValidationManager::ValidationManagerClass = {};
}

}  // namespace cuTransValidator
