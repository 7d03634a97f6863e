#pragma once

// A small row, a few lookup tables and helpers shared by the expression tests.

#include "qwExpression.h"
#include "qwVariant.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <memory>

namespace exprtest {

// Prints a value with its type, so a failure shows Null, text and numbers apart.
inline std::string Show(const QVariant& v)
{
  if (!v.isValid())
    return "<Unassigned>";
  if (VarIsNull(v))
    return "<Null>";
  return (QString::fromLatin1(v.typeName()) + ":" + VarToStr(v)).toStdString();
}

// Same type family and value: an integer result is not a text "1", a Null
// is not an empty text.
inline ::testing::AssertionResult SameValue(const QVariant& actual, const QVariant& expected)
{
  auto family = [](const QVariant& v) {
    if (VarIsClear(v))
      return 0;
    if (v.typeId() == QMetaType::Bool)
      return 1;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
      return 2;
    if (VarIsNumeric(v))
      return 3;
    if (VarIsText(v))
      return 4;
    return 10 + v.typeId();
  };
  bool same = family(actual) == family(expected);
  if (same && family(expected) == 2)
    same = std::abs(actual.toDouble() - expected.toDouble()) <= 1e-9 * std::max(1.0, std::abs(expected.toDouble()));
  else if (same && family(expected) != 0)
    same = VarEqual(actual, expected);
  if (same)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << Show(actual) << ", expected " << Show(expected);
}

// A row of the columns the configuration's expressions read.
struct TFixture
{
  TKelExprFieldList Fields;
  TKelExprVectorRow Row;
  std::shared_ptr<TKelExprVectorTable> BankAcc, Assets, Securities, Instruments, TrdTimeTypes;

  void Set(const QString& name, const QVariant& value)
  {
    int i = Fields.FieldIndex(name);
    if (i < 0)
      i = Fields.Add(name);
    if (Row.Values.size() <= size_t(i))
      Row.Values.resize(size_t(i) + 1);
    Row.Values[size_t(i)] = value;
  }
  void SetOld(const QString& name, const QVariant& value)
  {
    const int i = Fields.FieldIndex(name);
    Row.OldValues = Row.Values;
    Row.OldValues[size_t(i)] = value;
  }

