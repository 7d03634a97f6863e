/*
 * Turns a market's XML into a Market and writes a Market back as XML, with load and save wrapping
 * the two for files. Loading runs one Loader: it bounds the nesting depth, cuts the bulk rows out
 * of the bytes so a stream reader can take them, builds a document of the rest and fills the
 * Market section by section. The order of sections matters, because later ones look things up in
 * earlier ones: rows need tables, users need roles and firm rows, services need the finished
 * market. A fault in the input ends the load with a MarketError carrying the file and a line. The
 * Writer works the other way, remembers the first value XML cannot hold and reports it once the
 * output is finished.
 */
#include "tradesim/tsMarket.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <sys/stat.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tradesim {

namespace {

// Reads one market and is then done with: the element maps and the split rows it gathers belong to
// a single run. A service's tables go through a second Loader, so that its table names do not mix
// with the market's.
class Loader
{
public:
  // The file name serves the error messages alone; the bytes come to run() separately.
  explicit Loader(QString file) : m_file(std::move(file)) {}

  // Never returns, so callers go on as if the checked condition held. The line comes from the
  // node, which is why elements are passed around and kept with the data they describe.
  [[noreturn]] void fail(const QDomNode& at, const QString& reason) const
  {
    throw MarketError(m_file, at.lineNumber(), reason);
  }

  // The default counts only when the attribute is absent. One that is present is true for exactly
  // "Y" or "true", so enabled="" or enabled="y" reads as false even where the default is true.
  static bool yes(const QDomElement& e, const char* attr, bool dflt = false)
  {
    if (!e.hasAttribute(QLatin1String(attr)))
      return dflt;
    const QString v = e.attribute(QLatin1String(attr));
    return v == QLatin1String("Y") || v == QLatin1String("true");
  }

  // An empty attribute counts as a missing one: id="" is refused just as no id at all.
  QString required(const QDomElement& e, const char* attr) const
  {
    const QString v = e.attribute(QLatin1String(attr));
    if (v.isEmpty())
      fail(e, QStringLiteral("<%1> without %2").arg(e.tagName(), QLatin1String(attr)));
    return v;
  }

  // A missing type attribute means "char"; a name parseTypeName does not know ends the load at the
  // element's line.
  QMetaType::Type type(const QDomElement& e) const
  {
    QMetaType::Type t = QMetaType::QString;
    const QString text = e.attribute(QStringLiteral("type"), QStringLiteral("char"));
    if (!parseTypeName(text, &t))
      fail(e, QStringLiteral("unknown type \"%1\"").arg(text));
    return t;
  }

  // Takes direct children alone, in document order. This keeps a service's <tables> apart from the
  // market's, since both use the same tag at different levels.
  static QList<QDomElement> children(const QDomElement& parent, const QString& tag)
  {
    QList<QDomElement> out;
    for (QDomElement c = parent.firstChildElement(tag); !c.isNull(); c = c.nextSiblingElement(tag))
      out.append(c);
    return out;
  }

  // Looks one level down and at elements only, so text and comments between them pass unnoticed.
  // It catches a misspelt section, which children() would otherwise skip without a word.
  void checkOnly(const QDomElement& parent, const QStringList& allowed) const
  {
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
      if (!allowed.contains(c.tagName()))
        fail(c, QStringLiteral("unexpected element <%1> in <%2>").arg(c.tagName(), parent.tagName()));
  }

  // A market file is a few levels deep. A deeply nested one is refused before
  // the document is built: building slows down with the square of the depth.
  void checkDepth(const QByteArray& xml)
  {
    // Level 64 is still accepted; an element opened at level 65 is the first to be refused.
    constexpr int kMaxDepth = 64;
    const int line = deepLine(xml, kMaxDepth);
    if (line > 0)
      throw MarketError(m_file, line, QStringLiteral("elements nested more than %1 levels deep").arg(kMaxDepth));
  }

  // The line of the first element nested deeper than maxDepth, 0 when none. The markup alone tells the depth
  // (text holds no '<', an attribute value no '<' but perhaps a quoted '>'), so the bytes are scanned rather
  // than tokenised, which took as long as building the document. A file the scan does not follow (another
  // encoding, a document type) is read by the stream reader; a malformed one is left to the document's parse.
  static int deepLine(const QByteArray& xml, int maxDepth)
  {
    const char* p = xml.constData();
    const qsizetype n = xml.size();
    // A first byte of 0xFE or 0xFF starts a UTF-16 byte order mark, and a zero among the first two
    // bytes means wide characters. In such a file a byte '<' need not be a whole character, so the
    // byte scan cannot be used.
    if (n >= 2 && (uchar(p[0]) >= 0xFE || p[0] == 0 || p[1] == 0))
      return deepLineByReader(xml, maxDepth);
    // Lines are counted from 1 and each part of the scan adds the breaks it passes, so that the
    // returned line matches what an editor shows.
    int depth = 0, line = 1;
    // Moves past a comment, a CDATA section or a processing instruction while keeping the line
    // count. It returns the position of the closing mark, or -1 when there is none, after counting
    // to the end of the data.
    const auto skipTo = [&](qsizetype from, const char* end) {
      const qsizetype at = xml.indexOf(end, from);
      const qsizetype stop = at < 0 ? n : at;
      line += int(std::count(p + from, p + stop, '\n'));
      return at;
    };
    // Each turn handles one byte of text or one whole piece of markup; after markup i stands on
    // its closing mark, and the loop's own increment goes on from there.
    for (qsizetype i = 0; i < n; ++i) {
      if (p[i] == '\n')
        ++line;
      if (p[i] != '<')
        continue;
      const QByteArrayView at(p + i, n - i);
      const bool comment = at.startsWith("<!--");
      // These hold characters that look like tags but open nothing. The test for i + 1 >= n also
      // brings a lone '<' at the very end in here: no closing mark is found and the scan ends with
      // 0, so the reads of p[i + 1] further down stay inside the data.
      if (comment || at.startsWith("<![CDATA[") || i + 1 >= n || p[i + 1] == '?') {
        const char* end = comment ? "-->" : i + 1 < n && p[i + 1] == '?' ? "?>" : "]]>";
        // For "<!-- <a> -->" this lands on the "-->", so the <a> within does not raise the depth.
        i = skipTo(i + 1, end);
        if (i < 0)
          return 0;
        continue;
      }
      // Any other "<!" is a document type, whose entities can bring in elements that the raw bytes
      // do not show at their place of use.
      if (p[i + 1] == '!')
        return deepLineByReader(xml, maxDepth);
      const bool endTag = p[i + 1] == '/';
      qsizetype j = i + 1;
      // Holds the quote character that opened the current attribute value, 0 outside one. A '>'
      // within quotes must not end the tag: in <a b="x>y"> the tag ends at the last character.
      char quote = 0;
      for (; j < n; ++j) {
        const char c = p[j];
        if (c == '\n')
          ++line;
        if (quote) {
          // Only the same character closes the value, so an apostrophe inside a double-quoted
          // value changes nothing.
          if (c == quote)
            quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        } else if (c == '<') {
          // An unquoted '<' inside a tag is malformed; 0 lets the document's parse name the error.
          return 0;
        }
      }
      if (j >= n)
        return 0;
      // An element closed in its own tag, such as <row/>, holds nothing and leaves the depth
      // alone. The increment sits behind that test, so it happens for real start tags only.
      if (endTag)
        --depth;
      else if (p[j - 1] != '/' && ++depth > maxDepth)
        return line;
      i = j;
    }
    return 0;
  }

  // The slower way for files the byte scan gives up on: the reader decodes the text and handles
  // the document type itself. A malformed file ends the loop through atEnd() and gives 0, as in
  // the scan.
  static int deepLineByReader(const QByteArray& xml, int maxDepth)
  {
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
      const QXmlStreamReader::TokenType token = reader.readNext();
      // The depth goes up before it is compared, so the line returned is that of the element that
      // went too deep. An empty element comes as a start and an end token, which balance out.
      if (token == QXmlStreamReader::StartElement && ++depth > maxDepth)
        return int(reader.lineNumber());
      if (token == QXmlStreamReader::EndElement)
        --depth;
    }
    return 0;
  }

  // One row of a section read by the stream reader: its attributes and the line it ends on.
  struct StreamRow
  {
    QXmlStreamAttributes attrs;
    int line = 0;
  };
  // What one section gave, rows in the file's order. A stray element is noted here rather than
  // thrown at once, so that readRows can first check the section's table, as it does for rows read
  // from the document.
  struct StreamRows
  {
    QList<StreamRow> rows;
    QString unexpected;  // the first element there other than a row, and its line
    int unexpectedLine = 0;
  };

