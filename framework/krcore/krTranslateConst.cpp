/*
 * Holds one process-wide table of text constants and turns message templates into finished
 * strings. In TConsts an override wins over the registered default, and the free functions forward
 * to its single instance. A template with plural groups goes through Pluralize before Format:
 * Pluralize keeps "%%" for Format, while Format run first would turn "%%[" into "%[", which then
 * reads as a plural group. Format relies on the converters in the unnamed namespace, which report
 * a value that does not fit instead of failing.
 */
#include "krTranslateConst.h"

#include "krFrameworkTexts_p.h"

#include "qwFixed.h"
#include "qwVariant.h"

#include <QLocale>
#include <cmath>

// ---- TConsts ----

TConsts& TConsts::Instance()
{
  static TConsts instance;
  // The framework's texts, registered once before the first lookup; set
  // first, as their registration comes back here.
  static bool framework = false;
  if (!framework) {
    framework = true;
    krFrameworkTexts::Initialization();
  }
  return instance;
}

void TConsts::SetValue(const QString& key, const QString& defaultText)
{
  // Tested before the insert below, so a key registered again changes its text but keeps its first
  // place, and Keys() has no duplicates.
  if (!fDefaults.contains(key))
    fOrder.append(key);
  fDefaults.insert(key, defaultText);
}

// The key need not be registered: Text() then answers the override while Exists() still says
// false.
void TConsts::SetOverride(const QString& key, const QString& text) { fOverrides.insert(key, text); }

QString TConsts::Text(const QString& key) const
{
  // Looked up by iterator, not by value, so that an override with an empty text still hides the
  // default.
  const auto o = fOverrides.constFind(key);
  if (o != fOverrides.constEnd())
    return *o;
  const auto d = fDefaults.constFind(key);
  if (d != fDefaults.constEnd())
    return *d;
  if (!fReportedUnknown.contains(key)) {
    fReportedUnknown.insert(key);
    qWarning("Translatable constant \"%s\" is not registered", qPrintable(key));
  }
  return key;
}

void TConsts::Reset()
{
  // The flag in Instance() stays set, so the framework's own defaults do not come back by
  // themselves after this; krFrameworkTexts::Initialization() has to be called again for them.
  fDefaults.clear();
  fOverrides.clear();
  fOrder.clear();
  fReportedUnknown.clear();
}

void RegisterConst(const QString& key, const QString& englishDefault)
{
  TConsts::Instance().SetValue(key, englishDefault);
}

QString TranslateConst(const QString& key) { return TConsts::Instance().Text(key); }

void SetConstOverride(const QString& key, const QString& text) { TConsts::Instance().SetOverride(key, text); }

void RegisterConsts(std::initializer_list<std::pair<const char*, const char*>> items)
{
  for (const auto& item : items)
    RegisterConst(QString::fromUtf8(item.first), QString::fromUtf8(item.second));
}

void krFrameworkTexts::Initialization()
{
  // The order of these calls is the order of the keys in Keys(). If two groups register the same
  // key, the later text stays.
  BaseAcceptPacket();
  BaseMainForm();
  BaseTransElem();
  BaseTransaction();
  LoginDialog();
  MainFormSignals();
  MultipleExecute();
  NumberEdit();
  OrderPacketFrame();
  PasswordChangeDialog();
  Renderers();
  SetupDialog();
  TransElemLifeTime();
  TransElemPositionSWAP();
  TransElemPricePML();
  TransElemQtyA();
  TransElemSec();
  TransElemSettleInfo();
  TransValidator();
  Views();
}

// ---- captions ----

TCaptionText SplitCaption(const QString& text)
{
  // Only the first bar divides: "Error|a|b" gives the caption "Error" and the text "a|b".
  const qsizetype bar = text.indexOf(QLatin1Char('|'));
  if (bar < 0)
    return TCaptionText{QString(), text};
  return TCaptionText{text.left(bar), text.mid(bar + 1)};
}

QString ExtractStrHalf(const QString& text, bool first)
{
  const TCaptionText parts = SplitCaption(text);
  return first ? parts.Caption : parts.Text;
}

// ---- plurals ----

