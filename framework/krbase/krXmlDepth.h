#pragma once

#include <QByteArray>

// The deepest element nesting a reader of outside XML takes. Real files (settings, roles, layouts, forms, the
// credentials) are a few levels deep; building a document slows down with the square of its depth and frees it
// recursively, so a deeper file is taken for a damaged one.
constexpr int kMaxXmlDepth = 256;

// Whether the elements nest deeper than maxDepth, reading only as far as that; *line and *column (may be null):
// where. A malformed document is left to the reader's own parse, which reports it.
bool XmlNestsTooDeep(const QByteArray& xml, int maxDepth = kMaxXmlDepth, int* line = nullptr, int* column = nullptr);
