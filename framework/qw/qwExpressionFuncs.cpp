// Built-in functions of the expression library and result typing.

#include "qwConsts.h"
#include "qwExpression.h"
#include "qwExpression_p.h"
#include "qwVariant.h"

#include "krRound.h"

#include <cmath>
#include <iterator>

using namespace Internal;

namespace {

[[noreturn]] void RowFails() { throw TExprRowFailure{}; }

TExprNum NumberOrFail(const QVariant& v)
{
  TExprNum n;
  if (!ExprReadNumber(v, n))
    RowFails();
  return n;
}

qint64 IntegerOrFail(const QVariant& v)
{
  const TExprNum n = NumberOrFail(v);
  if (n.IsInt)
    return n.I;
  if (!std::isfinite(n.D) || n.D != std::trunc(n.D) || std::fabs(n.D) > 9.0e18)
    RowFails();
  return qint64(n.D);
}

// A constant text argument naming something (a table, a column).
bool NameArg(const TKelExprCall& call, int i, QString& name, QString& error)
{
  const TKelExprCallArg& a = call.Args[i];
  if (!a.IsConstant || !VarIsText(a.Value)) {
    error = QStringLiteral("%1: argument %2 must be a quoted name").arg(call.Name).arg(i + 1);
    return false;
  }
  name = a.Value.toString();
  return true;
}

std::shared_ptr<const TKelExprTable> TableOf(const TKelExprCall& call, const QString& name, QString& error)
{
  auto table = call.Resolver ? call.Resolver->Table(name) : nullptr;
  if (!table)
    error = QStringLiteral("%1: unknown table '%2'").arg(call.Name, name);
  return table;
}

int FieldOf(const TKelExprCall& call, const QString& name, QString& error)
{
  const int i = call.Resolver ? call.Resolver->FieldIndex(name) : -1;
  if (i < 0)
    error = QStringLiteral("%1: unknown column '%2'").arg(call.Name, name);
  return i;
}

int TableFieldOf(const TKelExprCall& call, const TKelExprTable& table, const QString& tableName, const QString& name,
                 QString& error)
{
  const int i = table.FieldIndex(name);
  if (i < 0)
    error = QStringLiteral("%1: table '%2' has no column '%3'").arg(call.Name, tableName, name);
  return i;
}

QDateTime MomentOf(const QVariant& v, bool& isTime)
{
  isTime = false;
  switch (v.typeId()) {
  case QMetaType::QDateTime:
    return v.toDateTime();
  case QMetaType::QDate:
    return v.toDate().startOfDay();
  case QMetaType::QTime:
    isTime = true;
    return QDateTime(QDate(2000, 1, 1), v.toTime());
  default:
    RowFails();
  }
}

QString DefaultFirmTypeText(qint64 t)
{
  // Framework default, matching the bits of the simulated market's FIRMS.TYPE;
  // the terminal may install its own rule.
  // Bit $01 marks a firm that trades: alone it is the exchange, beside the
  // member bits a trading member (a bank that may be a deal's counterparty).
  if (t & 0x0040)
    return QStringLiteral("CentralBank");
  if (t & 0x0080)
    return QStringLiteral("Exchange");  // the exchange and its central counterparty
  if (t & 0x0010)
    return QStringLiteral("TechCenter");
  if (t & 0x0008)
    return QStringLiteral("Investor");
  if (t & 0x0006)
    return QStringLiteral("Member");
  if (t & 0x0001)
    return QStringLiteral("Exchange");
  return QStringLiteral("Unknown");
}

}  // namespace

QString TKelExpressionLibrary::FirmTypeText(qint64 firmType) const
{
  return d->FirmText ? d->FirmText(firmType) : DefaultFirmTypeText(firmType);
}

QString TKelExpressionLibrary::UserTypeText(qint64 userType, qint64 firmType, const QVariant& role) const
{
  if (d->UserText)
    return d->UserText(userType, firmType, role);
  // The trading system's role, where the table carries one, names the type.
  const QString r = VarToStr(role);
  if (!r.isEmpty())
    return r;
  const QString f = DefaultFirmTypeText(firmType);
  if (f == u"TechCenter" || f == u"Investor" || f == u"CentralBank")
    return f;
  if (f == u"Exchange")
    return QStringLiteral("Makler");
  if (f == u"Member")
    return QStringLiteral("Trader");
  return QStringLiteral("Unknown");
}

