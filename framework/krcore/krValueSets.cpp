/*
 * Holds the user's defaults, kept securities and broker reference rows, moves them to and from a
 * profile XML node, and carries the reference rows into the session store. A default is looked up
 * by set type and then by board, with the empty board as the fall-back. Load and Save use the same
 * element and attribute names, so a name changed in one must change in the other. FillBrokerRefs
 * writes the table that MatchBrokerRef searches, so a match reflects the rows the table holds at
 * that moment.
 */
#include "krValueSets.h"

#include "krXmlValues.h"

#include "qwData.h"
#include "qwParams.h"
#include "qwParamsFilter.h"
#include <QDomDocument>

namespace {

const QString kRoot = QStringLiteral("ValueSets");
const QString kBrokerRefs = QStringLiteral("SYS_BROKERREFS");

}  // namespace

QString TValueSetChoices::Default(int setType, const QString& board) const
{
  // With "A1" kept for the empty board and "B2" for board "X", asking for "X" gives "B2" and
  // asking for "Y" gives "A1".
  const QString own = OwnDefault(setType, board);
  return own.isEmpty() ? OwnDefault(setType, QString()) : own;
}

QString TValueSetChoices::OwnDefault(int setType, const QString& board) const
{
  return fDefaults.value(setType).value(board);
}

void TValueSetChoices::SetDefault(int setType, const QString& board, const QString& value)
{
  // The index operator creates the inner map for a new set type, even when the value turns out to
  // be blank and nothing is stored.
  QMap<QString, QString>& boards = fDefaults[setType];
  if (value.trimmed().isEmpty())
    boards.remove(board);
  else
    boards.insert(board, value.trimmed());
  // An empty inner map must not stay behind: it would make two otherwise equal choices compare as
  // different.
  if (boards.isEmpty())
    fDefaults.remove(setType);
}

QStringList TValueSetChoices::Boards(int setType) const { return fDefaults.value(setType).keys(); }

bool TValueSetChoices::Contains(const QString& board, const QString& code) const
{
  return fSecs.contains({board, code});
}

void TValueSetChoices::Include(const QString& board, const QString& code)
{
  // A pair needs both halves and is kept once, in order of insertion.
  if (!board.isEmpty() && !code.isEmpty() && !Contains(board, code))
    fSecs.append({board, code});
}

void TValueSetChoices::Exclude(const QString& board, const QString& code) { fSecs.removeAll({board, code}); }

// Starts from a blank object, so nothing of the earlier choices survives, and a node without the
// child gives empty choices with Use off.
void TValueSetChoices::Load(const QDomElement& node)
{
  *this = TValueSetChoices();
  const QDomElement root = FindChild(node, kRoot);
  if (root.isNull())
    return;
  fUse = LoadBooleanAttr(root, QStringLiteral("Use"), false);
  for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const QString name = e.tagName();
    if (name == QLatin1String("Default")) {
      bool ok = false;
      const int type = e.attribute(QStringLiteral("Set")).toInt(&ok);
      // Going through SetDefault trims the value and drops a blank one; a repeated set and board
      // keeps the last value.
      if (ok)
        SetDefault(type, e.attribute(QStringLiteral("Board")), e.attribute(QStringLiteral("Value")));
    } else if (name == QLatin1String("Sec"))
      Include(e.attribute(QStringLiteral("Board")), e.attribute(QStringLiteral("Code")));
    else if (name == QLatin1String("BrokerRef")) {
      const TBrokerRefRow r{e.attribute(QStringLiteral("Board")), e.attribute(QStringLiteral("Account")),
                            e.attribute(QStringLiteral("ClientCode")), e.attribute(QStringLiteral("Reference"))};
      // Only the reference is required; an empty board, account or client code is kept as it is.
      if (!r.Reference.isEmpty())
        fRefs.append(r);
    }
  }
}

