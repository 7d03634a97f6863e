/*
 * Gives table rows their meaning for the limit by turning them into calls on the domain, wealth,
 * calculator and transaction objects. Nothing is remembered between calls, so the caller sets the
 * order, and it matters: assets go in first, because price ranges, percent risks and custom ranges
 * look their asset up and drop a row whose asset is not there yet.
 */
#include "krUTLRows.h"

#include <QStringList>

#include <utility>

const QString& RMDefaultAccount()
{
  static const QString code = QStringLiteral("DEFAULT");
  return code;
}

QString RMSpreadAssetCode(const QString& aAsset1, const QString& aAsset2, int aMaxLength)
{
  const QString code = aAsset1 + QLatin1Char('_') + aAsset2;
  return aMaxLength > 0 ? code.left(aMaxLength) : code;
}

// Works in two passes: the first adds the objects and only notes which code belongs to which
// group, the second links them, so a group's row may come after its members. An exception from the
// second pass leaves what was added in the domain.
void RMLoadAssets(TRMDomain* aTarget, const std::vector<TRMAssetRow>& aRows,
                  const std::vector<TRMSpreadMembers>& aSpreads)
{
  TRMCodeList spreadCodes;
  std::vector<std::pair<QString, QString>> pending;  // member code, group code
  // Keeps one entry per code; a later assignment replaces the earlier one, so row order decides
  // when a code gets two groups.
  auto assign = [&](const QString& code, const QString& group) {
    for (auto& p : pending)
      if (p.first == code) {
        p.second = group;
        return;
      }
    pending.emplace_back(code, group);
  };

  for (const TRMAssetRow& r : aRows) {
    const QString& code = r.Code;
    const QString& group = r.Group;
    if (r.Type == 'K') {
      if (!aTarget->SpreadGroups().Find(code))
        aTarget->SpreadGroups().Add(code, r.RC);
    } else if (r.Type == 'L') {
      if (!spreadCodes.Contains(code))
        spreadCodes.Add(code);
      QString m1, m2;
      for (const TRMSpreadMembers& s : aSpreads)
        if (s.Code == code) {
          m1 = s.Asset1;
          m2 = s.Asset2;
          break;
        }
      // An 'L' row of the trading system's own names its members by their group.
      if (m1.isEmpty()) {
        QStringList members;
        for (const TRMAssetRow& m : aRows)
          if (m.Group == code)
            members << m.Code;
        if (members.size() == 2) {
          m1 = members[0];
          m2 = members[1];
        }
      }
      if (!m1.isEmpty() && !aTarget->ProductSpreads().Find(m1, m2)) {
        // An RC of 5 is handed over as 0.05, whereas groups and assets take the figure undivided.
        aTarget->ProductSpreads().Add(m1, m2, r.RC / 100);
        if (!group.isEmpty()) {
          assign(m1, group);
          assign(m2, group);
        }
      }
    } else if (!aTarget->Assets().Find(code)) {
      aTarget->Assets().Add(code, r.Type, r.Decimals, r.FaceValue, r.CentralRate != 0 ? r.CentralRate : r.RC,
                            r.Collateral, r.CollateralPercent, r.PoolCollateralPercent, r.FloatingPercent,
                            r.SpecialSettleMode, r.CoveredSales, r.ExternalSettlement);
    }
    // A group already known as a product spread is not noted, so members keep the group their 'L'
    // row gave them. If the 'L' row comes later, the note made here is either replaced by it or
    // passed over in the second pass.
    if (!group.isEmpty() && !spreadCodes.Contains(group))
      assign(code, group);
  }

  for (const auto& [code, group] : pending) {
    if (TRMGroup* g = aTarget->SpreadGroups().Find(group)) {
      if (TRMAsset* a = aTarget->Assets().Find(code))
        a->SpreadGroup = g;
      else if (TRMGroup* child = aTarget->SpreadGroups().Find(code))
        child->Parent = g;
    } else if (!spreadCodes.Contains(group)) {
      throw ELackOfData(QStringLiteral("No asset group %1").arg(group));
    }
  }
}

