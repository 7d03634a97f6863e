// The part of ModifyTables that shapes the store's tables: applied to the
// session's table descriptions after the market is known and before the store
// builds its tables from them.

#include "krTEConfigApply.h"
#include "krTEConfigNames_p.h"

#include "krVexalMessage.h"
#include "qwConsts.h"

namespace {

bool IsTextType(int t) { return t == dtString || t == dtChar || t == dtMemo; }

bool IsIntegerType(int t)
{
  return t == dtSmallint || t == dtInteger || t == dtWord || t == dtLargeint || t == dtByte || t == dtLongWord;
}

// A configured type is taken only where no value the trading system sends
// can be lost by it: text stays text, a number may widen, never narrow (a
// fractional gateway column never becomes an integer, a 64-bit one never 32-bit).
bool SafeTypeChange(int from, int to)
{
  if (from == to)
    return true;
  if (IsTextType(from) && IsTextType(to))
    return true;
  if (!IsNumericDataType(from) || !IsNumericDataType(to))
    return false;
  if (!IsIntegerType(to))
    return true;
  return IsIntegerType(from) && (to == dtLargeint || from != dtLargeint);
}

}  // namespace

TTESessionApplyResult TEApplyDescriptionChanges(const TTEConfigSet& set, TVexalList& tables, const QString& storeName)
{
  TTESessionApplyResult result;
  for (const TTEConfig& c : set.Configs()) {
    if (!storeName.isEmpty() && c.StoreName.compare(storeName, Qt::CaseInsensitive) != 0)
      continue;
    for (const TTETable& t : c.ModifiedTables) {
      TVexalMessage* m = tables.Find(t.Name);
      if (!m)
        continue;
      // Deletes and updates come with the gateway's key values: a table the
      // gateway keys keeps its key, the configured one stays in the catalog.
      const bool keyed = !m->KeyFields().isEmpty();
      for (const TTEField& f : t.Fields) {
        TVexalField* vf = m->FindField(f.Name);
        if (!vf)
          continue;
        if (f.Type != TTEDataType::Unknown && f.Type != TTEDataType::BitStr) {
          const int to = TEStoreDataType(f.Type, f.Size);
          if (SafeTypeChange(vf->DataType(), to))
            vf->SetDataType(to);
          else
            result.SkippedEntries.append(teconfig::ColumnEntry(m->Name(), f.Name) + QStringLiteral(".Type"));
        }
        if (f.Key && !keyed)
          vf->SetFlags(vfKey, *f.Key);
        if (f.Rename.value_or(false) && !f.Alias.isEmpty()) {
          if (m->FindField(f.Alias))
            result.SkippedEntries.append(teconfig::ColumnEntry(m->Name(), f.Name) + QStringLiteral(".Rename"));
          else
            vf->SetStoreName(f.Alias);
        }
      }
      if (!result.ModifiedTables.contains(m->Name(), Qt::CaseInsensitive))
        result.ModifiedTables.append(m->Name());
    }
  }
  return result;
}