  // The document with the content of every <rows> directly under the root taken out (its line breaks kept, so
  // the rest's lines stay), the content read into m_rows; false (nothing split) for a file in another encoding,
  // with a document type, or malformed (then the whole document's parse tells what is wrong, as it did).
  bool splitRows(const QByteArray& xml, QByteArray* rest)
  {
    // m_rows stays filled when a later section fails, so a caller that gets false must clear it;
    // run() does.
    m_rows.clear();
    const char* p = xml.constData();
    const qsizetype n = xml.size();
    // The same test for a wide encoding as in deepLine, with files too short to hold any markup
    // refused as well.
    if (n < 2 || uchar(p[0]) >= 0xFE || p[0] == 0 || p[1] == 0)
      return false;
    // The XML declaration, if there is one, opens the file, so a look at the first 200 bytes is
    // enough.
    const QByteArrayView head(p, std::min<qsizetype>(n, 200));
    if (head.startsWith("<?xml")) {
      const qsizetype end = head.indexOf("?>");
      // Lower case makes encoding="UTF-8" and "utf-8" compare alike. Without a "?>" in the first
      // 200 bytes all of them are searched.
      const QByteArray decl = head.sliced(0, end < 0 ? head.size() : end).toByteArray().toLower();
      const qsizetype enc = decl.indexOf("encoding");
      // Each section is later parsed on its own, with no declaration in front, and is then taken
      // as UTF-8. Content in any other declared encoding would be misread, so the file is left
      // whole. A declaration without an encoding means UTF-8 too.
      if (enc >= 0 && !decl.sliced(enc).contains("utf-8"))
        return false;
    }
    // Views into xml, not copies: they hold as long as the caller's bytes are not changed.
    QList<QByteArrayView> open;  // the names of the elements open
    // Byte offsets of each section's content, from the first byte after its start tag up to the
    // '<' of its end tag.
    QList<std::pair<qsizetype, qsizetype>> sections;
    // Where the content of the section now open begins; -1 outside such a section.
    qsizetype contentFrom = -1;
    for (qsizetype i = 0; i < n; ++i) {
      if (p[i] != '<')
        continue;
      const QByteArrayView at(p + i, n - i);
      if (at.startsWith("<!--") || at.startsWith("<![CDATA[") || at.startsWith("<?")) {
        // Skips the whole piece at once, so a </rows> inside a comment does not close a section.
        // One that never ends makes the file malformed.
        const qsizetype end = xml.indexOf(at.startsWith("<!--") ? "-->" : at.startsWith("<?") ? "?>" : "]]>", i + 2);
        if (end < 0)
          return false;
        i = end;
        continue;
      }
      // A document type may define entities that the rows use, and a section cut out of the
      // document could not resolve them.
      if (at.startsWith("<!"))
        return false;
      const bool endTag = at.startsWith("</");
      qsizetype j = i + 1;
      char quote = 0;
      for (; j < n; ++j) {
        const char c = p[j];
        if (quote) {
          if (c == quote)
            quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>' || c == '<') {
          break;
        }
      }
      // The tag ran to the end of the data or met an unquoted '<'.
      if (j >= n || p[j] != '>')
        return false;
      // The name starts after '<' or '</' and runs to a space, a '/' or the end of the tag, so
      // <rows table="X"> and <rows/> both give "rows".
      qsizetype nameFrom = i + (endTag ? 2 : 1), nameTo = nameFrom;
      while (nameTo < j && !std::isspace(uchar(p[nameTo])) && p[nameTo] != '/' && p[nameTo] != '>')
        ++nameTo;
      const QByteArrayView name(p + nameFrom, nameTo - nameFrom);
      if (endTag) {
        // End tags must match the start tags in order. Otherwise the depth used below to recognise
        // a section would mean nothing.
        if (open.isEmpty() || open.last() != name)
          return false;
        open.removeLast();
        // With the closed element off the list, only the root is left open, so what closed was a
        // direct child of it; contentFrom tells that it was a <rows>. The content ends at i, the
        // start of the end tag.
        if (open.size() == 1 && contentFrom >= 0) {
          sections.append({contentFrom, i});
          contentFrom = -1;
        }
      } else if (p[j - 1] != '/') {
        open.append(name);
        // Two names open are the root and this element. A service's <rows> sits one level deeper,
        // makes three, and so stays in the document, where readService reads it.
        if (open.size() == 2 && name == "rows")
          contentFrom = j + 1;
      } else if (open.size() == 1 && name == "rows") {
        // An empty section is recorded all the same: run() pairs sections and <rows> elements by
        // position, and a gap would shift all that follow.
        sections.append({j + 1, j + 1});  // <rows .../>: nothing in it
      }
      i = j;
    }
    // An element left open means a malformed file. With no section there is nothing to gain from
    // the split, so m_rows is empty exactly when the whole file has to go into the document.
    if (!open.isEmpty() || sections.isEmpty())
      return false;
    rest->clear();
    rest->reserve(n);
    // The end of the bytes already dealt with; all between it and the next section goes to rest
    // unchanged.
    qsizetype copied = 0;
    int lineBefore = 0;
    for (const auto& [from, to] : sections) {
      // Line breaks before the section's content. The loop adds those within the content
      // afterwards, so the sum stays right for the next section.
      lineBefore += int(std::count(p + copied, p + from, '\n'));
      StreamRows read;
      if (!readStreamRows(QByteArrayView(p + from, to - from), lineBefore, &read))
        return false;
      m_rows.append(std::move(read));
      // The section's line breaks alone stand for its content: any other text there would be read again.
      const int breaks = int(std::count(p + from, p + to, '\n'));
      // The section's own tags lie outside from and to and are copied, so the document still has
      // <rows table="X"> with its attributes. Content of three lines breaks becomes three bare
      // breaks, and an element after it keeps its line number.
      rest->append(p + copied, from - copied).append(breaks, '\n');
      lineBefore += breaks;
      copied = to;
    }
    rest->append(p + copied, n - copied);
    return true;
  }