void RegisterBuiltinExprFunctions(TKelExpressionLibrary& lib)
{
  const TKelExpressionLibrary* L = &lib;

  // Lookup('T','K','R'): column R of the row of T found by this row's K.
  // T is searched by its key when the key is one column, else by its own
  // column K: "Lookup('ASSETS','GROUPASSET','SHORTNAME')" must find the
  // group's row (ASSET = GROUPASSET), not the first member of the group.
  lib.RegisterBinder("Lookup", 3, 3, [](TKelExprCall& call, QString& error) {
    QString t, k, r;
    if (!NameArg(call, 0, t, error) || !NameArg(call, 1, k, error) || !NameArg(call, 2, r, error))
      return false;
    auto table = TableOf(call, t, error);
    if (!table)
      return false;
    const int own = FieldOf(call, k, error);
    if (own < 0)
      return false;
    const int key = table->KeyField() >= 0 ? table->KeyField() : TableFieldOf(call, *table, t, k, error);
    const int res = key < 0 ? -1 : TableFieldOf(call, *table, t, r, error);
    if (res < 0)
      return false;
    call.AddReadField(own);
    call.AddReadTable(t);
    if (key == table->KeyField()) {
      // By the key: the evaluator searches in place.
      call.ReplaceByKeyLookup(table, own, res);
      return true;
    }
    // The key lists are built once and reused from row to row; a search
    // that runs inside another (a table computing its columns by lookups of
    // its own) takes lists of its own.
    struct TKeys
    {
      QList<int> Fields;
      QVariantList Values{QVariant()};
      bool Busy = false;
    };
    auto keys = std::make_shared<TKeys>();
    keys->Fields = {key};
    call.BindFunction(
        [table, own, res, keys](const QVariantList&, const TKelExprRow* row) -> QVariant {
          if (keys->Busy) {
            const QVariant v = row->FieldValue(own);
            QVariant result;
            if (VarIsClear(v) || !table->FindValue(keys->Fields, {v}, res, result))
              return VarNull();
            return result;
          }
          struct TRelease
          {
            TKeys& K;
            ~TRelease()
            {
              K.Values[0] = QVariant();
              K.Busy = false;
            }
          } release{*keys};
          keys->Busy = true;
          QVariant& v = keys->Values[0];
          v = row->FieldValue(own);
          QVariant result;
          if (ExprIsClear(v) || !table->FindValue(keys->Fields, keys->Values, res, result))
            return VarNull();
          return result;
        },
        false);
    return true;
  });

  // LookupSecs('X'): column X of this row's security (SECBOARD where both
  // tables have it, and SECCODE) in SECURITIES.
  lib.RegisterBinder("LookupSecs", 1, 1, [](TKelExprCall& call, QString& error) {
    QString x;
    if (!NameArg(call, 0, x, error))
      return false;
    const QString secs = QStringLiteral("SECURITIES");
    auto table = TableOf(call, secs, error);
    if (!table)
      return false;
    const int ownCode = FieldOf(call, QStringLiteral("SECCODE"), error);
    if (ownCode < 0)
      return false;
    const int code = TableFieldOf(call, *table, secs, QStringLiteral("SECCODE"), error);
    const int res = code < 0 ? -1 : TableFieldOf(call, *table, secs, x, error);
    if (res < 0)
      return false;
    const int ownBoard = call.Resolver->FieldIndex(QStringLiteral("SECBOARD"));
    const int board = table->FieldIndex(QStringLiteral("SECBOARD"));
    QList<int> keys{code}, own{ownCode};
    if (ownBoard >= 0 && board >= 0) {
      keys.prepend(board);
      own.prepend(ownBoard);
    }
    for (int f : own)
      call.AddReadField(f);
    call.AddReadTable(secs);
    call.BindFunction(
        [table, keys, own, res](const QVariantList&, const TKelExprRow* row) -> QVariant {
          QVariantList values;
          for (int f : own) {
            values.append(row->FieldValue(f));
            if (VarIsClear(values.constLast()))
              return VarNull();
          }
          QVariant result;
          if (!table->FindValue(keys, values, res, result))
            return VarNull();
          return result;
        },
        false);
    return true;
  });

  // GetIfExists('X' [, D]): column X where the table has it, else D or Null.
  lib.RegisterBinder("GetIfExists", 1, 2, [](TKelExprCall& call, QString& error) {
    QString x;
    if (!NameArg(call, 0, x, error))
      return false;
    const int i = call.Resolver ? call.Resolver->FieldIndex(x) : -1;
    if (i >= 0)
      call.ReplaceByField(i);
    else if (call.Args.size() < 2)
      call.ReplaceByConstant(VarNull());
    else if (call.Args[1].IsConstant)
      call.ReplaceByConstant(call.Args[1].Value);
    else
      call.BindFunction([](const QVariantList& a, const TKelExprRow*) { return a.value(1); });
    return true;
  });

  // ValueOf(X): the raw value; a column read here is never its lookup text.
  lib.RegisterBinder("ValueOf", 1, 1, [](TKelExprCall& call, QString&) {
    const TKelExprCallArg& a = call.Args[0];
    if (a.FieldIndex >= 0)
      call.ReplaceByField(a.FieldIndex);
    else if (a.IsConstant)
      call.ReplaceByConstant(a.Value);
    else
      call.BindFunction([](const QVariantList& v, const TKelExprRow*) { return v.value(0); });
    return true;
  });

  lib.Register("ToYesNo", 1, 1, [](const QVariantList& a, const TKelExprRow*) {
    return QVariant(ExprTruth(a[0]) == etTrue ? QStringLiteral("Y") : QStringLiteral("N"));
  });

  lib.Register("FirmTypeToStr", 1, 1, [L](const QVariantList& a, const TKelExprRow*) {
    if (VarIsClear(a[0]))
      return VarNull();
    return QVariant(L->FirmTypeText(IntegerOrFail(a[0])));
  });

  lib.Register("UserTypeToStr", 3, 3, [L](const QVariantList& a, const TKelExprRow*) {
    if (VarIsClear(a[0]))
      return VarNull();
    const qint64 f = VarIsClear(a[1]) ? 0 : IntegerOrFail(a[1]);
    return QVariant(L->UserTypeText(IntegerOrFail(a[0]), f, a[2]));
  });

  // Change(X): X now less X before this change; Null for a new row.
  lib.RegisterBinder("Change", 1, 1, [](TKelExprCall& call, QString& error) {
    const int f = call.Args[0].FieldIndex;
    if (f < 0) {
      error = QStringLiteral("Change takes a column");
      return false;
    }
    call.AddReadField(f);
    call.BindFunction(
        [f](const QVariantList&, const TKelExprRow* row) -> QVariant {
          QVariant old;
          if (!row->OldFieldValue(f, old))
            return VarNull();
          const QVariant now = row->FieldValue(f);
          if (VarIsClear(now) || VarIsClear(old))
            return VarNull();
          TExprNum r;
          if (!ExprSubtract(NumberOrFail(now), NumberOrFail(old), r))
            RowFails();
          return ExprNumValue(r);
        },
        false);
    return true;
  });

  lib.Register("ToValue", 2, 2, [](const QVariantList& a, const TKelExprRow*) {
    if (VarIsClear(a[0]) || VarIsClear(a[1]))
      return VarNull();
    TExprNum r;
    if (!ExprSubtract(NumberOrFail(a[0]), NumberOrFail(a[1]), r))
      RowFails();
    return ExprNumValue(r);
  });

  // Per cent of A over B; against a zero B there is no answer.
  lib.Register("ToValuePct", 2, 2, [](const QVariantList& a, const TKelExprRow*) {
    if (VarIsClear(a[0]) || VarIsClear(a[1]))
      return VarNull();
    const double x = NumberOrFail(a[0]).AsDouble(), y = NumberOrFail(a[1]).AsDouble();
    if (y == 0.0)
      RowFails();
    const double r = (x - y) / y * 100.0;
    if (!std::isfinite(r))
      RowFails();
    return QVariant(r);
  });

  lib.Register("str", 1, 1, [](const QVariantList& a, const TKelExprRow*) {
    if (VarIsClear(a[0]))
      return VarNull();
    return QVariant(VarToStr(a[0]));
  });

  // Whole seconds from A to B, negative when B is earlier.
  lib.Register("SecondsBetween", 2, 2, [](const QVariantList& a, const TKelExprRow*) {
    if (VarIsClear(a[0]) || VarIsClear(a[1]))
      return VarNull();
    bool ta, tb;
    QDateTime x = MomentOf(a[0], ta), y = MomentOf(a[1], tb);
    if (ta != tb) {
      // A time of day against a moment: both on the moment's day.
      if (ta)
        x = QDateTime(y.date(), x.time());
      else
        y = QDateTime(x.date(), y.time());
    }
    if (!x.isValid() || !y.isValid())
      RowFails();
    return QVariant(qint64(x.msecsTo(y) / 1000));
  });

  lib.Register("SystemTime", 0, 0, [L](const QVariantList&, const TKelExprRow*) { return QVariant(L->Now()); });
}

