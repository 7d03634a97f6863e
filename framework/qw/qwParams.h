#pragma once

#include "krErrors.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

// How a parameter used as a filter condition compares a row's value x with
// the parameter's values. The numbers are the ones form resources and saved
// filters carry.
enum TKelRelation : int
{
  prEqual = 0,    // x is one of the values (plain equality for a single value)
  prNE = 1,       // x is none of the values
  prGT = 2,       // x > first value
  prLT = 3,       // x < first value
  prGE = 4,       // x >= first value
  prLE = 5,       // x <= first value
  prBetween = 6,  // first value <= x <= second value (inclusive)
  prLike = 7,     // text matches one of the patterns ('*'/'%' any run, '?'/'_' one
                  // character; a pattern without wildcards is a prefix); case-insensitive
  prNN = 8,       // x is not null (no values needed)
  prNull = 9,     // x is null (no values needed)
  prEE = 10,      // x is one of the values, or x is null or empty text
  prCS = 11       // text contains one of the values, case-insensitive
};

// Option bits of a parameter declared in a form resource.
enum TKelParamOption : unsigned
{
  poStorable = 0x01,   // kept with the browser's saved settings
  poFirmId = 0x02,     // holds the firm the browser is bound to
  poCriteria = 0x04,   // applied as a client-side criterion, not sent with the load
  poNoCompare = 0x08,  // ignored when parameter sets are compared
  poStoreNull = 0x10   // with poStorable: kept when it holds no value too (an empty value is what was there)
};

class EParamError : public EKrError
{
public:
  using EKrError::EKrError;
};

// One named parameter. Its values are the value list (Items) when that is not
// empty, otherwise the single Value; a Null Value with a list therefore means
// "one of the list". UserValue is the explicit flag: set for what the user
// gave, cleared by dialogs for values they add themselves.
class TKelParam
{
public:
  TKelParam() = default;
  explicit TKelParam(const QString& name, const QVariant& value = QVariant());

  const QString& Name() const { return fName; }
  void SetName(const QString& name) { fName = name; }

  const QVariant& Value() const { return fValue; }
  // Sets the single value and drops the value list.
  void SetValue(const QVariant& value);
  QString AsString() const;

  const QVariantList& Items() const { return fItems; }
  void SetItems(const QVariantList& items) { fItems = items; }
  void AddItem(const QVariant& value) { fItems.append(value); }
  bool HasItem(const QVariant& value) const;
  // Removes the last item equal to value; false when none.
  bool RemoveLastItem(const QVariant& value);
  void ClearItems() { fItems.clear(); }
  // The values a condition compares with (see the class comment).
  QVariantList Values() const;

  TKelRelation Relation() const { return fRelation; }
  void SetRelation(TKelRelation relation) { fRelation = relation; }
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool enabled) { fEnabled = enabled; }
  bool Visible() const { return fVisible; }
  void SetVisible(bool visible) { fVisible = visible; }
  unsigned Options() const { return fOptions; }
  void SetOptions(unsigned options) { fOptions = options; }
  bool HasOption(TKelParamOption option) const { return (fOptions & option) != 0; }
  bool Storable() const { return HasOption(poStorable); }
  void SetStorable(bool storable);
  bool UserValue() const { return fUserValue; }
  void SetUserValue(bool userValue) { fUserValue = userValue; }

  // "$ROWPTR$"-style names live only inside the program.
  bool IsHidden() const;

  bool operator==(const TKelParam& other) const;
  bool operator!=(const TKelParam& other) const { return !(*this == other); }

private:
  QString fName;
  QVariant fValue;
  QVariantList fItems;
  TKelRelation fRelation = prEqual;
  unsigned fOptions = 0;
  bool fEnabled = true;
  bool fVisible = true;
  bool fUserValue = true;
};

// Names between two dollar signs ("$ROWPTR$", "$TRANSID$") ride inside the
// program and are never sent as transaction fields. "$" and "$A" are not
// hidden; "$$" is.
bool IsHiddenParamName(const QString& name);
// A name a row filter reads as a condition. Hidden names are not conditions,
// nor are the view's own directives, which begin with one dollar sign and are
// handed to the view as given ("$PRICE", "$SortAdds").
bool IsConditionParamName(const QString& name);

// An ordered list of parameters, names compared without regard to case.
// References returned stay valid until that parameter is deleted or the list
// is cleared or assigned.
class TKelParams
{
public:
  TKelParams() = default;
  TKelParams(const TKelParams& other);
  TKelParams& operator=(const TKelParams& other);
  TKelParams(TKelParams&&) noexcept = default;
  TKelParams& operator=(TKelParams&&) noexcept = default;

  int Count() const { return int(fItems.size()); }
  bool IsEmpty() const { return fItems.empty(); }
  TKelParam& operator[](int index) { return *fItems.at(size_t(index)); }
  const TKelParam& operator[](int index) const { return *fItems.at(size_t(index)); }

  int IndexOf(const QString& name) const;
  TKelParam* Find(const QString& name);
  const TKelParam* Find(const QString& name) const;
  bool Exists(const QString& name) const { return IndexOf(name) >= 0; }
  // The parameter, raising EParamError naming it when absent.
  TKelParam& ParamByName(const QString& name);
  const TKelParam& ParamByName(const QString& name) const;
  // The parameter, appended with no value when absent.
  TKelParam& Need(const QString& name);

  // The value; Unassigned when the parameter is absent.
  QVariant Get(const QString& name) const;
  // The text of the value; empty when absent or null.
  QString AsString(const QString& name) const;
  // Sets the single value (appending the parameter when absent) and the explicit flag.
  TKelParam& Put(const QString& name, const QVariant& value, bool userValue = true);
  // Appends a copy, replacing a parameter of the same name in its place.
  TKelParam& Add(const TKelParam& param);

  bool Delete(const QString& name);
  void Delete(int index);
  void Clear() { fItems.clear(); }
  void Assign(const TKelParams& source) { *this = source; }
  // Adds a copy of every parameter of source (same names replaced).
  void Merge(const TKelParams& source);
  // Removes every "$...$" parameter.
  void DeleteHidden();

  // "NAME=VALUE;..." for logs and tests (values as text).
  QString ToString() const;

  bool operator==(const TKelParams& other) const;
  bool operator!=(const TKelParams& other) const { return !(*this == other); }

  // Iteration over the parameters in order.
  class const_iterator
  {
  public:
    explicit const_iterator(std::vector<std::unique_ptr<TKelParam>>::const_iterator it) : fIt(it) {}
    const TKelParam& operator*() const { return **fIt; }
    const TKelParam* operator->() const { return fIt->get(); }
    const_iterator& operator++()
    {
      ++fIt;
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return fIt != o.fIt; }
    bool operator==(const const_iterator& o) const { return fIt == o.fIt; }

  private:
    std::vector<std::unique_ptr<TKelParam>>::const_iterator fIt;
  };
  const_iterator begin() const { return const_iterator(fItems.cbegin()); }
  const_iterator end() const { return const_iterator(fItems.cend()); }

private:
  std::vector<std::unique_ptr<TKelParam>> fItems;
};

// "NAME=VALUE;NAME2=VALUE2" into parameters (text values, never trimmed; names
// trimmed). A piece without '=' joins the next piece's name, so
// "FROMFIRMID;FIRMID=X" names the two-column parameter "FROMFIRMID;FIRMID".
// A value may be quoted to hold ';' ("A;B", with "" for a quote); a
// trailing name without '=' is a parameter with a Null value.
TKelParams StrToKelParams(const QString& text);
void StrToKelParams(const QString& text, TKelParams& params);