  // The rows of one section's content; false when it is not well-formed.
  static bool readStreamRows(QByteArrayView content, int lineBefore, StreamRows* out)
  {
    QByteArray wrapped;
    wrapped.reserve(content.size() + 13);
    // The reader needs a single root element, so the content gets one; the 13 extra bytes reserved
    // are these two tags. They are on the first and last lines of the content and add no line
    // break.
    wrapped.append("<rows>").append(content).append("</rows>");
    QXmlStreamReader reader(wrapped);
    // A prefix stays part of the name this way, so an undeclared one is not an error here.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
      const QXmlStreamReader::TokenType token = reader.readNext();
      if (token == QXmlStreamReader::StartElement) {
        ++depth;
        // Depth 1 is the added <rows>, depth 2 a row. Elements inside a row are passed over, as
        // the reading from the document also looks no deeper than the rows.
        if (depth != 2)
          continue;
        const int line = lineBefore + int(reader.lineNumber());
        if (reader.qualifiedName() != QLatin1String("row")) {
          // The first one is kept, as checkOnly also stops at the first.
          if (out->unexpected.isEmpty()) {
            out->unexpected = reader.qualifiedName().toString();
            out->unexpectedLine = line;
          }
        } else {
          out->rows.append({reader.attributes(), line});
        }
      } else if (token == QXmlStreamReader::EndElement) {
        --depth;
      } else if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
        // An entity the reader cannot resolve makes the section unreadable on its own; with false
        // the whole file goes to the document's parse.
        return false;
      }
    }
    // A parse error also ends the loop above, so the rows gathered until then count only if there
    // was none.
    return !reader.hasError();
  }

  // The whole load: depth, split, document, then the sections in the order their references need.
  // The order in the file is free, as each section is looked up by its tag. Any fault leaves by an
  // exception, so a half-filled market is never returned.
  Market run(const QByteArray& xml)
  {
    checkDepth(xml);
    // The market's own rows are most of a large file: read by the stream reader straight into their tables,
    // and the document built of the rest. A file the split does not take is read whole into the document.
    QByteArray rest;
    // A split that fails midway leaves the sections read so far, and an m_rows that is not empty
    // would select the unfinished rest below.
    if (!splitRows(xml, &rest))
      m_rows.clear();
    QDomDocument doc;
    QString msg;
    int line = 0, column = 0;
    // Both texts have the same line breaks, so the line of an error holds for the file in either
    // case.
    if (!doc.setContent(m_rows.isEmpty() ? xml : rest, &msg, &line, &column))
      throw MarketError(m_file, line, QStringLiteral("XML error at character %1 of the line: %2").arg(column).arg(msg));
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("market"))
      fail(root, QStringLiteral("the root element must be <market>"));
    // Runs before anything is read: children() asks for known tags by name and would pass over an
    // unknown section in silence.
    checkOnly(root,
              {QStringLiteral("roles"), QStringLiteral("tables"), QStringLiteral("transactions"),
               QStringLiteral("users"), QStringLiteral("rows"), QStringLiteral("service"), QStringLiteral("reports")});

    Market m;
    readSettings(root, m.settings);
    for (const QDomElement& s : children(root, QStringLiteral("roles")))
      for (const QDomElement& e : children(s, QStringLiteral("role")))
        readRole(e, m);
    for (const QDomElement& s : children(root, QStringLiteral("tables")))
      for (const QDomElement& e : children(s, QStringLiteral("table")))
        readTable(e, m);
    // After all tables are in, so an info table may stand before its source in the file.
    resolveInfoTables(m);
    for (const QDomElement& s : children(root, QStringLiteral("reports")))
      readReports(s, m);
    // Without the attribute, a market has trading accounts if it declares the table TRDACC; the
    // table's rows do not matter.
    if (!m.settings.tradingAccountsGiven)
      m.settings.tradingAccounts = m.table(QStringLiteral("TRDACC")) != nullptr;
    for (const QDomElement& s : children(root, QStringLiteral("transactions")))
      for (const QDomElement& e : children(s, QStringLiteral("transaction")))
        readTransaction(e, m);
    const QList<QDomElement> rowSections = children(root, QStringLiteral("rows"));
    // Guards the pairing by position below: if the byte scan and the document found different
    // numbers of sections, rows would go into the wrong tables.
    if (!m_rows.isEmpty() && m_rows.size() != rowSections.size())
      throw MarketError(m_file, 0, QStringLiteral("the rows sections were not read"));
    // The document's element gives the table's name, m_rows the content at the same position. With
    // null, readRows takes the rows from the element itself.
    for (int i = 0; i < rowSections.size(); ++i)
      readRows(rowSections[i], m, m_rows.isEmpty() ? nullptr : &m_rows[i]);
    // Users come after the rows: their firms are looked up in the FIRMS rows, and the rows made
    // for them are checked against those already in USERS.
    for (const QDomElement& s : children(root, QStringLiteral("users")))
      for (const QDomElement& e : children(s, QStringLiteral("user")))
        readUser(e, m);
    // Services come last, since each copies the market's settings, roles, users and, where asked,
    // table rows.
    for (const QDomElement& e : children(root, QStringLiteral("service")))
      readService(e, m);
    return m;
  }

