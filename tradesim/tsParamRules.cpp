// Rules every transaction's parameters meet before its handler reads them: coded letters the trading system knows,
// a service's numbers within the columns they are stored in, and the client codes of the firm an entry is for.
#include "tsServer_p.h"

namespace tradesim {

namespace {

// The coded parameters and the letters the trading system knows for each; an empty value is one not given.
struct CodedParam
{
  const char* name;
  QStringList letters;
};

const QVector<CodedParam>& codedParams()
{
  static const QVector<CodedParam> codes = {
      {"MKTLIMIT", {QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("W")}},
      {"SPLITFLAG", {QStringLiteral("S"), QStringLiteral("O"), QStringLiteral("N")}},
      {"IMMCANCEL",
       {QStringLiteral(" "), QStringLiteral("N"), QStringLiteral("S"), QStringLiteral("W"), QStringLiteral("X")}},
      {"PRICEYIELDENTERTYPE", {QStringLiteral("P"), QStringLiteral("W")}},
      {"RMCHECKFLAGS", {QStringLiteral(" "), QStringLiteral("U"), QStringLiteral("C")}},
      {"TRANSFERTYPE", {QStringLiteral(" "), QStringLiteral("F")}},
      {"PRICESHIFTENTRYTYPE", {QStringLiteral(" "), QStringLiteral("A"), QStringLiteral("P")}},
  };
  return codes;
}

// The parameters a refusal may name, in words.
const QHash<QString, QString>& words()
{
  static const QHash<QString, QString> w = {
      {"ACCEPTDECLINE", "The answer"},
      {"ACCOUNT", "The trading account"},
      {"ALLOWBREACH", "Allowing a breach"},
      {"ALLOWBREACHSELL", "Allowing a breach of the sale limit"},
      {"ALLOWDEFAULTPROC", "Allowing the default procedure"},
      {"ALLOWUTSLBREACH", "Allowing a breach of the single limit"},
      {"AMOUNT", "The amount"},
      {"ASSET", "The asset"},
      {"AUCTIONID", "The request's number"},
      {"BANKACCID", "The settlement account"},
      {"BUYPRICE", "The buy price"},
      {"BUYSELL", "The side"},
      {"CHECK_HOLDINGS", "The holdings check"},
      {"CLIENTCODE", "The client code"},
      {"COLLATERAL", "The collateral mark"},
      {"COLLATERALPERCENT", "The collateral rate"},
      {"CPFIRMID", "The counterparty"},
      {"CURRCODE", "The currency"},
      {"DURATION", "The duration"},
      {"FIRMID", "The firm"},
      {"FULLCOVEREDFLAG", "The full cover"},
      {"FULLCOVEREDSELL", "Fully covered sales"},
      {"IMMCANCEL", "The balance mode"},
      {"INTERVAL", "The interval"},
      {"INTERVALENTRYTYPE", "The kind of interval"},
      {"K_EXCH", "The exchange's coefficient"},
      {"K_USER", "The user's coefficient"},
      {"LIMIT1", "Limit 1"},
      {"LIMIT1SET", "The setting of limit 1"},
      {"LIMIT2", "Limit 2"},
      {"LIMIT2SET", "The setting of limit 2"},
      {"LIMITSELLSET", "The setting of the sale limit"},
      {"MAXBUY", "The largest purchase"},
      {"MAXQUANTITY", "The largest quantity"},
      {"MAXSELL", "The largest sale"},
      {"MAXVALUE", "The largest value"},
      {"MKTLIMIT", "The order type"},
      {"NUMTRADES", "The number of trades"},
      {"ORDERNO", "The order's number"},
      {"ORDERSCOUNT", "The number of orders"},
      {"PRICE", "The price"},
      {"PRICELIMIT", "The limit price"},
      {"PRICESHIFT", "The price shift"},
      {"PRICESHIFTENTRYTYPE", "The kind of price shift"},
      {"PRICEYIELDENTERTYPE", "The entry type"},
      {"QTYLIMITSELL", "The sale limit"},
      {"QUANTITY", "The quantity"},
      {"RANDOMCOEF", "The random coefficient"},
      {"REPORTNO", "The report's number"},
      {"RMCHECKFLAGS", "The risk check"},
      {"SECBOARD", "The board"},
      {"SECCODE", "The security"},
      {"SELLPRICE", "The sell price"},
      {"SETMODE", "The list's mode"},
      {"SETTLECODE", "The settlement code"},
      {"SMALIMITSOWNERTYPE", "The owner's kind"},
      {"SOFTLIMITSELL", "The soft sale limit"},
      {"SPREAD", "The discount rate"},
      {"SPLITFLAG", "The price mode"},
      {"STARTENTRYTYPE", "The kind of start"},
      {"TRADENO", "The trade's number"},
      {"TRANSFERTYPE", "The transfer type"},
      {"UPPERLIMIT", "The upper limit"},
      {"UPPERLIMITSET", "The setting of the upper limit"},
      {"TRDACCID", "The trading account"},
      {"USERFIRMID", "The user the entry is for"},
      {"USERID", "The user"},
      {"USERLIMITSTATUS", "The restriction's state"},
      {"VALPOSITION", "The position's value"},
      {"VALUE", "The value"},
      {"YESNO", "The answer"},
  };
  return w;
}

bool isNumeric(QMetaType::Type t) { return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Double; }

QString shownNumber(const QVariant& v, QMetaType::Type type)
{
  const double d = v.toDouble();
  return type != QMetaType::Double ? QString::number(v.toLongLong())
         : std::fabs(d) < 1e21     ? QString::number(d, 'f', 2)
                                   : QString::number(d, 'g', 6);
}

}  // namespace

QString paramWords(const QString& name)
{
  return words().value(name.toUpper(), QStringLiteral("A value of the entry"));
}

bool Server::checkParamRules(const Ctx& c, Reply* error) const
{
  for (const CodedParam& code : codedParams()) {
    const QString name = QLatin1String(code.name);
    if (!c.desc->param(name) || !c.has(name))
      continue;
    const QVariant v = c.p(name);
    for (const QVariant& item : v.metaType().id() == QMetaType::QVariantList ? v.toList() : QVariantList{v}) {
      const QString letter = item.toString();
      if (!letter.isEmpty() && !code.letters.contains(letter)) {
        *error = refuse(kReplyBadParam,
                        QStringLiteral("%1 \"%2\" is not one the trading system knows").arg(paramWords(name), letter));
        return false;
      }
    }
  }
  if (m_parent && !serviceNumbersFit(c, error))
    return false;
  return clientCodeOfOwner(c, error);
}

// A service stores what it takes: a number must fit the widest column of its name among the service's tables, as
// the market's own entries must fit theirs.
bool Server::serviceNumbersFit(const Ctx& c, Reply* error) const
{
  for (const ParamDesc& pd : c.desc->params) {
    if (!isNumeric(pd.type) || !c.has(pd.name))
      continue;
    const FieldDesc* widest = nullptr;
    for (const Table& t : m_market.tables) {
      const TableDesc& d = t.desc();
      const int f = d.kind == TableKind::Data ? d.indexOf(pd.name) : -1;
      if (f < 0 || !isNumeric(d.fields[f].type) || d.fields[f].length <= 0)
        continue;
      if (!widest || d.fields[f].length > widest->length)
        widest = &d.fields[f];
    }
    if (!widest)
      continue;
    const QVariant v = c.p(pd.name);
    for (const QVariant& item : v.metaType().id() == QMetaType::QVariantList ? v.toList() : QVariantList{v})
      if (!fitsField(*widest, item)) {
        *error = refuse(kReplyBadParam, QStringLiteral("%1 %2 is more than the service keeps (%3 digits)")
                                            .arg(paramWords(pd.name), shownNumber(item, widest->type))
                                            .arg(widest->length));
        return false;
      }
  }
  return true;
}

// An entry's client is one of the firm it is entered for (an administrator's "OPR_" form: the firm of the user
// in USERFIRMID), where the market keeps CLIENTCODES; a manager's or administrator's setting of client codes is
// not an entry.
bool Server::clientCodeOfOwner(const Ctx& c, Reply* error) const
{
  static const QString kClientCode = QStringLiteral("CLIENTCODE");
  if (c.desc->rights != Rights::Trader || !c.desc->param(kClientCode) || c.text(kClientCode).trimmed().isEmpty())
    return true;
  const Server* root = this;
  while (root->m_parent)
    root = root->m_parent;
  const Table* codes = root->table(QStringLiteral("CLIENTCODES"));
  if (!codes || codes->desc().indexOf(kClientCode) < 0 || codes->desc().indexOf(F_FIRMID) < 0)
    return true;
  QString firm = c.user->firm;
  if (c.opr) {
    const UserDesc* owner = root->m_market.user(c.text(QStringLiteral("USERFIRMID")));
    if (!owner)
      return true;  // the handler refuses the missing or unknown owner
    firm = owner->firm;
  }
  const QString client = c.text(kClientCode);
  const int firmCol = codes->desc().indexOf(F_FIRMID), codeCol = codes->desc().indexOf(kClientCode);
  for (const Row& r : codes->rows())
    if (r.value(firmCol).toString() == firm && r.value(codeCol).toString() == client)
      return true;
  // Another firm's code and an unknown one are refused alike.
  *error = refuse(kReplyNotFound, QStringLiteral("Client code %1 of firm %2 not found").arg(client, firm));
  return false;
}

}  // namespace tradesim
