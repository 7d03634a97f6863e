/*
 * Writes one line of text with the settle code or short name, the settlement date and the fixing
 * date. SecurityChanged, a change in the nearest settle code frame and the name switch all lead to
 * Show, which builds the line anew from the stored handle.
 */
#include "krTransElemSettleInfoFrame.h"

#include "krFrameworkTexts_p.h"
#include "krQorConsts.h"
#include "krSettleCodeService.h"
#include "krTransElemHelpers_p.h"
#include "krTranslateConst.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>

using krTransElemHelpers::DateOf;
using krTransElemHelpers::Has;
using krTransElemHelpers::ManagerOf;

TfrmTransElemSettleInfo::TfrmTransElemSettleInfo(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmSettleInfo"));
  QHBoxLayout* l = FrameRow(this);
  fText = new QLabel(this);
  fText->setObjectName(QStringLiteral("lbSettleInfo"));
  l->addWidget(fText, 1);
}

QString TfrmTransElemSettleInfo::Text() const { return fText->text(); }

void TfrmTransElemSettleInfo::SetReplaceSettleCodeWithSecurityName(bool r)
{
  fReplace = r;
  Show();
}

// Held in a QPointer, so it falls back to null if the settle code frame is destroyed first.
void TfrmTransElemSettleInfo::InitializeControls() { fSettle = FindNearestFrame<TfrmTransElemSettleCode>(); }

void TfrmTransElemSettleInfo::SecurityChanged(const TKelRecord& security, qint64)
{
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  Show();
}

void TfrmTransElemSettleInfo::FrameChanged(TfrmBaseTransElem* frame, QWidget*)
{
  if (frame && frame == fSettle)
    Show();
}

// Callable before a security is set: the line is then simply empty. Dates that are null are left
// out together with their separators, so a security without a fixing date ends after the
// settlement date.
void TfrmTransElemSettleInfo::Show()
{
  const TKelRecord sec = fSecurity.IsValid() ? fSecurity.Record() : TKelRecord();
  if (!sec.IsValid()) {
    fText->clear();
    return;
  }
  const QString code = fSettle && !fSettle->SettleCode().isEmpty()
                           ? fSettle->SettleCode()
                           : (Has(sec, kSettleCode) ? sec.AsString(kSettleCode) : QString());
  // Only the displayed name changes here; the date below still depends on code.
  const QString name =
      fReplace && Has(sec, QStringLiteral("SHORTNAME")) ? sec.AsString(QStringLiteral("SHORTNAME")) : code;
  const QDate date = TSettleCodeService::SettleDate(ManagerOf(this), sec, code);
  QString text = Format(TranslateConst(QStringLiteral("SettleInfoText")), {name});
  if (date.isValid())
    text += QStringLiteral(", ") + date.toString(QStringLiteral("dd.MM.yyyy"));
  const QDate fixing = DateOf(sec, QStringLiteral("FIXINGDATE"));
  if (fixing.isValid())
    text += Format(TranslateConst(QStringLiteral("SettleInfoFixing")), {fixing.toString(QStringLiteral("dd.MM.yyyy"))});
  fText->setText(text);
}

void krFrameworkTexts::TransElemSettleInfo()
{
  RegisterConsts({{"SettleInfoText", "Settlement: %s"}, {"SettleInfoFixing", "; fixing %s"}});
}
