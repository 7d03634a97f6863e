/*
 * Implements the shared behaviour of the buy/sell dialogs: a dot on the selected tab, closing on
 * success and confirmation per security. MarkedFormCreate and SettingsChanged both take the
 * closing rule from the profile, if there is one. GetConfirmFlags replaces two of the framework's
 * bits with the profile's answer for the current security.
 */
#include "cuMarkedBuySellDialog.h"

#include "cuSettings.h"

#include <QPainter>
#include <QPixmap>
#include <QTabBar>

namespace {
constexpr unsigned kConfirmAlways = 8;
constexpr unsigned kConfirmNever = 16;

QIcon MarkerIcon()
{
  // Drawn on the first call and then shared; a static at namespace scope would build the pixmap
  // before the application object exists, which Qt does not allow.
  static QIcon icon = [] {
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1e, 0x90, 0x1e));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 8, 8);
    return QIcon(pm);
  }();
  return icon;
}
}  // namespace

TdlgMarkedBuySell::TdlgMarkedBuySell(QObject* owner) : TdlgBaseTEBuySell(owner) { BuySell()->setMinimumWidth(240); }

void TdlgMarkedBuySell::MarkedFormCreate()
{
  IndicateBuySell();
  if (TCXProfile* p = Settings()->GetProfile())
    SetCloseOnSuccess(p->CloseOnSuccess());
}

int TdlgMarkedBuySell::BuySellGetImageIndex(int tab) const { return tab == BuySell()->currentIndex() ? 1 : -1; }

void TdlgMarkedBuySell::IndicateBuySell()
{
  TdlgBaseTEBuySell::IndicateBuySell();
  for (int i = 0; i < BuySell()->count(); ++i)
    BuySell()->setTabIcon(i, BuySellGetImageIndex(i) == 1 ? MarkerIcon() : QIcon());
}

void TdlgMarkedBuySell::SettingsChanged()
{
  TdlgBaseTEBuySell::SettingsChanged();
  if (TCXProfile* p = Settings()->GetProfile())
    SetCloseOnSuccess(p->CloseOnSuccess());
}

unsigned ConfirmOverrideFlags(TCXProfile* profile, const QString& board, const QString& code)
{
  if (!profile)
    return 0;
  TKelParams params;
  params.Put(QStringLiteral("SECBOARD"), board);
  params.Put(QStringLiteral("SECCODE"), code);
  switch (profile->IsConfirmationOverridden(params)) {
  case TCXProfile::coAlways:
    return kConfirmAlways;
  case TCXProfile::coNever:
    return kConfirmNever;
  default:
    return 0;
  }
}

unsigned TdlgMarkedBuySell::GetConfirmFlags() const
{
  // 0xE7 is 0xFF without 8 and 16, and it also drops the bits above 0x80. Framework flags of 9
  // become 1; an always override then gives 9, a never override 17.
  unsigned flags = TdlgBaseTEBuySell::GetConfirmFlags() & 0xE7u;
  if (!fConfirmationOverridable)
    return flags;
  return flags | ConfirmOverrideFlags(Settings()->GetProfile(), CurrentBoardId(), CurrentSecCode());
}

void TdlgMarkedBuySell::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  // The follow-up of over-the-counter negotiated-deal replies takes no order
  // reply; every reply goes to the framework's handling.
  TdlgBaseTEBuySell::OnTransactionExecuted(sender, job);
}
