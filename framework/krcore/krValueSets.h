#pragma once

// The user's own side of the value sets: per board the value an entry takes
// unless the user types another (the trading account, the client code, the
// broker reference), the securities kept in the securities set and whether
// the securities windows show only those. Kept in the user's profile.

#include <QDomElement>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class TKelStore;

// The framework's set types; a terminal adds its own (firms, references...).
enum TValueSetType
{
  vsFirms = 1,
  vsSecs = 2,
  vsTrdAccs = 3,
  vsClientCodes = 4,
  vsBrokerRefs = 5,
  vsMatchRefs = 6,
  vsCpTrdAccs = 7
};

// One broker reference: used by an entry on the board (empty: every board)
// for that account and client code.
struct TBrokerRefRow
{
  QString SecBoard, Account, ClientCode, Reference;
  bool operator==(const TBrokerRefRow&) const = default;
};

class TValueSetChoices
{
public:
  // The board's own default, else the one kept for every board (empty board).
  QString Default(int setType, const QString& board) const;
  // Only the board's own (no fall-back).
  QString OwnDefault(int setType, const QString& board) const;
  // An empty value removes the board's default.
  void SetDefault(int setType, const QString& board, const QString& value);
  // Boards with a default of the set, in order ("" first).
  QStringList Boards(int setType) const;

  // The securities set, as (board, code).
  bool Contains(const QString& board, const QString& code) const;
  void Include(const QString& board, const QString& code);
  void Exclude(const QString& board, const QString& code);
  const QList<QPair<QString, QString>>& Securities() const { return fSecs; }
  bool Use() const { return fUse; }
  void SetUse(bool on) { fUse = on; }

  const QList<TBrokerRefRow>& BrokerRefs() const { return fRefs; }
  void SetBrokerRefs(const QList<TBrokerRefRow>& rows) { fRefs = rows; }

  // Under the node's child "ValueSets"; an unreadable entry is left out.
  void Load(const QDomElement& node);
  void Save(QDomElement node) const;

  bool operator==(const TValueSetChoices&) const = default;

private:
  QMap<int, QMap<QString, QString>> fDefaults;
  QList<QPair<QString, QString>> fSecs;
  QList<TBrokerRefRow> fRefs;
  bool fUse = false;
};

// The broker reference an entry gets: the REFERENCE of the one row of
// SYS_BROKERREFS for the account and client code whose board is empty or the
// entry's; none when no row or several rows match (or the table is absent).
// A client code left unassigned is no condition.
std::optional<QString> MatchBrokerRef(TKelStore* store, const QString& board, const QString& account,
                                      const std::optional<QString>& clientCode);
// Replaces the rows of SYS_BROKERREFS (when the store has it) with the user's.
void FillBrokerRefs(TKelStore* store, const QList<TBrokerRefRow>& rows);
