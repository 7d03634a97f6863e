/*
 * Gives the currency market's negotiated-deal book captions and buy/sell texts worded for swaps.
 * The constructor registers the caption texts, FindSecurity works out whether the security is a
 * swap and picks the captions, and MakeQuotes hands the same flag to the texts.
 */
#include "cuBrowseNegdealbookCXFrame.h"

#include "cuBrowseNegdealbookFrame.h"
#include "krBaseMainForm.h"
#include "krTranslateConst.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include <memory>

TfrBrowseNegdealbookCX::TfrBrowseNegdealbookCX(QWidget* parent) : TfrBrowseNegdealbook(parent)
{
  const std::pair<QString, QString> texts[] = {{QStringLiteral("BuyShortFormat"), BuyShortFormat()},
                                               {QStringLiteral("SellShortFormat"), SellShortFormat()},
                                               {QStringLiteral("SwapBuyShortFormat"), QStringLiteral("(S/B) %s")},
                                               {QStringLiteral("SwapSellShortFormat"), QStringLiteral("(B/S) %s")}};
  // The order book registers the same texts; the first registration stands.
  for (const auto& t : texts)
    if (!TConsts::Instance().Exists(t.first))
      RegisterConst(t.first, t.second);
}

TKelRecord TfrBrowseNegdealbookCX::FindSecurity(bool force)
{
  // Read before the base call, so a security found by that call counts as new and gets its
  // captions.
  const bool known = Security().IsValid();
  const TKelRecord row = TfrBrowseNegdealbook::FindSecurity(force);
  if ((!known || force) && row.IsValid()) {
    TfmBaseMain* main = TfmBaseMain::MainForm();
    // Without a main window the type can't be asked and the plain captions are used.
    fIsSwap = main && main->GetInstrumentType(row) == QLatin1String("W");
    // The side columns' captions follow (a swap's buyer sells first).
    const QString prefix = fIsSwap ? QStringLiteral("Swap") : QString();
    SetShortFormats(TranslateConst(prefix + QStringLiteral("BuyShortFormat")),
                    TranslateConst(prefix + QStringLiteral("SellShortFormat")));
  }
  return row;
}

void TfrBrowseNegdealbookCX::MakeQuotes()
{
  // Comes first so that fIsSwap is settled before the texts are applied below.
  FindSecurity(false);
  TfrBrowseNegdealbook::MakeQuotes();
  fBuySellTexts.Apply(*this, fIsSwap);
}
