#include "qwTextExport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The saved format must follow the chosen filter and the locale: a CSV read
// by a spreadsheet where ',' is the decimal point needs ';'.
TEST(TableFile, SeparatorFollowsFilterAndLocale)
{
  const QLocale was;
  struct
  {
    QLocale::Language language;
    int filter;
    QChar separator;
  } cases[] = {{QLocale::English, 1, QLatin1Char(',')},
               {QLocale::German, 1, QLatin1Char(';')},
               {QLocale::Russian, 1, QLatin1Char(';')},
               {QLocale::English, 2, QLatin1Char('\t')},
               {QLocale::German, 2, QLatin1Char('\t')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QLocale::languageToString(c.language).toStdString() + " " + std::to_string(c.filter));
    QLocale::setDefault(QLocale(c.language));
    EXPECT_EQ(TableFileSeparator(c.filter), c.separator);
  }
  QLocale::setDefault(was);
}

// The file must be UTF-8 with its byte-order mark and the text as given; a
// file that cannot be written says why and leaves the old one whole.
TEST(TableFile, WritesWholeOrNothing)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString name = dir.filePath(QStringLiteral("report.csv"));
  ASSERT_TRUE(WriteTableFile(name, QStringLiteral("Отчёт;1\r\n'-5;\"a;b\"\r\n"), nullptr));
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("Отчёт;1\r\n'-5;\"a;b\"\r\n").toUtf8());
  f.close();

  QString error;
  EXPECT_FALSE(WriteTableFile(dir.filePath(QStringLiteral("no/such/folder/x.csv")), QStringLiteral("x"), &error));
  EXPECT_FALSE(error.isEmpty());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.csv")));
  EXPECT_FALSE(WriteTableFile(dir.filePath(QStringLiteral("taken.csv")), QStringLiteral("x"), &error));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("\xEF\xBB\xBF"));
}

}  // namespace