void RMAddPriceRange(TRMDomain* aTarget, const TRMPriceRangeRow& aRow)
{
  if (TRMAsset* a = aTarget->Assets().Find(aRow.Asset))
    a->PriceRanges().Add(aRow.Level, aRow.LimitEnd, aRow.RTL, aRow.RcRub, aRow.RTH);
}

void RMAddPercentRisk(TRMDomain* aTarget, const QDate& aToday, const TRMPercentRiskRow& aRow)
{
  if (!aRow.Complete)
    return;
  TRMAsset* a = aTarget->Assets().Find(aRow.Asset);
  if (!a || aRow.Date < aToday)
    return;
  TRmIndicative* ind = a->Indicatives().Add(int(aToday.daysTo(aRow.Date)));
  TRMIndicativeRange* range = ind->AddRange(aRow.Level);
  range->SetLimit(aRow.LimitEnd);
  if (aRow.CRate)
    range->SetCRate(*aRow.CRate);
  range->SetCRateRub(aRow.CRateRub);
  // A discount takes precedence over an absolute rate, but only when the row has a central rate
  // too. The high side below follows the same rule.
  if (aRow.DiscountL && aRow.CRate)
    range->SetDiscountL(*aRow.DiscountL);
  else if (aRow.LRate)
    range->SetLRate(*aRow.LRate);
  range->SetLRateRub(aRow.LRateRub);
  if (aRow.DiscountH && aRow.CRate)
    range->SetDiscountH(*aRow.DiscountH);
  else if (aRow.HRate)
    range->SetHRate(*aRow.HRate);
  range->SetHRateRub(aRow.HRateRub);
}

// The output is written only after the checks have passed, so a false result leaves it as it was.
// A row dated today counts, with shift 0.
bool RMReadLiability(const QString& aRowBankAcc, const QString& aBankAcc, const QString& aAccount,
                     const QString& aAsset, const QDate& aDate, double aUnits, char aPosType, const QDate& aToday,
                     TRMLiability& aOut)
{
  if (aRowBankAcc != aBankAcc || aUnits == 0)
    return false;
  if (!aDate.isValid() || aDate < aToday)
    return false;
  aOut.Units = aUnits;
  aOut.Account = aAccount.isEmpty() ? RMDefaultAccount() : aAccount;
  aOut.PosType = aPosType == 0 ? 'D' : aPosType;
  aOut.Shift = int(aToday.daysTo(aDate));
  aOut.Asset = aAsset;
  return true;
}

// The type is written even when the answer is false, so it means something only after a true
// result.
bool RMDepositType(const QString& aPosnGroup, const QString& aTag, TRMWealth::TCollateralType& aType)
{
  static const QStringList transferTags{QStringLiteral("EURE"), QStringLiteral("EURR"), QStringLiteral("USRD"),
                                        QStringLiteral("USRR")};
  if (aPosnGroup == QLatin1String("I")) {
    aType = TRMWealth::wctTransfer;
    return transferTags.contains(aTag);
  }
  aType = TRMWealth::wctRegular;
  return aPosnGroup == QLatin1String("D");
}

void RMAddDeposit(TRMWealth* aTarget, const QString& aAccount, const QString& aPosnGroup, const QString& aTag,
                  const QString& aAsset, double aCurrent, double aPlanned)
{
  TRMWealth::TCollateralType type;
  if (RMDepositType(aPosnGroup, aTag, type))
    aTarget->AddDeposit(aAccount, aAsset, aCurrent, aPlanned, type);
}

void RMAddIndividual(TRMCalculator* aTarget, const TRMIndividualRow& aRow)
{
  // Y gives collateral on and active, N off and active, and any other text off but not active.
  // Without the switch it stays on and not active.
  bool isCollateral = true, isCollateralActive = false;
  if (aRow.Second && aRow.Collateral) {
    isCollateral = *aRow.Collateral == QLatin1String("Y");
    isCollateralActive = isCollateral || *aRow.Collateral == QLatin1String("N");
  }
  const bool spreadActive = aRow.SpreadStatus ? *aRow.SpreadStatus == QLatin1String("A") : aRow.Spread.has_value();
  aTarget->Individuals().Add(aRow.Account.isEmpty() ? RMDefaultAccount() : aRow.Account, aRow.Asset, aRow.KExch,
                             aRow.KUser, isCollateral, isCollateralActive, aRow.ZeroRtL, aRow.Spread.value_or(0),
                             spreadActive, aRow.CollateralPercent);
}