private:
  // Only tradeDate must be there. Numbers, the open time and otcBoards keep the value
  // MarketSettings starts with when their attribute is absent, while a plain text attribute that
  // is absent gives an empty text.
  void readSettings(const QDomElement& root, MarketSettings& s) const
  {
    s.name = root.attribute(QStringLiteral("name"));
    const QString date = required(root, "tradeDate");
    s.tradeDate = QDate::fromString(date, Qt::ISODate);
    if (!s.tradeDate.isValid())
      fail(root, QStringLiteral("tradeDate \"%1\" is not a date (yyyy-MM-dd)").arg(date));
    if (root.hasAttribute(QStringLiteral("openTime"))) {
      s.openTime = QTime::fromString(root.attribute(QStringLiteral("openTime")), Qt::ISODate);
      if (!s.openTime.isValid())
        fail(root, QStringLiteral("openTime is not a time (HH:mm:ss)"));
    }
    s.ccpFirm = root.attribute(QStringLiteral("ccpFirm"));
    s.positionTag = root.attribute(QStringLiteral("positionTag"));
    bool ok = true;
    if (root.hasAttribute(QStringLiteral("otcSettleMs"))) {
      s.otcSettleMs = root.attribute(QStringLiteral("otcSettleMs")).toInt(&ok);
      if (!ok || s.otcSettleMs < 0)
        fail(root, QStringLiteral("otcSettleMs must be a non-negative integer"));
    }
    // Two settings of the same form, each with the place its value goes to. The value is stored
    // before it is checked, which does no harm as a bad one ends the load.
    for (auto [attr, out] :
         {std::pair{"mmStatsMs", &s.mmStatsMs}, std::pair{"discreteAuctionMs", &s.discreteAuctionMs}})
      if (root.hasAttribute(QLatin1String(attr))) {
        *out = root.attribute(QLatin1String(attr)).toInt(&ok);
        if (!ok || *out < 0)
          fail(root, QStringLiteral("%1 must be a non-negative integer").arg(QLatin1String(attr)));
      }
    s.otcUnmatchedStatus = root.attribute(QStringLiteral("otcUnmatchedStatus"));
    // Empty passes and is the same as leaving the attribute out; "AB" is refused.
    if (s.otcUnmatchedStatus.size() > 1)
      fail(root, QStringLiteral("otcUnmatchedStatus must be one letter"));
    // An absent attribute returns early and leaves the starting value; zero is allowed, a negative
    // number is not.
    auto rate = [&](const char* attr, double* out) {
      if (!root.hasAttribute(QLatin1String(attr)))
        return;
      bool good = false;
      *out = root.attribute(QLatin1String(attr)).toDouble(&good);
      if (!good || *out < 0)
        fail(root, QStringLiteral("%1 must be a non-negative number").arg(QLatin1String(attr)));
    };
    rate("orderCommissionRate", &s.orderCommissionRate);
    rate("negdealCommissionRate", &s.negdealCommissionRate);
    rate("priceMoveLimit", &s.priceMoveLimit);
    // An empty attribute sets an empty list, while an absent one keeps the starting value. The
    // Writer therefore writes otcBoards even when it is empty.
    if (root.hasAttribute(QStringLiteral("otcBoards")))
      s.otcBoards = root.attribute(QStringLiteral("otcBoards")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    s.centralBank = root.attribute(QStringLiteral("centralBank"));
    s.centralBankBoards =
        root.attribute(QStringLiteral("centralBankBoards")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Stricter than yes(): anything but Y or N is refused. The second field records that the file
    // decided, so that run() does not overrule it by looking for TRDACC.
    if (root.hasAttribute(QStringLiteral("tradingAccounts"))) {
      const QString v = root.attribute(QStringLiteral("tradingAccounts"));
      if (v != QLatin1String("Y") && v != QLatin1String("N"))
        fail(root, QStringLiteral("tradingAccounts must be Y or N"));
      s.tradingAccounts = v == QLatin1String("Y");
      s.tradingAccountsGiven = true;
    }
    // A comma-separated list with spaces allowed around the numbers: "12, 15" gives 12 and 15,
    // while "0" or "x" ends the load. Empty parts are dropped, so a trailing comma is harmless.
    for (const QString& no : root.attribute(QStringLiteral("otcPending")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      const qlonglong n = no.trimmed().toLongLong(&ok);
      if (!ok || n <= 0)
        fail(root, QStringLiteral("otcPending takes deal numbers, not \"%1\"").arg(no));
      s.otcPending.append(n);
    }
  }

  // Must run after the tables, whose USTRADES columns it checks names against. With more than one
  // <reports>, the kinds add up, while boards and marginCallTag are those of the last.
  void readReports(const QDomElement& e, Market& m) const
  {
    MarketSettings& s = m.settings;
    const Table* usTrades = m.table(QStringLiteral("USTRADES"));
    if (!usTrades)
      fail(e, QStringLiteral("<reports> needs the table USTRADES"));
    checkOnly(e, {QStringLiteral("kind")});
    s.reportBoards = e.attribute(QStringLiteral("boards")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    s.marginCallTag = e.attribute(QStringLiteral("marginCallTag"));
    for (const QDomElement& k : children(e, QStringLiteral("kind"))) {
      MarketSettings::ReportKind kind;
      kind.board = required(k, "board");
      kind.security = k.attribute(QStringLiteral("security"));
      // Every attribute besides board and security names a USTRADES column and the value it is to
      // have. The names are checked now, with a line to point at, but the values stay plain texts
      // and are not checked against the column's type.
      const QDomNamedNodeMap attrs = k.attributes();
      for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr a = attrs.item(i).toAttr();
        if (a.name() == QLatin1String("board") || a.name() == QLatin1String("security"))
          continue;
        if (usTrades->desc().indexOf(a.name()) < 0)
          fail(k, QStringLiteral("unknown column %1 of USTRADES").arg(a.name()));
        kind.values.insert(a.name(), a.value());
      }
      s.reportKinds.append(kind);
    }
  }

  void readRole(const QDomElement& e, Market& m) const
  {
    RoleDesc r;
    r.id = required(e, "id");
    // Looked up before the append; role() returns the first match, so a second role of the same id
    // could never be found.
    if (m.role(r.id))
      fail(e, QStringLiteral("role %1 is declared twice").arg(r.id));
    r.seesAll = yes(e, "seesAll");
    r.admin = yes(e, "admin");
    r.trades = yes(e, "trades");
    r.manages = yes(e, "manages");
    m.roles.append(r);
  }

  // Builds the description first and the Table from it at the end. An info table may come without
  // fields here and gets them in resolveInfoTables.
  void readTable(const QDomElement& e, Market& m)
  {
    TableDesc d;
    d.name = required(e, "name");
    if (m.table(d.name))
      fail(e, QStringLiteral("table %1 is declared twice").arg(d.name));
    const QString kind = e.attribute(QStringLiteral("kind"), QStringLiteral("data"));
    if (kind == QLatin1String("data"))
      d.kind = TableKind::Data;
    else if (kind == QLatin1String("request"))
      d.kind = TableKind::Request;
    else if (kind == QLatin1String("info"))
      d.kind = TableKind::Info;
    else
      fail(e, QStringLiteral("unknown table kind \"%1\"").arg(kind));
    d.source = e.attribute(QStringLiteral("source"));
    if (d.kind == TableKind::Info && d.source.isEmpty())
      fail(e, QStringLiteral("info table %1 needs a source table").arg(d.name));
    for (const QDomElement& f : children(e, QStringLiteral("field"))) {
      FieldDesc fd;
      fd.name = required(f, "name");
      if (d.indexOf(fd.name) >= 0)
        fail(f, QStringLiteral("field %1 of %2 is declared twice").arg(fd.name, d.name));
      fd.type = type(f);
      fd.length = f.attribute(QStringLiteral("length"), QStringLiteral("0")).toInt();
      fd.key = yes(f, "key");
      fd.adminOnly = yes(f, "adminOnly");
      fd.flags = f.attribute(QStringLiteral("flags"));
      // Taken before the append, so the current size is the index this field is about to get.
      if (fd.adminOnly)
        d.adminOnlyFields.append(d.fields.size());
      d.fields.append(fd);
    }
    if (d.kind != TableKind::Info && d.fields.isEmpty())
      fail(e, QStringLiteral("table %1 has no fields").arg(d.name));
    d.firmColumns = e.attribute(QStringLiteral("firmColumns")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // An info table has no fields of its own yet, and its firm columns are replaced by the
    // source's later, so there is nothing to check them against.
    if (d.kind != TableKind::Info)
      for (const QString& c : d.firmColumns)
        if (d.indexOf(c) < 0)
          fail(e, QStringLiteral("firm column %1 is not a field of %2").arg(c, d.name));
    d.anonymousFlag = e.attribute(QStringLiteral("anonymousFlag"));
    d.ownerColumn = e.attribute(QStringLiteral("ownerColumn"));
    const QStringList anonymous =
        e.attribute(QStringLiteral("anonymousFields")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Hiding fields needs both the flag column and the owner column; either of these may be given
    // without any anonymous fields.
    if (!anonymous.isEmpty() && (d.anonymousFlag.isEmpty() || d.ownerColumn.isEmpty()))
      fail(e, QStringLiteral("anonymousFields of %1 need anonymousFlag and ownerColumn").arg(d.name));
    // Checks the anonymous fields together with the flag and owner columns, since all must be
    // fields of the table. The latter two may be empty and are then skipped.
    for (const QString& c : anonymous + QStringList{d.anonymousFlag, d.ownerColumn}) {
      if (c.isEmpty())
        continue;
      const int f = d.indexOf(c);
      if (f < 0)
        fail(e, QStringLiteral("anonymous field %1 is not a field of %2").arg(c, d.name));
      // Applies to the hidden fields alone: the flag or the owner column may well be part of the
      // key.
      if (anonymous.contains(c) && d.fields[f].key)
        fail(e, QStringLiteral("key field %1 of %2 cannot be anonymous").arg(c, d.name));
    }
    // Names become indexes only after the check above, so none of them is -1.
    for (const QString& c : anonymous)
      d.anonymousFields.append(d.indexOf(c));
    d.rowsFrom = e.attribute(QStringLiteral("rowsFrom"));
    // Kept for faults that show later, when the source of an info table or a rowsFrom is looked up
    // and the element is no longer at hand.
    m_tableLines.insert(d.name, e);
    m.tables.append(Table(d));
  }

  // An info table answers with its source's rows, so it takes the source's fields.
  void resolveInfoTables(Market& m) const
  {
    // Replaces tables in place and adds none, so the pointer to the source stays good while its
    // fields are copied.
    for (Table& t : m.tables) {
      if (t.desc().kind != TableKind::Info)
        continue;
      const Table* src = m.table(t.desc().source);
      const QDomElement at = m_tableLines.value(t.desc().name);
      // The source must be a data table, which also rules out an info table built on another one,
      // or on itself. The order in which info tables are resolved is therefore of no matter.
      if (!src || src->desc().kind != TableKind::Data)
        fail(at, QStringLiteral("source %1 of %2 is not a data table").arg(t.desc().source, t.desc().name));
      TableDesc d = t.desc();
      d.fields = src->desc().fields;
      d.firmColumns = src->desc().firmColumns;
      d.adminOnlyFields = src->desc().adminOnlyFields;
      // A table is made anew from the changed description. No rows are lost, as starting rows are
      // read later and info tables take none.
      t = Table(d);
    }
  }

  void readTransaction(const QDomElement& e, Market& m) const
  {
    TransactionDesc t;
    t.name = required(e, "name");
    if (m.transaction(t.name))
      fail(e, QStringLiteral("transaction %1 is declared twice").arg(t.name));
    for (const QDomElement& p : children(e, QStringLiteral("param"))) {
      ParamDesc pd;
      pd.name = required(p, "name");
      if (t.param(pd.name))
        fail(p, QStringLiteral("parameter %1 of %2 is declared twice").arg(pd.name, t.name));
      pd.type = type(p);
      pd.required = yes(p, "required");
      pd.multi = yes(p, "multi");
      pd.length = p.attribute(QStringLiteral("length"), QStringLiteral("0")).toInt();
      t.params.append(pd);
    }
    // Without the attribute a transaction is for traders; an unknown word is refused rather than
    // read as that default.
    const QString rights = e.attribute(QStringLiteral("rights"), QStringLiteral("trader"));
    if (rights == QLatin1String("trader"))
      t.rights = Rights::Trader;
    else if (rights == QLatin1String("manager"))
      t.rights = Rights::Manager;
    else if (rights == QLatin1String("admin"))
      t.rights = Rights::Admin;
    else if (rights == QLatin1String("any"))
      t.rights = Rights::Any;
    else
      fail(e, QStringLiteral("unknown rights \"%1\" of %2").arg(rights, t.name));
    if (e.hasAttribute(QStringLiteral("accessFlag"))) {
      bool ok = false;
      // Base 0 lets the prefix choose the number system: "16" and "0x10" are both 16, and "010" is
      // 8. Zero is refused, so a stored 0 means that no flag was given.
      t.accessFlag = e.attribute(QStringLiteral("accessFlag")).toLongLong(&ok, 0);
      if (!ok || t.accessFlag <= 0)
        fail(e, QStringLiteral("accessFlag of %1 must be a positive number").arg(t.name));
    }
    for (const QString& r : e.attribute(QStringLiteral("roles")).split(QLatin1Char(','), Qt::SkipEmptyParts))
      t.roles << r.trimmed();
    // Roles narrow the manager's right, so a list beside any other right is refused. The names are
    // not compared with the declared roles here.
    if (!t.roles.isEmpty() && t.rights != Rights::Manager)
      fail(e, QStringLiteral("roles of %1 need rights=\"manager\"").arg(t.name));
    m.transactions.append(t);
  }

  // Fills one table from either source of rows: the stream reader's when streamed is set, else the
  // <row> children of s. Both turn a row into one text per field and share the checks in take, so
  // a fault is refused in the same words either way.
  void readRows(const QDomElement& s, Market& m, const StreamRows* streamed) const
  {
    const QString name = required(s, "table");
    Table* table = nullptr;
    // Searched by hand because Market::table() gives a const table and rows are to be inserted.
    for (Table& t : m.tables)
      if (t.desc().name == name)
        table = &t;
    if (!table)
      fail(s, QStringLiteral("rows of an undeclared table %1").arg(name));
    if (table->desc().kind != TableKind::Data)
      fail(s, QStringLiteral("table %1 computes its rows and takes no starting rows").arg(name));
    // Tested only now, after the table's own checks, to keep the order of errors the same as with
    // rows from the document.
    if (streamed && !streamed->unexpected.isEmpty())
      throw MarketError(m_file, streamed->unexpectedLine,
                        QStringLiteral("unexpected element <%1> in <rows>").arg(streamed->unexpected));
    if (!streamed)
      checkOnly(s, {QStringLiteral("row")});
    const TableDesc& d = table->desc();
    // One row from its fields' texts (null: the attribute absent); failAt tells a fault at the row's line.
    const auto take = [&](const QList<std::optional<QString>>& texts, const auto& failAt) {
      Row row;
      row.reserve(d.fields.size());
      for (int i = 0; i < d.fields.size(); ++i) {
        const FieldDesc& f = d.fields[i];
        // An absent attribute is a null; an empty attribute is an empty text.
        const QVariant raw = texts[i] ? QVariant(*texts[i]) : QVariant();
        QVariant v;
        if (!convertValue(raw, f.type, &v))
          failAt(QStringLiteral("value \"%1\" of %2.%3 is not of type %4")
                     .arg(raw.toString(), name, f.name, typeName(f.type)));
        // Checked on the converted value, not the text, so a key text that converts to null is
        // caught too.
        if (f.key && v.isNull())
          failAt(QStringLiteral("key field %1 of %2 is missing").arg(f.name, name));
        row.append(v);
      }
      // A table without key fields takes equal rows. With a key, rows already in the table count
      // as well, be they from an earlier section or copied from the market.
      if (!d.keyIndexes().isEmpty() && table->find(table->keyOf(row)) >= 0)
        failAt(QStringLiteral("duplicate key in %1").arg(name));
      table->insert(row);
    };
    const auto unknown = [&](const QString& col) {
      return QStringLiteral("unknown field %1 in a row of %2").arg(col, name);
    };
    // One list serves all rows of the section, which spares an allocation for each.
    QList<std::optional<QString>> texts(d.fields.size());
    if (streamed) {
      for (const StreamRow& r : streamed->rows) {
        const auto failAt = [&](const QString& reason) { throw MarketError(m_file, r.line, reason); };
        // The stream reader lists just the attributes that are there. Without the reset, a field
        // left out would keep the text of the row before.
        std::fill(texts.begin(), texts.end(), std::nullopt);
        // Attributes mostly come in the fields' order: the next field is tried first.
        int next = 0;
        for (const QXmlStreamAttribute& a : r.attrs) {
          const QStringView col = a.qualifiedName();
          // With fields A, B, C and a row giving A and C: A is found at once, next is then B, C
          // does not match it, and the search below finds it at index 2.
          int at = next < d.fields.size() && d.fields[next].name == col ? next : -1;
          for (int i = 0; at < 0 && i < d.fields.size(); ++i)
            if (d.fields[i].name == col)
              at = i;
          if (at < 0)
            failAt(unknown(col.toString()));
          texts[at] = a.value().toString();
          // After a field out of order the guess goes on from there, so one gap costs a single
          // search.
          next = at + 1;
        }
        take(texts, failAt);
      }
      return;
    }
    for (QDomElement r = s.firstChildElement(QStringLiteral("row")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("row"))) {
      const auto failAt = [&](const QString& reason) { fail(r, reason); };
      const QDomNamedNodeMap attrs = r.attributes();
      // Walks the attributes once for unknown names; the loop below goes by fields and would never
      // come upon them.
      for (int i = 0; i < attrs.count(); ++i) {
        const QString col = attrs.item(i).nodeName();
        if (d.indexOf(col) < 0)
          failAt(unknown(col));
      }
      for (int i = 0; i < d.fields.size(); ++i) {
        // The node tells an absent attribute from an empty one, which attribute() would not. Every
        // field is set here, so this path needs no reset between rows.
        const QDomAttr a = r.attributeNode(d.fields[i].name);
        texts[i] = a.isNull() ? std::nullopt : std::optional<QString>(a.value());
      }
      take(texts, failAt);
    }
  }

  // Reads one user, then makes its rows in the user tables. Roles and starting rows must be there
  // by now.
  void readUser(const QDomElement& e, Market& m)
  {
    UserDesc u;
    u.id = required(e, "id");
    if (m_userLines.contains(u.id))  // every user read so far, by id
      fail(e, QStringLiteral("user %1 is declared twice").arg(u.id));
    u.name = e.attribute(QStringLiteral("name"), u.id);
    // The firm has an error text of its own that names the user, hence no required() here.
    u.firm = e.attribute(QStringLiteral("firm"));
    if (u.firm.isEmpty())
      fail(e, QStringLiteral("user %1 has no firm").arg(u.id));
    u.role = required(e, "role");
    if (!m.role(u.role))
      fail(e, QStringLiteral("user %1 has an undeclared role %2").arg(u.id, u.role));
    u.passwordHash = required(e, "hash");
    u.enabled = yes(e, "enabled", true);
    // The firm is checked if the market declares FIRMS with a FIRMID column. A FIRMS table without
    // rows then refuses every user, unlike in a service, where an empty one is let pass.
    if (const Table* firms = m.table(QStringLiteral("FIRMS"))) {
      const int f = firms->desc().indexOf(QStringLiteral("FIRMID"));
      bool found = false;
      for (const Row& r : firms->rows())
        found = found || r.value(f).toString() == u.firm;
      if (f >= 0 && !found)
        fail(e, QStringLiteral("user %1 belongs to an unknown firm %2").arg(u.id, u.firm));
    }
    m.users.append(u);
    // Serves the duplicate check above and gives readService the attributes of the market's
    // <user>.
    m_userLines.insert(u.id, e);
    addUserRow(e, QDomElement(), m, u);
  }

  // A service: its own tables, transactions and rows; the market's roles, users and clock. Its USERS rows
  // come from the market's users, with the service's <user> attributes over theirs.
  void readService(const QDomElement& e, Market& main) const
  {
    checkOnly(
        e, {QStringLiteral("tables"), QStringLiteral("transactions"), QStringLiteral("rows"), QStringLiteral("users")});
    // Built on the side and added to the market at the very end, when all of it has been checked.
    Market svc;
    // Starts from the market's settings, such as the trade date, and then replaces what is the
    // service's own: name, interface, delay, trading accounts and an empty otcBoards.
    svc.settings = main.settings;
    svc.settings.name = required(e, "name");
    svc.settings.interface = required(e, "interface");
    svc.settings.otcBoards.clear();
    // Name and interface must each be unique among the services, so sharing either one is enough
    // to be refused.
    for (const Market& other : main.services)
      if (other.settings.name == svc.settings.name || other.settings.interface == svc.settings.interface)
        fail(e, QStringLiteral("service %1 (%2) is declared twice").arg(svc.settings.name, svc.settings.interface));
    if (e.hasAttribute(QStringLiteral("delayMs"))) {
      bool ok = false;
      svc.settings.serviceDelayMs = e.attribute(QStringLiteral("delayMs")).toInt(&ok);
      if (!ok || svc.settings.serviceDelayMs < 0)
        fail(e, QStringLiteral("delayMs must be a non-negative integer"));
    }
    svc.roles = main.roles;
    // A loader of its own keeps the service's table elements apart: a table named as one of the
    // market's would otherwise replace the market's entry. It also lets this method stay const.
    Loader sub(m_file);
    for (const QDomElement& s : children(e, QStringLiteral("tables")))
      for (const QDomElement& t : children(s, QStringLiteral("table")))
        sub.readTable(t, svc);
    sub.resolveInfoTables(svc);
    // The service's own tables decide, whatever the market's attribute says.
    svc.settings.tradingAccounts = svc.table(QStringLiteral("TRDACC")) != nullptr;
    for (const QDomElement& s : children(e, QStringLiteral("transactions")))
      for (const QDomElement& t : children(s, QStringLiteral("transaction")))
        sub.readTransaction(t, svc);
    // The market's rows go in before the service's own. A <row> of the service with the key of a
    // copied one is then refused as a duplicate; it does not replace it.
    for (Table& t : svc.tables)
      if (!t.desc().rowsFrom.isEmpty())
        copyRows(sub.m_tableLines.value(t.desc().name), main, t);
    // Null because the split takes sections directly under the root alone, so a service's rows are
    // still in the document.
    for (const QDomElement& s : children(e, QStringLiteral("rows")))
      sub.readRows(s, svc, nullptr);
    // The service's <user> elements by id. They add attributes to users of the market and cannot
    // bring in new ones.
    QHash<QString, QDomElement> overrides;
    for (const QDomElement& s : children(e, QStringLiteral("users")))
      for (const QDomElement& u : children(s, QStringLiteral("user"))) {
        const QString id = required(u, "id");
        if (!main.user(id))
          fail(u, QStringLiteral("service user %1 is not a user of the market").arg(id));
        overrides.insert(id, u);
      }
    // All of the market's users are known to the service, whether it lists them or not.
    svc.users = main.users;
    // Every user's firm has its row where the service keeps firms: a user's firm name is looked up there.
    if (const Table* firms = svc.table(QStringLiteral("FIRMS")); firms && !firms->rows().isEmpty()) {
      const int f = firms->desc().indexOf(QStringLiteral("FIRMID"));
      for (const UserDesc& u : svc.users) {
        // Without a FIRMID column there is nothing to compare, so each user counts as found.
        bool found = f < 0;
        for (const Row& r : firms->rows())
          found = found || r.value(f).toString() == u.firm;
        if (!found)
          fail(e, QStringLiteral("the firm %1 of user %2 is not among the service's FIRMS rows").arg(u.firm, u.id));
      }
    }
    // The market's element comes from this loader, since sub has read no users. A user without a
    // <user> in the service gets a null element, which addUserRow takes as nothing to override.
    for (const UserDesc& u : svc.users)
      addUserRow(m_userLines.value(u.id), overrides.value(u.id), svc, u);
    main.services.push_back(std::move(svc));
  }

  // The market's rows of a table, in the fields the service's table declares.
  void copyRows(const QDomElement& at, const Market& main, Table& into) const
  {
    // Looked up in the market, not in the service, and must be a data table since only those hold
    // rows.
    const Table* from = main.table(into.desc().rowsFrom);
    if (!from || from->desc().kind != TableKind::Data)
      fail(at, QStringLiteral("rowsFrom %1 of %2 is not a data table of the market")
                   .arg(into.desc().rowsFrom, into.desc().name));
    const TableDesc& d = into.desc();
    for (const Row& src : from->rows()) {
      Row row;
      for (const FieldDesc& f : d.fields) {
        // Columns are matched by name, so their order may differ. A market column the service does
        // not declare is dropped, and a service field the market lacks starts from a null.
        const int i = from->desc().indexOf(f.name);
        QVariant v;
        if (!convertValue(i < 0 ? QVariant() : src.value(i), f.type, &v))
          fail(at, QStringLiteral("%1.%2 does not take the market's values").arg(d.name, f.name));
        row.append(v);
      }
      // The service's table may have a shorter key. If the market's key is A and B and the
      // service's is A alone, rows (1,1) and (1,2) fall together, and the first one stays.
      if (!d.keyIndexes().isEmpty() && into.find(into.keyOf(row)) >= 0)
        continue;
      into.insert(row);
    }
  }

  // USERS rows (and the clearing system's RISK_USERS) come from the users, so
  // the login list and the tables never disagree.
  // extra (a service's <user>, may be null) gives values over e's.
  void addUserRow(const QDomElement& e, const QDomElement& extra, Market& m, const UserDesc& u) const
  {
    for (Table& t : m.tables) {
      const QString& name = t.desc().name;
      // All other tables are passed over, so a market without either table simply gets no row.
      if ((name != QLatin1String("USERS") && name != QLatin1String("RISK_USERS")) || t.desc().kind != TableKind::Data)
        continue;
      const TableDesc& d = t.desc();
      Row row;
      for (const FieldDesc& f : d.fields) {
        QVariant raw;
        // These come from the user itself and no attribute can replace them. For the other fields
        // the service's attribute is tried first, then the market's; with neither the field is
        // null.
        if (f.name == QLatin1String("USERID"))
          raw = u.id;
        else if (f.name == QLatin1String("USERNAME"))
          raw = u.name;
        else if (f.name == QLatin1String("FIRMID"))
          raw = u.firm;
        else if (f.name == QLatin1String("ROLE"))
          raw = u.role;
        else if (!extra.isNull() && extra.hasAttribute(f.name))
          raw = extra.attribute(f.name);
        else if (e.hasAttribute(f.name))
          raw = e.attribute(f.name);
        QVariant v;
        if (!convertValue(raw, f.type, &v))
          fail(extra.isNull() ? e : extra, QStringLiteral("value \"%1\" of USERS.%2 is not of type %3")
                                               .arg(raw.toString(), f.name, typeName(f.type)));
        row.append(v);
      }
      // A row of that key can only be there from a <rows> section or from the market's copied
      // rows, as the users' ids are unique.
      if (t.find(t.keyOf(row)) >= 0)
        fail(e, QStringLiteral("user %1 is also a starting row of %2").arg(u.id, name));
      t.insert(row);
    }
  }

  QString m_file;
  // By table name, the element that declared it; read for its line number when a fault shows after
  // readTable.
  QHash<QString, QDomElement> m_tableLines;
  // By user id, the market's <user> elements; their attributes are read again for each service's
  // user rows.
  QHash<QString, QDomElement> m_userLines;
  QList<StreamRows> m_rows;  // the rows sections the stream reader read, in the file's order
};

// Writes a market as the Loader reads it. Rows the loader makes itself (USERS and RISK_USERS of the users, a
// service's rows taken from the market) are written where the loader takes them from.
class Writer
{
public:
  // The line breaks and indents this adds are text between elements, which the Loader does not
  // look at.
  explicit Writer(QByteArray* out) : m_xml(out) { m_xml.setAutoFormatting(true); }

  // Writes everything before it answers, so on false the output holds a document lacking the
  // values that could not be written. The caller must not use it.
  bool run(const Market& m, QString* error)
  {
    m_xml.writeStartDocument();
    m_xml.writeStartElement(QStringLiteral("market"));
    // Attributes go to the start tag that is still open, so the settings must come before the
    // first child element.
    writeSettings(m.settings);
    m_xml.writeStartElement(QStringLiteral("roles"));
    for (const RoleDesc& r : m.roles) {
      m_xml.writeStartElement(QStringLiteral("role"));
      m_xml.writeAttribute(QStringLiteral("id"), r.id);
      flag("seesAll", r.seesAll);
      flag("admin", r.admin);
      flag("trades", r.trades);
      flag("manages", r.manages);
      m_xml.writeEndElement();
    }
    m_xml.writeEndElement();
    writeBody(m);
    // An empty <reports> is not harmless: the Loader refuses one in a market without the table
    // USTRADES.
    if (!m.settings.reportBoards.isEmpty() || !m.settings.reportKinds.isEmpty() || !m.settings.marginCallTag.isEmpty())
      writeReports(m.settings);
    writeUsers(m, nullptr);
    for (const Market& svc : m.services) {
      m_xml.writeStartElement(QStringLiteral("service"));
      m_xml.writeAttribute(QStringLiteral("name"), svc.settings.name);
      m_xml.writeAttribute(QStringLiteral("interface"), svc.settings.interface);
      m_xml.writeAttribute(QStringLiteral("delayMs"), QString::number(svc.settings.serviceDelayMs));
      writeBody(svc);
      writeUsers(svc, &m);
      m_xml.writeEndElement();
    }
    m_xml.writeEndElement();
    m_xml.writeEndDocument();
    // The first value refused by attr() since the start, wherever in the document it was.
    if (!m_bad.isEmpty()) {
      *error = m_bad;
      return false;
    }
    return true;
  }

private:
  // Off is written as nothing, because yes() reads an absent flag as false.
  void flag(const char* name, bool on)
  {
    if (on)
      m_xml.writeAttribute(QLatin1String(name), QStringLiteral("Y"));
  }

  // Writes an attribute whose text comes from data. A value XML 1.0 cannot carry is left out and
  // noted in m_bad, with where telling the reader of the message which element it belongs to.
  void attr(const QString& name, const QString& value, const QString& where)
  {
    for (const QChar ch : value) {
      const char16_t c = ch.unicode();
      // Of the control characters XML takes just tab, line feed and carriage return. A value with
      // character 7 in it gives "U+0007" in the message.
      if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF) {
        if (m_bad.isEmpty())
          m_bad = QStringLiteral("%1 %2 holds character U+%3, which a market file cannot carry")
                      .arg(where, name)
                      .arg(int(c), 4, 16, QLatin1Char('0'));
        return;
      }
    }
    m_xml.writeAttribute(name, value);
  }

  // Goes by the field's declared type, not by what the variant holds. Callers skip nulls before,
  // since a null must become an absent attribute and not an empty text.
  static QString text(const QVariant& v, QMetaType::Type type)
  {
    switch (type) {
    case QMetaType::Double:
      // The shortest digits that read back as the same double: 0.1 is written as 0.1, and nothing
      // is lost in a save and load.
      return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDate:
      return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
      return v.toTime().toString(Qt::ISODateWithMs);
    case QMetaType::QDateTime:
      return v.toDateTime().toString(Qt::ISODateWithMs);
    default:
      return v.toString();
    }
  }

  void writeSettings(const MarketSettings& s)
  {
    attr(QStringLiteral("name"), s.name, QStringLiteral("market"));
    m_xml.writeAttribute(QStringLiteral("tradeDate"), s.tradeDate.toString(Qt::ISODate));
    // Written with milliseconds, like all times here, so the part below a second survives.
    m_xml.writeAttribute(QStringLiteral("openTime"), s.openTime.toString(Qt::ISODateWithMs));
    attr(QStringLiteral("ccpFirm"), s.ccpFirm, QStringLiteral("market"));
    attr(QStringLiteral("positionTag"), s.positionTag, QStringLiteral("market"));
    m_xml.writeAttribute(QStringLiteral("otcSettleMs"), QString::number(s.otcSettleMs));
    m_xml.writeAttribute(QStringLiteral("mmStatsMs"), QString::number(s.mmStatsMs));
    m_xml.writeAttribute(QStringLiteral("discreteAuctionMs"), QString::number(s.discreteAuctionMs));
    if (!s.otcUnmatchedStatus.isEmpty())
      attr(QStringLiteral("otcUnmatchedStatus"), s.otcUnmatchedStatus, QStringLiteral("market"));
    for (auto [name, rate] :
         {std::pair{"orderCommissionRate", s.orderCommissionRate},
          std::pair{"negdealCommissionRate", s.negdealCommissionRate}, std::pair{"priceMoveLimit", s.priceMoveLimit}})
      m_xml.writeAttribute(QLatin1String(name), text(rate, QMetaType::Double));
    // Written even when empty, as an absent attribute would bring back the starting value of the
    // settings.
    attr(QStringLiteral("otcBoards"), s.otcBoards.join(QLatin1Char(',')), QStringLiteral("market"));
    if (!s.centralBank.isEmpty())
      attr(QStringLiteral("centralBank"), s.centralBank, QStringLiteral("market"));
    if (!s.centralBankBoards.isEmpty())
      attr(QStringLiteral("centralBankBoards"), s.centralBankBoards.join(QLatin1Char(',')), QStringLiteral("market"));
    // Left out when the file did not give it, so that the next load again decides by the table
    // TRDACC.
    if (s.tradingAccountsGiven)
      m_xml.writeAttribute(QStringLiteral("tradingAccounts"),
                           s.tradingAccounts ? QStringLiteral("Y") : QStringLiteral("N"));
    if (!s.otcPending.isEmpty()) {
      QStringList nos;
      for (const qlonglong n : s.otcPending)
        nos.append(QString::number(n));
      m_xml.writeAttribute(QStringLiteral("otcPending"), nos.join(QLatin1Char(',')));
    }
  }

  void writeReports(const MarketSettings& s)
  {
    m_xml.writeStartElement(QStringLiteral("reports"));
    attr(QStringLiteral("boards"), s.reportBoards.join(QLatin1Char(',')), QStringLiteral("reports"));
    if (!s.marginCallTag.isEmpty())
      attr(QStringLiteral("marginCallTag"), s.marginCallTag, QStringLiteral("reports"));
    for (const MarketSettings::ReportKind& k : s.reportKinds) {
      m_xml.writeStartElement(QStringLiteral("kind"));
      attr(QStringLiteral("board"), k.board, QStringLiteral("report kind"));
      if (!k.security.isEmpty())
        attr(QStringLiteral("security"), k.security, QStringLiteral("report kind"));
      // Each column and its value become an attribute beside board and security, which is how
      // readReports takes them.
      for (auto it = k.values.begin(); it != k.values.end(); ++it)
        attr(it.key(), it.value(), QStringLiteral("report kind"));
      m_xml.writeEndElement();
    }
    m_xml.writeEndElement();
  }

  // The same two names as in addUserRow; the two places must agree, or users' rows would be
  // written twice or not at all.
  static bool isUserTable(const QString& name)
  {
    return name == QLatin1String("USERS") || name == QLatin1String("RISK_USERS");
  }

  // Tables, transactions and rows. A service's table that took the market's rows (rowsFrom) now holds its
  // own: they are written as its rows and rowsFrom is left out, or they would come twice.
  void writeBody(const Market& m)
  {
    // Serves the market and each service alike, within whichever element is open.
    m_xml.writeStartElement(QStringLiteral("tables"));
    for (const Table& t : m.tables)
      writeTable(t.desc());
    m_xml.writeEndElement();
    m_xml.writeStartElement(QStringLiteral("transactions"));
    for (const TransactionDesc& t : m.transactions) {
      m_xml.writeStartElement(QStringLiteral("transaction"));
      m_xml.writeAttribute(QStringLiteral("name"), t.name);
      m_xml.writeAttribute(QStringLiteral("rights"), t.rights == Rights::Admin     ? QStringLiteral("admin")
                                                     : t.rights == Rights::Manager ? QStringLiteral("manager")
                                                     : t.rights == Rights::Any     ? QStringLiteral("any")
                                                                                   : QStringLiteral("trader"));
      // The Loader refuses an accessFlag of 0, so none is written for a transaction without one.
      if (t.accessFlag > 0)
        m_xml.writeAttribute(QStringLiteral("accessFlag"), QString::number(t.accessFlag));
      for (const ParamDesc& p : t.params) {
        m_xml.writeStartElement(QStringLiteral("param"));
        m_xml.writeAttribute(QStringLiteral("name"), p.name);
        m_xml.writeAttribute(QStringLiteral("type"), typeName(p.type));
        flag("required", p.required);
        flag("multi", p.multi);
        if (p.length != 0)
          m_xml.writeAttribute(QStringLiteral("length"), QString::number(p.length));
        m_xml.writeEndElement();
      }
      m_xml.writeEndElement();
    }
    m_xml.writeEndElement();
    for (const Table& t : m.tables) {
      const TableDesc& d = t.desc();
      // Request and info tables take no starting rows, and the Loader refuses a section for them.
      if (d.kind != TableKind::Data || t.size() == 0)
        continue;
      // The users' own rows come back from <user>; rows an administrator added stay rows.
      const bool users = isUserTable(d.name);
      // -1 without such a column; the rows are then all written, as none can be told to be a
      // user's.
      const int userCol = d.indexOf(QStringLiteral("USERID"));
      m_xml.writeStartElement(QStringLiteral("rows"));
      m_xml.writeAttribute(QStringLiteral("table"), d.name);
      for (const Row& r : t.rows()) {
        // Written here too, such a row would meet the one made from <user> at the next load and be
        // refused. If all rows are skipped, an empty section remains, which the Loader accepts.
        if (users && userCol >= 0 && m.user(r.value(userCol).toString()))
          continue;
        m_xml.writeStartElement(QStringLiteral("row"));
        // A null leaves its attribute out and an empty text writes an empty one, the distinction
        // readRows makes when it reads them.
        for (int f = 0; f < d.fields.size(); ++f)
          if (!r.value(f).isNull())
            attr(d.fields[f].name, text(r.value(f), d.fields[f].type), QStringLiteral("a row of %1:").arg(d.name));
        m_xml.writeEndElement();
      }
      m_xml.writeEndElement();
    }
  }

  void writeTable(const TableDesc& d)
  {
    m_xml.writeStartElement(QStringLiteral("table"));
    m_xml.writeAttribute(QStringLiteral("name"), d.name);
    m_xml.writeAttribute(QStringLiteral("kind"), d.kind == TableKind::Info      ? QStringLiteral("info")
                                                 : d.kind == TableKind::Request ? QStringLiteral("request")
                                                                                : QStringLiteral("data"));
    // The source is enough: the Loader takes the fields, firm columns and administrators' fields
    // from it.
    if (d.kind == TableKind::Info) {
      m_xml.writeAttribute(QStringLiteral("source"), d.source);
      m_xml.writeEndElement();
      return;
    }
    if (!d.firmColumns.isEmpty())
      m_xml.writeAttribute(QStringLiteral("firmColumns"), d.firmColumns.join(QLatin1Char(',')));
    if (!d.anonymousFlag.isEmpty())
      m_xml.writeAttribute(QStringLiteral("anonymousFlag"), d.anonymousFlag);
    if (!d.ownerColumn.isEmpty())
      m_xml.writeAttribute(QStringLiteral("ownerColumn"), d.ownerColumn);
    if (!d.anonymousFields.isEmpty()) {
      QStringList names;
      // The table holds indexes, the file names.
      for (const int f : d.anonymousFields)
        names.append(d.fields[f].name);
      m_xml.writeAttribute(QStringLiteral("anonymousFields"), names.join(QLatin1Char(',')));
    }
    for (const FieldDesc& f : d.fields) {
      m_xml.writeStartElement(QStringLiteral("field"));
      m_xml.writeAttribute(QStringLiteral("name"), f.name);
      m_xml.writeAttribute(QStringLiteral("type"), typeName(f.type));
      if (f.length != 0)
        m_xml.writeAttribute(QStringLiteral("length"), QString::number(f.length));
      flag("key", f.key);
      flag("adminOnly", f.adminOnly);
      if (!f.flags.isEmpty())
        attr(QStringLiteral("flags"), f.flags, QStringLiteral("field %1.%2").arg(d.name, f.name));
      m_xml.writeEndElement();
    }
    m_xml.writeEndElement();
  }

  // The users with what their USERS (and RISK_USERS) rows hold beyond id, name, firm and role; of a service
  // (main set), only the service's own rows as <user> over the market's.
  void writeUsers(const Market& m, const Market* main)
  {
    m_xml.writeStartElement(QStringLiteral("users"));
    // A service holds all of the market's users, so each is listed there too, with the id and
    // whatever its own rows add.
    for (const UserDesc& u : m.users) {
      m_xml.writeStartElement(QStringLiteral("user"));
      m_xml.writeAttribute(QStringLiteral("id"), u.id);
      // A service's <user> is matched by id alone; name, firm, role and hash are the market's and
      // would not be read there.
      if (!main) {
        attr(QStringLiteral("name"), u.name, QStringLiteral("user %1").arg(u.id));
        attr(QStringLiteral("firm"), u.firm, QStringLiteral("user %1").arg(u.id));
        m_xml.writeAttribute(QStringLiteral("role"), u.role);
        attr(QStringLiteral("hash"), u.passwordHash, QStringLiteral("user %1").arg(u.id));
        // Absent means enabled, so only the other case is written.
        if (!u.enabled)
          m_xml.writeAttribute(QStringLiteral("enabled"), QStringLiteral("N"));
      }
      // Names not to be written from a table row: the element's own attributes, and the columns
      // addUserRow fills from the user. It grows with each attribute written, because USERS and
      // RISK_USERS may share a column and XML forbids the same attribute twice; the table declared
      // first wins.
      QSet<QString> done{QStringLiteral("id"),     QStringLiteral("name"),     QStringLiteral("firm"),
                         QStringLiteral("role"),   QStringLiteral("hash"),     QStringLiteral("enabled"),
                         QStringLiteral("USERID"), QStringLiteral("USERNAME"), QStringLiteral("FIRMID"),
                         QStringLiteral("ROLE")};
      for (const Table& t : m.tables) {
        const TableDesc& d = t.desc();
        const int userCol = d.indexOf(QStringLiteral("USERID"));
        if (!isUserTable(d.name) || d.kind != TableKind::Data || userCol < 0)
          continue;
        // Stops at the first row with this id; a user without one in this table adds nothing from
        // it.
        int row = -1;
        for (int i = 0; i < t.size() && row < 0; ++i)
          if (t.rows()[i].value(userCol).toString() == u.id)
            row = i;
        if (row < 0)
          continue;
        for (int f = 0; f < d.fields.size(); ++f) {
          const QVariant v = t.rows()[row].value(f);
          // A null is not marked as done, so a column that is null in USERS can still be given by
          // RISK_USERS.
          if (v.isNull() || done.contains(d.fields[f].name))
            continue;
          done.insert(d.fields[f].name);
          attr(d.fields[f].name, text(v, d.fields[f].type), QStringLiteral("user %1").arg(u.id));
        }
      }
      m_xml.writeEndElement();
    }
    m_xml.writeEndElement();
  }

  // Writes straight into the caller's byte array, which must outlive the Writer.
  QXmlStreamWriter m_xml;
  // The first fault found, empty while there is none; later faults do not replace it.
  QString m_bad;
};

}  // namespace

Market Market::load(const QString& file)
{
  // Only a regular file of a bounded size: a FIFO or a device never ends.
  const QFileInfo info(file);
  if (!info.exists())
    throw MarketError(file, 0, QStringLiteral("file not found"));
  if (!info.isFile())
    throw MarketError(file, 0, QStringLiteral("not a regular file"));
  // A first look that spares opening a file known to be too large; the size is tested again on the
  // bytes read, as the file can change in between.
  if (info.size() > kMaxMarketFileBytes)
    throw MarketError(file, 0, QStringLiteral("larger than %1 bytes").arg(kMaxMarketFileBytes));
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    throw MarketError(file, 0, QStringLiteral("cannot open the file: %1").arg(f.errorString()));
  // Read the file's own size plus one byte, never the whole bound: read(n)
  // allocates n up front. The extra byte shows a file that grew since.
  const qint64 expected = std::min<qint64>(f.size(), kMaxMarketFileBytes);
  // For a file of 100 bytes 101 are asked for: 100 back means it kept its size, 101 that it grew.
  QByteArray data = f.read(expected + 1);
  if (data.size() > expected)  // grown while read: the rest, up to one byte past the bound
    data += f.read(kMaxMarketFileBytes + 1 - data.size());
  // The read above may go one byte past the bound, and that byte is what tells a file too large
  // from one exactly at the bound.
  if (data.size() > kMaxMarketFileBytes)
    throw MarketError(file, 0, QStringLiteral("larger than %1 bytes").arg(kMaxMarketFileBytes));
  Market m = loadFromData(data, file);
#if defined(__GLIBC__)
  // The file's bytes and its document are freed by now; the allocator keeps
  // such memory in the process unless asked to give it back.
  malloc_trim(0);
#endif
  return m;
}

// The name goes into the errors only, and no file is opened, so the bytes may come from anywhere.
Market Market::loadFromData(const QByteArray& xml, const QString& fileName) { return Loader(fileName).run(xml); }

// Replaces what out held. On false error tells the first value that could not be written, and out
// is incomplete. error must not be null, as it is set without a test.
bool Market::toXml(QByteArray* out, QString* error) const
{
  out->clear();
  return Writer(out).run(*this, error);
}

// Writes to a temporary file that takes the real one's place at commit(), so a failed save leaves
// the earlier file as it was.
bool Market::save(const QString& file, QString* error) const
{
  QByteArray xml;
  // The whole text is made before any file is opened, so a market that cannot be written touches
  // nothing on disk.
  if (!toXml(&xml, error))
    return false;
  QSaveFile f(file);
  // The state holds every user's password hash: the owner's alone, as the server's key is.
  if (!f.open(QIODevice::WriteOnly) || ::fchmod(f.handle(), 0600) != 0 || f.write(xml) != xml.size() || !f.commit()) {
    *error = QStringLiteral("cannot write %1: %2").arg(file, f.errorString());
    return false;
  }
  return true;
}

// Null for an unknown id. The pointer goes into the market's own list and holds only until that
// list changes, as with the three lookups below.
const RoleDesc* Market::role(const QString& id) const
{
  for (const RoleDesc& r : roles)
    if (r.id == id)
      return &r;
  return nullptr;
}

// Compares ids exactly, case included, and goes through the list in order; the Loader keeps its
// own map of ids for the duplicate check.
const UserDesc* Market::user(const QString& id) const
{
  for (const UserDesc& u : users)
    if (u.id == id)
      return &u;
  return nullptr;
}

// Searches this market's tables alone; those of its services are found through the service's own
// Market. The table is const, so code that inserts rows has to go through the list itself.
const Table* Market::table(const QString& name) const
{
  for (const Table& t : tables)
    if (t.desc().name == name)
      return &t;
  return nullptr;
}

// Null tells readTransaction that the name is still free.
const TransactionDesc* Market::transaction(const QString& name) const
{
  for (const TransactionDesc& t : transactions)
    if (t.name == name)
      return &t;
  return nullptr;
}

}  // namespace tradesim
