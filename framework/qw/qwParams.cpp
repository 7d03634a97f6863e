/*
 * Keeps named parameters in an ordered list and converts that list to and from one line of text.
 * Lookups go through IndexOf, which ignores case, and Need, Put, Add and Merge build on it so that
 * a known name is updated in place and a new one appended. Each parameter is a separate heap
 * object held by pointer, so growth of the list does not move it. StrToKelParams scans its text
 * once and stores what it finds through Put, while ToString writes the single values with the
 * quoting that scan understands.
 */
#include "qwParams.h"

#include "qwVariant.h"

// ---- TKelParam ----

TKelParam::TKelParam(const QString& name, const QVariant& value) : fName(name), fValue(value) {}

void TKelParam::SetValue(const QVariant& value)
{
  fValue = value;
  // Values prefers the list, so a leftover list would hide the new value.
  fItems.clear();
}

QString TKelParam::AsString() const { return VarToStr(fValue); }

// Looks at the list alone; a match with the single value does not count.
bool TKelParam::HasItem(const QVariant& value) const
{
  for (const QVariant& item : fItems)
    if (VarEqual(item, value))
      return true;
  return false;
}

// Searching from the end takes the latest of several equal items, and the earlier ones stay.
bool TKelParam::RemoveLastItem(const QVariant& value)
{
  for (qsizetype i = fItems.size() - 1; i >= 0; --i)
    if (VarEqual(fItems[i], value)) {
      fItems.removeAt(i);
      return true;
    }
  return false;
}

QVariantList TKelParam::Values() const
{
  if (!fItems.isEmpty())
    return fItems;
  // The test is for Unassigned, not for Null: a valid variant that holds Null comes back as a list
  // of one Null.
  if (fValue.isValid())
    return QVariantList{fValue};
  return QVariantList();
}

// The other option bits are kept: options 0x11 become 0x10 when storable is switched off.
void TKelParam::SetStorable(bool storable)
{
  if (storable)
    fOptions |= poStorable;
  else
    fOptions &= ~unsigned(poStorable);
}

bool TKelParam::IsHidden() const { return IsHiddenParamName(fName); }

namespace {
// Exact comparison of two stored values: types matter, so Null, Unassigned,
// "" and " " all differ.
bool SameValue(const QVariant& a, const QVariant& b)
{
  if (a.isValid() != b.isValid())
    return false;
  // From here on both values are assigned or both are not, so Unassigned has already been told
  // apart from Null.
  if (VarIsNull(a) || VarIsNull(b))
    return VarIsNull(a) == VarIsNull(b);
  return a.metaType() == b.metaType() ? a == b : VarEqual(a, b);
}
}  // namespace

// The flags, options and relation count as well as the values. List items are compared by
// position, so 1, 2 differs from 2, 1.
bool TKelParam::operator==(const TKelParam& o) const
{
  if (QString::compare(fName, o.fName, Qt::CaseInsensitive) != 0 || !SameValue(fValue, o.fValue) ||
      fItems.size() != o.fItems.size() || fRelation != o.fRelation || fOptions != o.fOptions ||
      fEnabled != o.fEnabled || fVisible != o.fVisible || fUserValue != o.fUserValue)
    return false;
  for (qsizetype i = 0; i < fItems.size(); ++i)
    if (!SameValue(fItems[i], o.fItems[i]))
      return false;
  return true;
}

bool IsHiddenParamName(const QString& name)
{
  // The length test keeps out "$", whose single sign would both start and end it.
  return name.size() >= 2 && name.startsWith(QLatin1Char('$')) && name.endsWith(QLatin1Char('$'));
}

// Hidden names begin with the same sign, so one test excludes them too. An empty name counts as a
// condition.
bool IsConditionParamName(const QString& name) { return !name.startsWith(QLatin1Char('$')); }

// ---- TKelParams ----

TKelParams::TKelParams(const TKelParams& other) { *this = other; }

// The copies are made aside and swapped in at the end, so an exception while copying leaves this
// list as it was. The old parameters die with the local vector, and references to them with it.
TKelParams& TKelParams::operator=(const TKelParams& other)
{
  if (this == &other)
    return *this;
  std::vector<std::unique_ptr<TKelParam>> items;
  items.reserve(other.fItems.size());
  for (const auto& p : other.fItems)
    items.push_back(std::make_unique<TKelParam>(*p));
  fItems.swap(items);
  return *this;
}

