/*
 * Reads and writes typed values as the text of DOM elements and attributes. A loader given a child
 * name finds that child and passes it to the overload that reads a node's own text, where a null
 * node gives the default. Savers go the other way: EnsureChild finds or creates the element and
 * SetNodeText replaces its content. QDomElement is a handle to a shared node, so functions that
 * take one by value still change the caller's document. A null parent passes down the chain and
 * leaves a saver with nothing to do.
 */
#include "krXmlValues.h"

#include <QDomDocument>
#include <QDomText>
#include <QLocale>

namespace {

// Trimmed text as a number; the default when it does not read as one.
template <class T, class Parse> T TextToNumber(const QString& text, T defaultValue, Parse parse)
{
  bool ok = false;
  // The whole trimmed text has to be a number within the range of T: " 42 " reads as 42, while
  // "42px", an empty text or, for an int, "3000000000" gives the default.
  const T v = parse(text.trimmed(), &ok);
  return ok ? v : defaultValue;
}

int ToInt(const QString& s, bool* ok) { return s.toInt(ok); }

}  // namespace

QDomElement FindChild(const QDomElement& parent, const QString& name)
{
  if (parent.isNull())
    return QDomElement();
  // Looks at direct children only and takes the first match; later siblings of the same name are
  // ignored.
  return parent.firstChildElement(name);
}

QDomElement EnsureChild(QDomElement parent, const QString& name)
{
  QDomElement child = FindChild(parent, name);
  // With a null parent there is no document to create in, so the null child is returned and
  // callers have to cope with it.
  if (child.isNull() && !parent.isNull()) {
    child = parent.ownerDocument().createElement(name);
    parent.appendChild(child);
  }
  return child;
}

void ClearNode(QDomElement node)
{
  while (!node.isNull() && node.hasChildNodes())
    node.removeChild(node.firstChild());
}

void SetNodeText(QDomElement node, const QString& text)
{
  if (node.isNull())
    return;
  ClearNode(node);
  // The element stays, without children. LoadString then reads an empty string, not its default,
  // while the number and Boolean loaders fall back to theirs.
  if (text.isEmpty())
    return;
  // The DOM parser drops text made only of blanks; CDATA keeps a " " value.
  if (text.trimmed().isEmpty())
    node.appendChild(node.ownerDocument().createCDATASection(text));
  else
    node.appendChild(node.ownerDocument().createTextNode(text));
}

bool TextToBoolean(const QString& text, bool defaultValue)
{
  const QString t = text.trimmed();
  if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1") ||
      t.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
    return true;
  if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0") ||
      t.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
    return false;
  // Numbers other than 1 and 0 are not Booleans here: "2" ends up as the default.
  return defaultValue;
}

QString BooleanToText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

bool LoadBoolean(const QDomElement& node, bool defaultValue)
{
  return node.isNull() ? defaultValue : TextToBoolean(node.text(), defaultValue);
}

int LoadInteger(const QDomElement& node, int defaultValue)
{
  return node.isNull() ? defaultValue : TextToNumber(node.text(), defaultValue, ToInt);
}

qint64 LoadInt64(const QDomElement& node, qint64 defaultValue)
{
  return node.isNull()
             ? defaultValue
             : TextToNumber(node.text(), defaultValue, [](const QString& s, bool* ok) { return s.toLongLong(ok); });
}

double LoadDouble(const QDomElement& node, double defaultValue)
{
  return node.isNull()
             ? defaultValue
             : TextToNumber(node.text(), defaultValue, [](const QString& s, bool* ok) { return s.toDouble(ok); });
}

QString LoadString(const QDomElement& node, const QString& defaultValue)
{
  // Text is kept as written: a single space is a value.
  return node.isNull() ? defaultValue : node.text();
}

bool LoadBoolean(const QDomElement& parent, const QString& name, bool defaultValue)
{
  return LoadBoolean(FindChild(parent, name), defaultValue);
}

int LoadInteger(const QDomElement& parent, const QString& name, int defaultValue)
{
  return LoadInteger(FindChild(parent, name), defaultValue);
}

qint64 LoadInt64(const QDomElement& parent, const QString& name, qint64 defaultValue)
{
  return LoadInt64(FindChild(parent, name), defaultValue);
}

double LoadDouble(const QDomElement& parent, const QString& name, double defaultValue)
{
  return LoadDouble(FindChild(parent, name), defaultValue);
}

QString LoadString(const QDomElement& parent, const QString& name, const QString& defaultValue)
{
  return LoadString(FindChild(parent, name), defaultValue);
}

void SaveBoolean(QDomElement parent, const QString& name, bool value)
{
  SetNodeText(EnsureChild(parent, name), BooleanToText(value));
}

// Takes 64 bits for both integer widths. A value outside the int range reads back through
// LoadInt64, whereas LoadInteger gives its default for it.
void SaveInteger(QDomElement parent, const QString& name, qint64 value)
{
  SetNodeText(EnsureChild(parent, name), QString::number(value));
}

void SaveDouble(QDomElement parent, const QString& name, double value)
{
  // Shortest text that reads back as the same double.
  SetNodeText(EnsureChild(parent, name), QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void SaveString(QDomElement parent, const QString& name, const QString& value)
{
  SetNodeText(EnsureChild(parent, name), value);
}

void LoadStrings(const QDomElement& node, QStringList& list, const QString& listName, const QString& itemName)
{
  list.clear();
  const QDomElement listNode = FindChild(node, listName);
  for (QDomElement item = listNode.firstChildElement(itemName); !item.isNull();
       item = item.nextSiblingElement(itemName))
    list.append(item.text());
}

void SaveStrings(QDomElement node, const QStringList& list, const QString& listName, const QString& itemName)
{
  // An existing list element is reused, so its attributes and its place among its siblings survive
  // the save.
  QDomElement listNode = EnsureChild(node, listName);
  if (listNode.isNull())
    return;
  ClearNode(listNode);
  QDomDocument doc = node.ownerDocument();
  for (const QString& line : list) {
    QDomElement item = doc.createElement(itemName);
    // An empty line still gets its item, so a, "", b is saved as three items and loads as three
    // lines in the same order.
    listNode.appendChild(item);
    SetNodeText(item, line);
  }
}

bool LoadBooleanAttr(const QDomElement& node, const QString& name, bool defaultValue)
{
  // An attribute that is present but empty gives the default too, as its text matches no Boolean
  // form.
  if (node.isNull() || !node.hasAttribute(name))
    return defaultValue;
  return TextToBoolean(node.attribute(name), defaultValue);
}

int LoadIntegerAttr(const QDomElement& node, const QString& name, int defaultValue)
{
  if (node.isNull() || !node.hasAttribute(name))
    return defaultValue;
  return TextToNumber(node.attribute(name), defaultValue, ToInt);
}

void SaveBooleanAttr(QDomElement node, const QString& name, bool value)
{
  // setAttribute replaces a value already there, so repeated saves leave a single attribute.
  if (!node.isNull())
    node.setAttribute(name, BooleanToText(value));
}