// ---------------------------------------------------------------------------
// Result typing

int KelExprTypeFromName(const QString& name, int size)
{
  struct TName
  {
    const char* Name;
    int Type;
  };
  static const TName names[] = {
      {"Char", dtString},       {"Integer", dtInteger}, {"Fixed", dtFixed},     {"FloatPoint", dtFloat},
      {"Float", dtFloat},       {"Price", dtPrice},     {"Date", dtDate},       {"Time", dtTime},
      {"DateTime", dtDateTime}, {"Boolean", dtBoolean}, {"BitStr", dtLargeint}, {"Memo", dtMemo},
      {"IntPtr", dtLargeint},
  };
  for (const TName& n : names) {
    if (name.compare(QLatin1String(n.Name), Qt::CaseInsensitive) != 0)
      continue;
    if (n.Type == dtString && size == 1)
      return dtChar;
    if (n.Type == dtInteger && size > 9)
      return dtLargeint;
    return n.Type;
  }
  return dtUnknown;
}

double Internal::ExprRoundPlaces(double value, int decimals)
{
  static constexpr double kScale[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (value != 0 && decimals >= 0 && decimals < int(std::size(kScale))) {
    // The powers are exact and the division is correctly rounded: when the
    // nearest whole multiple of 10^-decimals divides back to the value, the
    // value is the double nearest to a number of that many places, and the
    // decimal rounding leaves it as it is.
    const double scale = kScale[decimals];
    const double x = value * scale;
    if (std::fabs(x) < 4.0e15 && std::nearbyint(x) / scale == value)
      return value;
  }
  return DecimalRoundDbl(value, decimals, KrRound::rcHalfAwayFromZero);
}

QVariant KelExprCoerce(const QVariant& value, int dataType, int precision)
{
  if (VarIsClear(value))
    return VarNull();
  const int t = value.typeId();
  switch (dataType) {
  case dtString:
  case dtChar:
  case dtMemo:
    return QVariant(VarToStr(value));
  case dtSmallint:
  case dtInteger:
  case dtWord:
  case dtLargeint:
  case dtByte:
  case dtLongWord: {
    qint64 i;
    if (t == QMetaType::Bool) {
      i = value.toBool() ? 1 : 0;
    } else {
      TExprNum n;
      if (!ExprReadNumber(value, n))
        return VarNull();
      if (n.IsInt) {
        i = n.I;
      } else {
        const double r = DecimalRoundDbl(n.D, 0, KrRound::rcHalfAwayFromZero);
        if (!std::isfinite(r) || std::fabs(r) > 9.2e18)
          return VarNull();
        i = qint64(r);
      }
    }
    qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
    switch (dataType) {
    case dtSmallint:
      lo = -32768;
      hi = 32767;
      break;
    case dtInteger:
      lo = std::numeric_limits<int>::min();
      hi = std::numeric_limits<int>::max();
      break;
    case dtWord:
      lo = 0;
      hi = 65535;
      break;
    case dtByte:
      lo = 0;
      hi = 255;
      break;
    case dtLongWord:
      lo = 0;
      hi = 4294967295LL;
      break;
    default:
      break;
    }
    if (i < lo || i > hi)
      return VarNull();
    if (dataType == dtLargeint || dataType == dtLongWord)
      return QVariant(i);
    return QVariant(int(i));
  }
  case dtFloat:
  case dtCurrency:
  case dtBCD:
  case dtFixed:
  case dtPrice: {
    TExprNum n;
    if (t == QMetaType::Bool || !ExprReadNumber(value, n))
      return VarNull();
    double d = n.AsDouble();
    if (!std::isfinite(d))
      return VarNull();
    if (precision >= 0)
      d = ExprRoundPlaces(d, precision);
    return QVariant(d);
  }
  case dtBoolean: {
    const TExprTruth b = ExprTruth(value);
    if (b == etTrue || b == etFalse)
      return QVariant(b == etTrue);
    return VarNull();
  }
  case dtDate:
    if (t == QMetaType::QDate)
      return value;
    if (t == QMetaType::QDateTime)
      return QVariant(value.toDateTime().date());
    if (t == QMetaType::QString) {
      const QDate d = QDate::fromString(value.toString(), Qt::ISODate);
      return d.isValid() ? QVariant(d) : VarNull();
    }
    return VarNull();
  case dtTime:
    if (t == QMetaType::QTime)
      return value;
    if (t == QMetaType::QDateTime)
      return QVariant(value.toDateTime().time());
    if (t == QMetaType::QString) {
      const QTime d = QTime::fromString(value.toString(), Qt::ISODate);
      return d.isValid() ? QVariant(d) : VarNull();
    }
    return VarNull();
  case dtDateTime:
    if (t == QMetaType::QDateTime)
      return value;
    if (t == QMetaType::QDate)
      return QVariant(value.toDate().startOfDay());
    if (t == QMetaType::QString) {
      const QDateTime d = QDateTime::fromString(value.toString(), Qt::ISODate);
      return d.isValid() ? QVariant(d) : VarNull();
    }
    return VarNull();
  default:
    return value;
  }
}