int PluralFormIndex(qint64 count, int formCount)
{
  if (formCount <= 1)
    return 0;
  // Negated as unsigned, so that even the lowest qint64 has a magnitude.
  const quint64 n = count < 0 ? quint64(0) - quint64(count) : quint64(count);
  if (formCount == 2)
    return n == 1 ? 0 : 1;
  const quint64 last = n % 10;
  const quint64 lastTwo = n % 100;
  // 21 and 101 take the first form, 11 and 111 do not.
  if (last == 1 && lastTwo != 11)
    return 0;
  // 22 takes the second form; 12 and 112 end in 12 and go on to the third.
  if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
    return 1;
  return 2;
}

QString Pluralize(const QString& text, qint64 count)
{
  QString result;
  result.reserve(text.size());
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    // Tested before "%[" so that both signs are consumed together: "%%[a;b]" is an escaped percent
    // sign followed by plain text, not a group.
    if (text[i] == QLatin1Char('%') && i + 1 < n && text[i + 1] == QLatin1Char('%')) {
      // "%%" is Format's escape; keep it for Format.
      result += QLatin1String("%%");
      i += 2;
      continue;
    }
    if (text[i] == QLatin1Char('%') && i + 1 < n && text[i + 1] == QLatin1Char('[')) {
      const qsizetype close = text.indexOf(QLatin1Char(']'), i + 2);
      if (close < 0) {
        result += text.mid(i);
        break;
      }
      // split() answers at least one element, even for "%[]", so the index below is never
      // negative. With "%[lot;lots]" and 5 the index is 1, "lots".
      const QStringList forms = text.mid(i + 2, close - i - 2).split(QLatin1Char(';'));
      const int index = std::min(PluralFormIndex(count, int(forms.size())), int(forms.size()) - 1);
      result += forms[index];
      i = close + 1;
      continue;
    }
    result += text[i++];
  }
  return result;
}

// ---- Format ----

namespace {

// Accepts whole values only: a TFixed of 5.00 gives 5, while 5.25 is refused. A double is not in
// the list and is refused even when whole; a string must parse completely once trimmed.
bool ToInteger(const QVariant& v, qint64& out)
{
  if (VarIsClear(v))
    return false;
  if (VarIsFixed(v)) {
    const TFixed f = v.value<TFixed>();
    if (f != f.Trunc())
      return false;
    out = f.ToInt64();
    return true;
  }
  switch (v.metaType().id()) {
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Long:
  case QMetaType::ULong:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Char:
  case QMetaType::SChar:
  case QMetaType::UChar:
    out = v.toLongLong();
    return true;
  case QMetaType::QString: {
    bool ok = false;
    out = v.toString().trimmed().toLongLong(&ok);
    return ok;
  }
  default:
    return false;
  }
}

bool ToReal(const QVariant& v, double& out)
{
  if (VarIsClear(v))
    return false;
  if (VarIsFixed(v) || VarIsNumeric(v)) {
    out = v.toDouble();
    return true;
  }
  if (v.metaType().id() == QMetaType::QString) {
    bool ok = false;
    out = v.toString().trimmed().toDouble(&ok);
    return ok;
  }
  return false;
}

// For a TFixed the value itself is rounded and d is not used; d serves the other types.
QString FormatFixedPoint(const QVariant& v, double d, int precision)
{
  // Decimal rounding of TFixed values: 2.675 shows as 2.68, not 2.67.
  if (VarIsFixed(v))
    return FixedToStr(FixedRoundTo(v.value<TFixed>(), std::min(precision, kFixedMaxDecimals), frHalfUp));
  return QString::number(d, 'f', precision);
}

QString GroupDigits(const QString& number)
{
  const qsizetype start = number.startsWith(QLatin1Char('-')) ? 1 : 0;
  qsizetype point = number.indexOf(QLatin1Char('.'));
  if (point < 0)
    point = number.size();
  QString result = number;
  // Goes leftwards from the decimal point, so an inserted comma does not shift the positions still
  // to come. "-123456.5" has its point at 7: a comma goes in at 4, then 1 is not past the sign and
  // the loop ends, giving "-123,456.5".
  for (qsizetype pos = point - 3; pos > start; pos -= 3)
    result.insert(pos, QLatin1Char(','));
  return result;
}

QString FormatOne(QChar type, const QVariant& v, int precision, bool& fits)
{
  fits = true;
  switch (type.toLower().unicode()) {
  case 's':
    return precision >= 0 ? VarToStr(v).left(precision) : VarToStr(v);
  case 'd':
  case 'u': {
    qint64 i = 0;
    if (!ToInteger(v, i))
      break;
    if (type.toLower() == QLatin1Char('u') && i < 0)
      return QString::number(quint64(i));
    // The sign is put on after the zero padding, so "%.5d" of -42 gives "-00042".
    QString digits = QString::number(i < 0 ? -i : i);
    if (precision > digits.size())
      digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
    return i < 0 ? QLatin1Char('-') + digits : digits;
  }
  case 'x': {
    qint64 i = 0;
    if (!ToInteger(v, i))
      break;
    // A negative number shows its 64-bit two's complement: -1 gives sixteen F's.
    QString digits = QString::number(quint64(i), 16).toUpper();
    if (precision > digits.size())
      digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
    return digits;
  }
  case 'f':
  case 'n': {
    double d = 0;
    if (!ToReal(v, d))
      break;
    const QString s = FormatFixedPoint(v, d, precision < 0 ? 2 : precision);
    return type.toLower() == QLatin1Char('n') ? GroupDigits(s) : s;
  }
  case 'e': {
    double d = 0;
    if (!ToReal(v, d))
      break;
    return QString::number(d, 'E', precision < 0 ? 15 : precision);
  }
  case 'g': {
    double d = 0;
    if (!ToReal(v, d))
      break;
    return precision < 0 ? QString::number(d, 'g', QLocale::FloatingPointShortest) : QString::number(d, 'g', precision);
  }
  default:
    break;
  }
  // Reached by each break above: the value did not convert, so its plain text is shown.
  fits = false;
  return VarToStr(v);
}

bool IsFormatType(QChar c)
{
  // Has to list the same letters as the cases of FormatOne: a letter missing here makes the whole
  // specifier literal text.
  switch (c.toLower().unicode()) {
  case 's':
  case 'd':
  case 'u':
  case 'x':
  case 'f':
  case 'n':
  case 'e':
  case 'g':
    return true;
  default:
    return false;
  }
}

}  // namespace

