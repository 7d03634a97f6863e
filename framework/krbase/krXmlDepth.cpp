/*
 * Streams through the XML, counting open elements, and stops at the first start tag past the
 * limit, so nesting exactly maxDepth deep still passes.
 */
#include "krXmlDepth.h"

#include <QXmlStreamReader>

bool XmlNestsTooDeep(const QByteArray& xml, int maxDepth, int* line, int* column)
{
  QXmlStreamReader reader(xml);
  int depth = 0;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement && ++depth > maxDepth) {
      if (line)
        *line = int(reader.lineNumber());
      if (column)
        *column = int(reader.columnNumber());
      return true;
    }
    if (token == QXmlStreamReader::EndElement)
      --depth;
  }
  return false;
}
