/*
 * Gives the expression engine one function that reads a row's central rate from the positions
 * module. Position keeps only the row's address and Evaluate later turns it into a record, so the
 * row must stay alive between the two calls. Initialization registers a single shared instance and
 * Finalization removes it; repeating either call does nothing.
 */
#include "cuLibrary.h"

#include "cuPositionsModule.h"
#include "qwExpressionData.h"
#include "qwVariant.h"

namespace {

std::shared_ptr<TCurrencyLibrary>& Library()
{
  static std::shared_ptr<TCurrencyLibrary> library;
  return library;
}

}  // namespace

QString TCurrencyLibrary::Get_Items(int Index) { return Index == 0 ? QStringLiteral("CentralRate") : QString(); }

void TCurrencyLibrary::Position(const TKelExprRow* Row)
{
  TExpressionLibrary::Position(Row);
  fRecord = Row;
}

qint16 TCurrencyLibrary::Validate(int Index, const QVariantList* Arguments)
{
  return Index == 0 && Arguments && Arguments->isEmpty() ? qint16(-1) : qint16(0);
}

void TCurrencyLibrary::Evaluate(int Index, const QVariantList&, QVariant& Result)
{
  if (Index != 0)
    return;
  const TKelRecord* row = fRecord ? KelExprRecord(fRecord) : nullptr;
  // A missing row or positions module gives a null result, not an error.
  if (!row || !mdlPositions) {
    Result = VarNull();
    return;
  }
  Result = mdlPositions->GetCentralRate(*row);
}

namespace cuLibrary {

void Initialization()
{
  if (Library())
    return;
  Library() = std::make_shared<TCurrencyLibrary>();
  TKelExpressionLibrary::Default().AppendLibrary(Library());
}

void Finalization()
{
  if (!Library())
    return;
  TKelExpressionLibrary::Default().RemoveLibrary(Library());
  Library().reset();
}

std::shared_ptr<TCurrencyLibrary> Instance() { return Library(); }

}  // namespace cuLibrary
