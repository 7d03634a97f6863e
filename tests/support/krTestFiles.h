#pragma once

// Whole-file reads and writes for the settings suites.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// Empty when the file cannot be opened.
inline QByteArray ReadFileBytes(const QString& name)
{
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteFileBytes(const QString& name, const QByteArray& bytes)
{
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}