// Reads backwards because a level ends where the row after it begins. Begins of 0, 100 and 500 are
// added as 500 up to MAX_MONEY_VALUE, then 100 up to 500, then 0 up to 100. Rows of one asset must
// stand together in ascending order: an accepted row of another asset in between resets the end to
// the maximum.
void RMLoadCustomRanges(TRMCalculator* aTarget, const std::vector<TRMCustomRangeRow>& aRows)
{
  QString previousAsset;
  double previousBegin = MAX_MONEY_VALUE;
  bool any = false;
  for (auto it = aRows.rbegin(); it != aRows.rend(); ++it) {
    const TRMCustomRangeRow& r = *it;
    if (r.BankAcc != aTarget->Number() || r.Status != QLatin1String("A"))
      continue;
    const TRMAsset* a = aTarget->Domain()->Assets().Find(r.Asset);
    if (!a)
      continue;
    const double limit = any && r.Asset == previousAsset ? previousBegin : MAX_MONEY_VALUE;
    aTarget->CustomRanges().Add(a, r.Level, limit, r.RTL, r.RTH);
    any = true;
    previousAsset = r.Asset;
    previousBegin = r.LimitBegin;
  }
}

void RMApplyLimits(TRMCalculator* c, const TRMLimitFigures& f, double aSign)
{
  // Limits are assigned, not summed, so taking figures out leaves them standing until the next
  // call with a positive sign. Withdraw with the same figures that were booked, or a remainder
  // stays in the effects.
  if (aSign > 0) {
    c->SetDisablePercentRisk(f.DisablePercentRisk);
    c->ProvidedUTSF = f.UTSF;
    c->ProvidedUTSL = f.UTSL;
    c->ProvidedUTST = f.UTST;
    c->UTSLMaxLimit = f.UTSLMaxLimit;
    c->UTSLMaxLimitSet = f.UTSLMaxLimitSet;
    c->UTSTMaxLimit = f.UTSTMaxLimit;
    c->UTSTMaxLimitSet = f.UTSTMaxLimitSet;
  }
  c->AddExtraEffect(QStringLiteral("UTSF"), aSign * f.UTSF);
  c->AddExtraEffect(QStringLiteral("MFWD"), aSign * f.MFWD);
  // The planned commission as the effect itself (the same limit as the
  // current one plus a correction), so that the limit's components add up.
  c->AddExtraEffect(QStringLiteral("COMT"), aSign * f.COMTPlanned);
}

void RMAddOrderLegs(TRMTransaction& t, const TRMOrderLegs& l)
{
  auto add = [&](int aShift, double aUnits, double aMoney) {
    TRMOperation op = TRMOperation::RegisterOrder(RMDefaultAccount(), OptionSet(opCentralClearing), l.Asset1, l.Asset2,
                                                  aShift, 'D', aUnits, aMoney);
    op.Command = l.Command;
    t.Add(op);
  };
  // Buying 1000 at 90 with K 1 books +1000 units and -90000 money. A swap with base price 90 and
  // price 0.5 books -1000 for +90000 on the near date, then +1000 for -90500 on the far one, as
  // its price is a difference added to the base.
  if (!l.Swap) {
    add(l.Shift, l.Units, -MultiplyMoneyByPrice(l.Units, l.K * l.Price, 2));
  } else if (l.NearShift) {
    add(*l.NearShift, -l.Units, MultiplyMoneyByPrice(l.Units, l.K * l.BasePrice, 2));
    add(l.Shift, l.Units, -MultiplyMoneyByPrice(l.Units, l.K * (l.BasePrice + l.Price), 2));
  }
}

bool RMConsidersSettleCode(const QString& aSettleCode, std::optional<bool> aNoSettle)
{
  // A flag from the table outranks the codes: even M0 touches the limit when its flag is false.
  if (aNoSettle)
    return !*aNoSettle;
  const QString u = aSettleCode.toUpper();
  return u != QLatin1String("M0") && u != QLatin1String("M1") && u != QLatin1String("M2");
}
