/*
 * Changes the external limit of a firm on one money position. The firm, account and currency are
 * shown in read-only edits, and the position's TAG, which has no edit, is kept aside by
 * DisplayParams and merged back by GatherParams. GatherParams also renames the limit to the
 * parameter the transaction takes.
 */
#include "krSetFirmLimitExternalDialog.h"
#include "krTransElemCheckFrame.h"
#include "krTransElemChoiceFrame.h"
#include "krTransElemEditFrame.h"
#include "krTransElemLookupFrame.h"

#include "krBaseTransElem.h"
#include "krTransElemLimit.h"
#include "krTranslateConst.h"

#include <QLabel>
#include <QLineEdit>

// The dialog's own text is only the fallback: once a confirmation has been given, the base builds
// the prompt.
QString TdlgTransSetFirmLimitExternal::ConfirmPrompt() const
{
  return Confirmation().isEmpty() ? TranslateConst(QStringLiteral("ConfirmSetFirmLimitExternal"))
                                  : TdlgBaseTE::ConfirmPrompt();
}

TdlgTransSetFirmLimitExternal::TdlgTransSetFirmLimitExternal(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgTransSetFirmLimitExternal"));
  setWindowTitle(QStringLiteral("Change Firm Limit"));
}

void TdlgTransSetFirmLimitExternal::FormCreate()
{
  SetTransactionName(DefaultTransName());
  SetCloseOnSuccess(false);
  for (const auto& [param, caption] : {std::pair{"FIRMID", "Firm:"}, std::pair{"BANKACCID", "Settlement account:"},
                                       std::pair{"CURRCODE", "Currency:"}})
    AddEdit(QLatin1String(param), QLatin1String(caption)).Required().Then([](TfrmTransElemEdit* f) {
      // The position is fixed by whoever opens the dialog, so its key can be read but not retyped.
      f->Editor()->setReadOnly(true);
    });
  frmLimit = AddFrame<TfrmTransElemSetLimit>().Then([](TfrmTransElemSetLimit* f) {
    f->SetExternalLimit(true);
    f->SetSetFlagName(QStringLiteral("LIMIT1SET"));
    f->ShowAllowBreach(false);
    f->Limit()->setText(QStringLiteral("Internal limit:"));
  });
}

void TdlgTransSetFirmLimitExternal::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // Cleared first, so that parameters without a TAG do not leave the previous position's TAG to be
  // sent.
  fPosition.Clear();
  if (params.Exists(QStringLiteral("TAG")))
    fPosition.Put(QStringLiteral("TAG"), params.Get(QStringLiteral("TAG")));
}

void TdlgTransSetFirmLimitExternal::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  params.Merge(fPosition);
  // The trading system takes the external limit as LIMIT.
  if (params.Exists(QStringLiteral("LIMIT1"))) {
    // Copied before the delete, or the value would be lost: LIMIT1 = 500 leaves as LIMIT = 500
    // with no LIMIT1 beside it.
    params.Put(QStringLiteral("LIMIT"), params.Get(QStringLiteral("LIMIT1")));
    params.Delete(QStringLiteral("LIMIT1"));
  }
}
