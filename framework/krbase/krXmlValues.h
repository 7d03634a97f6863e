#pragma once

#include <QDomElement>
#include <QString>
#include <QStringList>

// Values kept as the text of an element: Booleans are written "True"/"False"
// and read case-insensitively ("true", "1", "yes" / "false", "0", "no");
// text that is none of these, a missing element or a bad number gives the
// default. Element names are case-sensitive, as XML is.

// Child elements.
QDomElement FindChild(const QDomElement& parent, const QString& name);
QDomElement EnsureChild(QDomElement parent, const QString& name);
// Removes every child node (attributes stay).
void ClearNode(QDomElement node);

// The node's own text.
bool LoadBoolean(const QDomElement& node, bool defaultValue);
int LoadInteger(const QDomElement& node, int defaultValue);
qint64 LoadInt64(const QDomElement& node, qint64 defaultValue);
double LoadDouble(const QDomElement& node, double defaultValue);
QString LoadString(const QDomElement& node, const QString& defaultValue = QString());

// A named child of the node.
bool LoadBoolean(const QDomElement& parent, const QString& name, bool defaultValue);
int LoadInteger(const QDomElement& parent, const QString& name, int defaultValue);
qint64 LoadInt64(const QDomElement& parent, const QString& name, qint64 defaultValue);
double LoadDouble(const QDomElement& parent, const QString& name, double defaultValue);
QString LoadString(const QDomElement& parent, const QString& name, const QString& defaultValue);

// Writes the value as the text of the named child (created when missing,
// emptied when present).
void SaveBoolean(QDomElement parent, const QString& name, bool value);
void SaveInteger(QDomElement parent, const QString& name, qint64 value);
void SaveDouble(QDomElement parent, const QString& name, double value);
void SaveString(QDomElement parent, const QString& name, const QString& value);
void SetNodeText(QDomElement node, const QString& text);

// A list as <listName><itemName>line</itemName>...</listName> under node.
// Loading a missing list gives an empty list; saving replaces the whole list.
void LoadStrings(const QDomElement& node, QStringList& list, const QString& listName, const QString& itemName);
void SaveStrings(QDomElement node, const QStringList& list, const QString& listName, const QString& itemName);

// Attributes.
bool LoadBooleanAttr(const QDomElement& node, const QString& name, bool defaultValue);
int LoadIntegerAttr(const QDomElement& node, const QString& name, int defaultValue);
void SaveBooleanAttr(QDomElement node, const QString& name, bool value);

// Text forms shared by the loaders above.
bool TextToBoolean(const QString& text, bool defaultValue);
QString BooleanToText(bool value);