QString Format(const QString& format, const QVariantList& args)
{
  QString result;
  result.reserve(format.size() + 16);
  const qsizetype n = format.size();
  qsizetype i = 0;
  int next = 0;
  while (i < n) {
    const QChar c = format[i];
    if (c != QLatin1Char('%')) {
      result += c;
      ++i;
      continue;
    }
    if (i + 1 < n && format[i + 1] == QLatin1Char('%')) {
      result += QLatin1Char('%');
      i += 2;
      continue;
    }
    // % [index:] [-] [width] [.precision] type
    qsizetype j = i + 1;
    int index = -1;
    bool left = false;
    int width = 0;
    int precision = -1;
    qsizetype k = j;
    // These digits are an index only if a colon follows. Otherwise j has not moved and they are
    // read again as the width: "%5d" has width 5, "%1:5d" takes the second argument with width 5.
    while (k < n && format[k].isDigit())
      ++k;
    if (k > j && k < n && format[k] == QLatin1Char(':')) {
      index = format.mid(j, k - j).toInt();
      j = k + 1;
    }
    if (j < n && format[j] == QLatin1Char('-')) {
      left = true;
      ++j;
    }
    k = j;
    while (k < n && format[k].isDigit())
      ++k;
    if (k > j)
      width = format.mid(j, k - j).toInt();
    j = k;
    if (j < n && format[j] == QLatin1Char('.')) {
      k = j + 1;
      while (k < n && format[k].isDigit())
        ++k;
      // "%.f" has no digits after the point, so toInt() answers 0: a precision of 0, not the
      // default of -1.
      precision = format.mid(j + 1, k - j - 1).toInt();
      j = k;
    }
    if (j >= n || !IsFormatType(format[j])) {
      // Not a specifier ("%[" of a plural left over, a lone '%'): literal.
      result += c;
      ++i;
      continue;
    }
    const QString spec = format.mid(i, j - i + 1);
    const int argIndex = index >= 0 ? index : next;
    // An explicit index also moves the running position: in "%1:s %s" the second specifier takes
    // args[2].
    next = argIndex + 1;
    i = j + 1;
    if (argIndex >= int(args.size())) {
      result += spec;
      continue;
    }
    bool fits = true;
    QString text = FormatOne(format[j], args[argIndex], precision, fits);
    // The width only pads; a longer text is never cut.
    if (text.size() < width)
      text = left ? text.leftJustified(width) : text.rightJustified(width);
    result += text;
  }
  return result;
}
