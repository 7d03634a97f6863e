#pragma once

// Reading the element trees of forms and layouts.

#include <QDomElement>
#include <QList>
#include <QString>

// The child elements of e named tag (every child element when tag is empty), in document order.
inline QList<QDomElement> ChildElements(const QDomElement& e, const QString& tag = QString())
{
  QList<QDomElement> out;
  for (QDomElement c = e.firstChildElement(tag); !c.isNull(); c = c.nextSiblingElement(tag))
    out << c;
  return out;
}