  TFixture()
  {
    // USER_PERMS / FIRM_PERMS: bits 2, 4, 32 and 16384 set.
    Set("PERMSCODE", 16422);
    // USERCASH
    Set("CHECKLIMIT", "Y");
    Set("CASHLIMIT", qint64(1500000));
    // RM_TRDACC, RM_TRDACC_PRICERANGE
    Set("SPREAD_STATUS", "D");
    Set("SPREAD", 0.25);
    Set("STATUS", "A");
    // SEC_SETTLECODE_STATS
    Set("NUMBIDS", 0);
    Set("NUMOFFERS", 3);
    // TRADES
    Set("TRADENO", qint64(12345));
    Set("BUYSELL", "B");
    // BANKACC, POSITIONS
    Set("BANKACCID", "BA001");
    Set("CLEARINGBANKACCID", "BA001");
    // EXCHANGETURNOVER
    Set("TURNOVERBUY", qint64(700));
    Set("TURNOVERSELL", qint64(300));
    // MM_STATS
    Set("TOTALBUY", 50);
    Set("BUYMGF", 20);
    Set("TOTALSELL", 40);
    Set("SELLMGF", 45);
    // SECURITIES, INDEXES
    Set("LAST", 11.0);
    Set("OPEN", 10.0);
    Set("PREVWAPRICE", 10.0);
    Set("PREVPRICE", 8.0);
    Set("WAPRICE", 10.75);
    Set("CURRENTVALUE", 2050.0);
    Set("LASTVALUE", 2000.0);
    Set("OPENVALUE", 2100.0);
    Set("SECBOARD", "CETS");
    Set("SECCODE", "USD000UTSTOM");
    Set("INSTRID", "SPT");
    // ASSETS
    Set("ASSET", "USD");
    Set("GROUPASSET", "FX");
    Set("ASSETTYPE", "C");
    // USERS, FIRMS
    Set("USERTYPE", 0x200000);
    Set("FIRMTYPE", 0x2);
    Set("ROLE", "Trader");
    Set("TYPE", 0x2);
    Set("FIRMID", "MC0001");
    // RM_HOLD, RM_POSN, RM_HOLD_DETL
    Set("CREDIT", 100.5);
    Set("DEBIT", -40.25);
    Set("CREDITBALANCE", 10.0);
    Set("DEBITBALANCE", -4.0);
    Set("VALUECREDIT", 3.0);
    Set("VALUEDEBIT", 2.0);
    Set("VALUEBUY", 7);
    Set("VALUESELL", -2);
    Set("ASSET1CREDITBALANCE", 5.0);
    Set("ASSET1DEBITBALANCE", -1.0);
    Set("ASSET1VALUEDEBIT", -3.0);
    Set("ASSET1VALUECREDIT", 9.0);
    Set("ASSET2CREDITBALANCE", 6.0);
    Set("ASSET2DEBITBALANCE", -2.0);
    Set("ASSET2VALUEDEBIT", -2.5);
    Set("ASSET2VALUECREDIT", 7.5);
    Set("RMPOSTYPE", "D");
    // AUCTIONS (RFS), ALGOORDERS (ALGO)
    Set("STARTTIME", QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    Set("ENDTIME", QDateTime(QDate(2024, 3, 1), QTime(10, 1, 30)));
    Set("QUANTITY", qint64(1000));
    Set("BALANCE", qint64(250));
    // Test helpers
    Set("NULLCOL", VarNull());
    Set("UNASSIGNEDCOL", QVariant());
    Set("ZEROCOL", 0);
    Set("EMPTYTEXT", QString(""));
    Set("SPACE", QString(" "));
    Set("CENTRALRATE", 0.0);

    BankAcc = std::make_shared<TKelExprVectorTable>(QStringList{"BANKACCID", "UNIFIEDPOOL", "FIRSTLEVEL"});
    BankAcc->Rows = {{"BA000", "N", "N"}, {"BA001", "Y", "N"}};
    Assets = std::make_shared<TKelExprVectorTable>(QStringList{"ASSET", "GROUPASSET", "SHORTNAME"});
    // Keyed by ASSET; a member row comes before its group's row.
    Assets->Rows = {{"USD", "FX", "US Dollar"}, {"FX", "FX", "Currencies"}};
    Assets->Key = 0;
    Securities = std::make_shared<TKelExprVectorTable>(
        QStringList{"SECBOARD", "SECCODE", "FACEUNIT", "SETTLEDATE1", "SETTLEDATE2", "BASEPRICE", "INSTRTYPE"});
    // Same code on two boards: the board must take part in the match.
    Securities->Rows = {
        {"CNGD", "USD000UTSTOM", "XXX", QDate(2024, 3, 4), QDate(2024, 3, 5), 1.0, "N"},
        {"CETS", "USD000UTSTOM", "USD", QDate(2024, 3, 2), QDate(2024, 3, 3), 91.5, "S"},
    };
    Instruments = std::make_shared<TKelExprVectorTable>(QStringList{"INSTRID", "INSTRTYPE", "INSTRFWD"});
    Instruments->Rows = {{"SPT", "S", "N"}, {"SWP", "W", "Y"}};
    TrdTimeTypes = std::make_shared<TKelExprVectorTable>(QStringList{"TYPE", "GROUPTYPE", "CONFIRMATION"});
    TrdTimeTypes->Rows = {{"X", "G", "Y"}};
    Fields.AddTable("BANKACC", BankAcc);
    Fields.AddTable("ASSETS", Assets);
    Fields.AddTable("RISK_ASSETS", Assets);
    Fields.AddTable("SECURITIES", Securities);
    Fields.AddTable("INSTRUMENTS", Instruments);
    Fields.AddTable("TRDTIMETYPES", TrdTimeTypes);
  }
};

}  // namespace exprtest