// The node is passed by value, but a QDomElement is a handle to shared data, so the changes reach
// the caller's document.
void TValueSetChoices::Save(QDomElement node) const
{
  // The earlier child is removed first, so saving again replaces the choices instead of adding a
  // second element.
  QDomElement old = FindChild(node, kRoot);
  if (!old.isNull())
    node.removeChild(old);
  QDomDocument doc = node.ownerDocument();
  QDomElement root = doc.createElement(kRoot);
  node.appendChild(root);
  SaveBooleanAttr(root, QStringLiteral("Use"), fUse);
  for (auto s = fDefaults.cbegin(); s != fDefaults.cend(); ++s)
    for (auto b = s.value().cbegin(); b != s.value().cend(); ++b) {
      QDomElement e = doc.createElement(QStringLiteral("Default"));
      e.setAttribute(QStringLiteral("Set"), s.key());
      e.setAttribute(QStringLiteral("Board"), b.key());
      e.setAttribute(QStringLiteral("Value"), b.value());
      root.appendChild(e);
    }
  for (const auto& sec : fSecs) {
    QDomElement e = doc.createElement(QStringLiteral("Sec"));
    e.setAttribute(QStringLiteral("Board"), sec.first);
    e.setAttribute(QStringLiteral("Code"), sec.second);
    root.appendChild(e);
  }
  for (const TBrokerRefRow& r : fRefs) {
    QDomElement e = doc.createElement(QStringLiteral("BrokerRef"));
    e.setAttribute(QStringLiteral("Board"), r.SecBoard);
    e.setAttribute(QStringLiteral("Account"), r.Account);
    e.setAttribute(QStringLiteral("ClientCode"), r.ClientCode);
    e.setAttribute(QStringLiteral("Reference"), r.Reference);
    root.appendChild(e);
  }
}

std::optional<QString> MatchBrokerRef(TKelStore* store, const QString& board, const QString& account,
                                      const std::optional<QString>& clientCode)
{
  TKelTable* refs = store ? store->FindTable(kBrokerRefs) : nullptr;
  if (!refs || !refs->FindColumn(QStringLiteral("REFERENCE")))
    return std::nullopt;
  TKelParams cond;
  cond.Put(QStringLiteral("ACCOUNT"), account);
  // An empty client code that is given is still a condition; only nullopt leaves the client code
  // out.
  if (clientCode)
    cond.Put(QStringLiteral("CLIENTCODE"), *clientCode);
  const TParamsFilter filter(refs, cond);
  // The board is tested by hand and not in the filter, because a row with an empty board has to
  // match too. Without the column each row counts as one for every board.
  const int boardCol = refs->ColumnIndex(QStringLiteral("SECBOARD"));
  std::optional<QString> found;
  int matches = 0;
  refs->ForEachRow([&](const TKelRecord& r) {
    const QString b = boardCol >= 0 ? r.AsString(boardCol) : QString();
    // The counter moves only for rows that pass both tests, so the order of the conditions
    // matters. A row for the empty board and one for "X" with the same account count as two
    // matches on "X", and the result is none.
    if ((b.isEmpty() || b == board) && filter.Match(r) && ++matches == 1)
      found = r.AsString(QStringLiteral("REFERENCE"));
  });
  return matches == 1 ? found : std::nullopt;
}

void FillBrokerRefs(TKelStore* store, const QList<TBrokerRefRow>& rows)
{
  TKelTable* refs = store ? store->FindTable(kBrokerRefs) : nullptr;
  if (!refs)
    return;
  // The table is emptied even when there are no new rows, so clearing the user's list clears the
  // table.
  refs->Empty();
  for (const TBrokerRefRow& row : rows) {
    TKelRecord r = refs->Append();
    const std::pair<const char*, QString> values[] = {{"SECBOARD", row.SecBoard},
                                                      {"ACCOUNT", row.Account},
                                                      {"CLIENTCODE", row.ClientCode},
                                                      {"REFERENCE", row.Reference}};
    // Columns the session's table does not have are skipped, so a table with fewer fields can
    // still be filled.
    for (const auto& [name, value] : values)
      if (refs->FindColumn(QLatin1String(name)))
        r.SetValue(QLatin1String(name), value);
    r.Post();
  }
}