// A linear search that returns the first match. SetName can give two parameters the same name, and
// the later one is then out of reach by name.
int TKelParams::IndexOf(const QString& name) const
{
  for (size_t i = 0; i < fItems.size(); ++i)
    if (QString::compare(fItems[i]->Name(), name, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

TKelParam* TKelParams::Find(const QString& name)
{
  const int i = IndexOf(name);
  return i >= 0 ? fItems[size_t(i)].get() : nullptr;
}

const TKelParam* TKelParams::Find(const QString& name) const
{
  const int i = IndexOf(name);
  return i >= 0 ? fItems[size_t(i)].get() : nullptr;
}

TKelParam& TKelParams::ParamByName(const QString& name)
{
  if (TKelParam* p = Find(name))
    return *p;
  throw EParamError(QStringLiteral("Parameter \"%1\" not found").arg(name));
}

const TKelParam& TKelParams::ParamByName(const QString& name) const
{
  if (const TKelParam* p = Find(name))
    return *p;
  throw EParamError(QStringLiteral("Parameter \"%1\" not found").arg(name));
}

TKelParam& TKelParams::Need(const QString& name)
{
  if (TKelParam* p = Find(name))
    return *p;
  // References handed out earlier survive this, as the vector moves only pointers when it grows.
  fItems.push_back(std::make_unique<TKelParam>(name));
  return *fItems.back();
}

// Gives the single value only; for a parameter that holds a list, use Values on the parameter
// itself.
QVariant TKelParams::Get(const QString& name) const
{
  const TKelParam* p = Find(name);
  return p ? p->Value() : QVariant();
}

QString TKelParams::AsString(const QString& name) const { return VarToStr(Get(name)); }

// On an existing parameter this drops the value list but keeps its relation, options, enabled and
// visible state. Add replaces all of these.
TKelParam& TKelParams::Put(const QString& name, const QVariant& value, bool userValue)
{
  TKelParam& p = Need(name);
  p.SetValue(value);
  p.SetUserValue(userValue);
  return p;
}

TKelParam& TKelParams::Add(const TKelParam& param)
{
  const int i = IndexOf(param.Name());
  if (i >= 0) {
    *fItems[size_t(i)] = param;
    return *fItems[size_t(i)];
  }
  fItems.push_back(std::make_unique<TKelParam>(param));
  return *fItems.back();
}

bool TKelParams::Delete(const QString& name)
{
  const int i = IndexOf(name);
  if (i < 0)
    return false;
  Delete(i);
  return true;
}

// A bad index throws, whereas deleting by an unknown name just returns false.
void TKelParams::Delete(int index)
{
  if (index < 0 || index >= Count())
    throw EParamError(QStringLiteral("Parameter index out of bounds (%1)").arg(index));
  fItems.erase(fItems.begin() + index);
}

// Known names keep their place here, and new ones follow at the end in the order of source.
void TKelParams::Merge(const TKelParams& source)
{
  if (&source == this)
    return;
  for (const auto& p : source.fItems)
    Add(*p);
}

void TKelParams::DeleteHidden()
{
  std::erase_if(fItems, [](const std::unique_ptr<TKelParam>& p) { return p->IsHidden(); });
}

// A value is quoted only if it holds ';' or begins with a quote: A;B becomes "A;B" and "x becomes
// """x". A quote further inside needs nothing, since the parser looks for one only right after
// '='. Value lists are not written.
QString TKelParams::ToString() const
{
  QStringList parts;
  for (const auto& p : fItems) {
    QString value = p->AsString();
    if (value.contains(QLatin1Char(';')) || value.startsWith(QLatin1Char('"')))
      value = QLatin1Char('"') + value.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    parts.append(p->Name() + QLatin1Char('=') + value);
  }
  return parts.join(QLatin1Char(';'));
}

// Order matters: the same parameters in another order are unequal.
bool TKelParams::operator==(const TKelParams& other) const
{
  if (fItems.size() != other.fItems.size())
    return false;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (*fItems[i] != *other.fItems[i])
      return false;
  return true;
}

// ---- StrToKelParams ----

void StrToKelParams(const QString& text, TKelParams& params)
{
  // Parameters already in params stay unless the text names them again; of a name given twice, the
  // later value wins.
  const int n = int(text.size());
  int i = 0;
  QString pendingName;  // pieces without '=' that join the next name
  while (i < n) {
    // Read a name up to '=' or ';'.
    int j = i;
    while (j < n && text[j] != QLatin1Char('=') && text[j] != QLatin1Char(';'))
      ++j;
    const QString piece = text.mid(i, j - i).trimmed();
    if (j >= n || text[j] == QLatin1Char(';')) {
      // Empty pieces, as from ";;", are skipped and add nothing to the pending name.
      if (!piece.isEmpty())
        pendingName = pendingName.isEmpty() ? piece : pendingName + QLatin1Char(';') + piece;
      i = j + 1;
      continue;
    }
    const QString name = pendingName.isEmpty() ? piece : pendingName + QLatin1Char(';') + piece;
    pendingName.clear();
    i = j + 1;  // after '='
    QString value;
    // The quote must follow '=' directly; after a space it is an ordinary character of the value.
    if (i < n && text[i] == QLatin1Char('"')) {
      ++i;
      // A quoted value without a closing quote runs to the end of the text, including any ';' on
      // the way.
      while (i < n) {
        if (text[i] == QLatin1Char('"')) {
          // A doubled quote stands for one and does not close the value, so both characters are
          // skipped.
          if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
            value += QLatin1Char('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += text[i++];
      }
      // Anything between the closing quote and ';' is kept, not dropped.
      while (i < n && text[i] != QLatin1Char(';'))
        value += text[i++];
    } else {
      // Only ';' ends the value, so A=B=C gives A the value B=C.
      while (i < n && text[i] != QLatin1Char(';'))
        value += text[i++];
    }
    ++i;  // past ';'
    // A value without a name, as in "=X", is read past and dropped.
    if (!name.isEmpty())
      params.Put(name, value);
  }
  // Pieces left over at the end form one name: "A;B" alone gives a single parameter "A;B" with
  // Null.
  if (!pendingName.isEmpty())
    params.Put(pendingName, VarNull());
}

TKelParams StrToKelParams(const QString& text)
{
  TKelParams params;
  StrToKelParams(text, params);
  return params;
}
