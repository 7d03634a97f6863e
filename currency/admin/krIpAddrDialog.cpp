/*
 * Lists the IPADDR rows of one firm or one user, adds a range and deletes the selected one.
 * DisplayParams fixes the owner and fills the list. An added range goes from the two edits through
 * InputAccepted and GatherParams into the transaction, and OnTransactionExecuted brings it back
 * into the list; DeleteSelected sends its own transaction beside that path. The list is a snapshot
 * of the table, and fShownCount holds the row count it was made from, so that InitiateAction can
 * tell when to make it again.
 */
#include "krIpAddrDialog.h"

#include "cuAdminFields.h"
#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krTableLoads.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kFrom = QStringLiteral("IPADDRFROM");
const QString kTo = QStringLiteral("IPADDRTO");

// A dotted IPv4 address, its number in *value.
bool Ipv4(const QString& text, quint32* value)
{
  const QStringList parts = text.trimmed().split(QLatin1Char('.'));
  if (parts.size() != 4)
    return false;
  quint32 v = 0;
  for (const QString& p : parts) {
    bool ok = false;
    const uint n = p.toUInt(&ok);
    // The text is read in base 10, so "010" is 10 and not octal; "256" and the four-digit "0010"
    // are refused.
    if (!ok || p.isEmpty() || p.size() > 3 || n > 255)
      return false;
    v = (v << 8) | n;
  }
  *value = v;
  return true;
}

}  // namespace

TdlgIpAddr::TdlgIpAddr(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgIpAddr"));
  setWindowTitle(QStringLiteral("Network Addresses"));
}

void TdlgIpAddr::FormCreate()
{
  SetTransactionName(DefaultTransName());
  SetCloseOnSuccess(false);
  EnsureLoaded(DovrManager(), {QStringLiteral("IPADDR")});
  lvRanges = new QTreeWidget(this);
  lvRanges->setObjectName(QStringLiteral("lvRanges"));
  lvRanges->setRootIsDecorated(false);
  lvRanges->setHeaderLabels({QStringLiteral("From"), QStringLiteral("To")});
  fFrameLayout->addWidget(lvRanges);
  edFrom = new QLineEdit;
  edFrom->setObjectName(QStringLiteral("edFrom"));
  edTo = new QLineEdit;
  edTo->setObjectName(QStringLiteral("edTo"));
  for (QLineEdit* e : {edFrom, edTo})
    e->setMaxLength(15);
  btnDelete = new QPushButton(QStringLiteral("&Delete"));
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  auto* range = new QLabel(QStringLiteral("Range:"));
  range->setObjectName(QStringLiteral("lblRange"));
  krAdmin::FieldRow(this, fFrameLayout, range, {edFrom, new QLabel(QStringLiteral("-")), edTo});
  krAdmin::FieldRow(this, fFrameLayout, nullptr, {btnDelete});
  connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(lvRanges, &QTreeWidget::itemSelectionChanged, this,
          [this] { btnDelete->setEnabled(!lvRanges->selectedItems().isEmpty()); });
  btnDelete->setEnabled(false);
}

void TdlgIpAddr::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // A firm's ranges for a firm's row; a user's for a user's.
  fUserId = params.AsString(kUserId);
  // A user id wins and leaves the firm id empty, so the other methods test fUserId alone to tell
  // the two kinds of owner apart.
  fFirmId = fUserId.isEmpty() ? params.AsString(kFirmId) : QString();
  setWindowTitle(fUserId.isEmpty() ? Translator()
                                         .Text(QStringLiteral("IpAddr"), QStringLiteral("FirmCaption"),
                                               QStringLiteral("Network Addresses of Firm %1"))
                                         .arg(fFirmId)
                                   : Translator()
                                         .Text(QStringLiteral("IpAddr"), QStringLiteral("UserCaption"),
                                               QStringLiteral("Network Addresses of User %1"))
                                         .arg(fUserId));
  FillRanges();
}

void TdlgIpAddr::FillRanges()
{
  lvRanges->clear();
  TKelTable* t = Store() ? Store()->FindTable(QStringLiteral("IPADDR")) : nullptr;
  // A missing table is noted as -1, which no row count equals, so InitiateAction fills the list
  // once the table is there.
  fShownCount = t ? t->RecordCount() : -1;
  if (!t)
    return;
  const bool user = !fUserId.isEmpty();
  t->ForEachRow([&](const TKelRecord& r) {
    // The ranges of a firm's users carry the firm's id too; the test for an empty user id keeps
    // them out of the firm's list.
    const bool mine =
        user ? r.AsString(kUserId) == fUserId : r.AsString(kFirmId) == fFirmId && r.AsString(kUserId).isEmpty();
    if (mine)
      new QTreeWidgetItem(lvRanges, {r.AsString(kFrom), r.AsString(kTo)});
  });
  lvRanges->sortItems(0, Qt::AscendingOrder);
}

void TdlgIpAddr::InitiateAction()
{
  TdlgBaseTE::InitiateAction();
  const TKelTable* t = Store() ? Store()->FindTable(QStringLiteral("IPADDR")) : nullptr;
  // A rebuild drops the selection, so it waits until the row count differs from the one shown.
  if (t && t->RecordCount() != fShownCount)
    FillRanges();
}

QStringList TdlgIpAddr::Ranges() const
{
  QStringList out;
  for (int i = 0; i < lvRanges->topLevelItemCount(); ++i)
    out << lvRanges->topLevelItem(i)->text(0) + QLatin1Char('-') + lvRanges->topLevelItem(i)->text(1);
  return out;
}

bool TdlgIpAddr::InputAccepted() const
{
  quint32 a = 0, b = 0;
  // The ends are compared as numbers and may be equal, so a single address is entered as a range
  // from itself to itself.
  return TdlgBaseTE::InputAccepted() && Ipv4(edFrom->text(), &a) && Ipv4(edTo->text(), &b) && a <= b;
}

void TdlgIpAddr::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  if (fUserId.isEmpty())
    params.Put(kFirmId, fFirmId);
  else
    params.Put(kUserId, fUserId);
  params.Put(kFrom, edFrom->text().trimmed());
  params.Put(kTo, edTo->text().trimmed());
}

void TdlgIpAddr::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  TdlgBaseTE::OnTransactionExecuted(sender, job);
  // The messages are handled before the list is read from the table, so that rows they bring are
  // in it.
  DovrManager()->ProcessMessages(0);
  FillRanges();
}

bool TdlgIpAddr::DeleteSelected()
{
  const QList<QTreeWidgetItem*> selected = lvRanges->selectedItems();
  if (selected.isEmpty())
    return false;
  TKelParams p;
  if (fUserId.isEmpty())
    p.Put(kFirmId, fFirmId);
  else
    p.Put(kUserId, fUserId);
  // The owner and the start of the range name the row to delete; its end is not sent.
  p.Put(kFrom, selected.first()->text(0));
  if (!ConfirmTransaction(this, TranslateConst(QStringLiteral("ConfirmDelIpAddr")), QStringLiteral("OPR_DEL_IPADDR"),
                          &p, kConfirmForce))
    return false;
  const TVexalJobPtr job = SendAndWait(QStringLiteral("OPR_DEL_IPADDR"), p);
  const bool ok = job && job->Success();
  if (!ok)
    ShowRefusal(job.get());
  else
    ShowResultLine(QString(), false);
  // Done after a refusal as well, so the list shows what the table holds in either case.
  DovrManager()->ProcessMessages(0);
  FillRanges();
  return ok;
}
