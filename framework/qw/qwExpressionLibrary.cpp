/*
 * Holds the functions an expression may call and turns a parsed call into something that can run.
 * Registered functions sit in a map under their upper-case names, so case does not matter;
 * appended libraries are asked only when the map lacks the name. The parser uses IsNiladic to tell
 * a bare function name from a column, then BindCall, which checks the arguments and leaves the
 * outcome in the call. The clock and the type texts are replaceable hooks with defaults.
 */
#include "qwExpression.h"

#include "krNow.h"
#include "qwExpression_p.h"

// ---------------------------------------------------------------------------
// Library

TKelExpressionLibrary::TKelExpressionLibrary() : d(std::make_unique<Data>()) {}
TKelExpressionLibrary::~TKelExpressionLibrary() = default;

TKelExpressionLibrary& TKelExpressionLibrary::Default()
{
  // Built on first use, so no unit depends on the order of static start-up.
  static TKelExpressionLibrary* lib = [] {
    // Never deleted, so code that runs during static destruction can still use the library.
    auto* l = new TKelExpressionLibrary;
    RegisterBuiltinExprFunctions(*l);
    return l;
  }();
  return *lib;
}

void TKelExpressionLibrary::Register(const QString& name, int minArgs, int maxArgs, TKelExprFunction f)
{
  Entry e;
  e.Name = name;
  e.Min = minArgs;
  e.Max = maxArgs;
  e.Fn = std::move(f);
  d->Functions.insert(name.toUpper(), std::move(e));
}

void TKelExpressionLibrary::RegisterBinder(const QString& name, int minArgs, int maxArgs, TKelExprBinder binder)
{
  Entry e;
  e.Name = name;
  e.Min = minArgs;
  e.Max = maxArgs;
  e.Binder = std::move(binder);
  d->Functions.insert(name.toUpper(), std::move(e));
}

// Removing a name uncovers a function of the same name in an appended library, which the map entry
// had hidden.
void TKelExpressionLibrary::Unregister(const QString& name) { d->Functions.remove(name.toUpper()); }

bool TKelExpressionLibrary::Contains(const QString& name) const
{
  if (d->Functions.contains(name.toUpper()))
    return true;
  for (const auto& lib : d->Libraries)
    for (int i = 0, n = lib->Get_Count(); i < n; ++i)
      if (lib->Get_Items(i).compare(name, Qt::CaseInsensitive) == 0)
        return true;
  return false;
}

void TKelExpressionLibrary::AppendLibrary(std::shared_ptr<IExpressionLibrary> library)
{
  if (library && !d->Libraries.contains(library))
    d->Libraries.append(std::move(library));
}

void TKelExpressionLibrary::RemoveLibrary(const std::shared_ptr<IExpressionLibrary>& library)
{
  d->Libraries.removeAll(library);
}

void TKelExpressionLibrary::SetClock(std::function<QDateTime()> clock) { d->Clock = std::move(clock); }

QDateTime TKelExpressionLibrary::Now() const { return d->Clock ? d->Clock() : KrNow(); }

void TKelExpressionLibrary::SetFirmTypeText(TFirmTypeText f) { d->FirmText = std::move(f); }

void TKelExpressionLibrary::SetUserTypeText(TUserTypeText f) { d->UserText = std::move(f); }

bool TKelExpressionLibrary::IsNiladic(const QString& name) const
{
  auto it = d->Functions.constFind(name.toUpper());
  // A function with only optional arguments counts too: its bare name is then a call without
  // arguments.
  if (it != d->Functions.constEnd())
    return it->Min == 0;
  // Any name of an appended library counts here, whatever arguments it takes. BindCall later lets
  // Validate judge the empty list, so such a name hides a column of the same name.
  for (const auto& lib : d->Libraries)
    for (int i = 0, n = lib->Get_Count(); i < n; ++i)
      if (lib->Get_Items(i).compare(name, Qt::CaseInsensitive) == 0)
        return true;
  return false;
}

bool TKelExpressionLibrary::BindCall(TKelExprCall& call, QString& error) const
{
  const int count = int(call.Args.size());
  auto it = d->Functions.constFind(call.Name.toUpper());
  if (it != d->Functions.constEnd()) {
    const Entry& e = *it;
    if (count < e.Min || (e.Max != Variadic && count > e.Max)) {
      if (e.Min == e.Max)
        error = QStringLiteral("%1 takes %2 argument(s), not %3").arg(e.Name).arg(e.Min).arg(count);
      else if (e.Max == Variadic)
        error = QStringLiteral("%1 takes at least %2 argument(s), not %3").arg(e.Name).arg(e.Min).arg(count);
      else
        error = QStringLiteral("%1 takes %2 to %3 arguments, not %4").arg(e.Name).arg(e.Min).arg(e.Max).arg(count);
      return false;
    }
    if (e.Binder) {
      if (!e.Binder(call, error)) {
        if (error.isEmpty())
          error = QStringLiteral("%1: arguments not accepted").arg(e.Name);
        return false;
      }
      if (call.Result == TKelExprCall::Unbound && e.Fn)
        call.BindFunction(e.Fn);
      return call.Result != TKelExprCall::Unbound;
    }
    call.BindFunction(e.Fn);
    return true;
  }
  // Later libraries first: a package may stand in for an earlier one.
  for (qsizetype k = d->Libraries.size() - 1; k >= 0; --k) {
    const std::shared_ptr<IExpressionLibrary>& lib = d->Libraries[k];
    for (int i = 0, n = lib->Get_Count(); i < n; ++i) {
      if (lib->Get_Items(i).compare(call.Name, Qt::CaseInsensitive) != 0)
        continue;
      QVariantList args;
      // Only constants have a value while compiling. The other arguments go in as invalid
      // variants, which keeps the count and the positions right for Validate.
      for (const TKelExprCallArg& a : call.Args)
        args.append(a.IsConstant ? a.Value : QVariant());
      // A refusal ends the search: an earlier library with the same function name is not tried.
      if (lib->Validate(i, &args) == 0) {
        error = QStringLiteral("%1 does not accept %2 argument(s)").arg(call.Name).arg(count);
        return false;
      }
      // The compiled expression must not keep a package's library alive
      // past its removal; once gone, the function answers Null.
      std::weak_ptr<IExpressionLibrary> weak = lib;
      // The function is remembered by its index, so a library must keep the order of its items for
      // as long as compiled expressions may call it.
      call.BindFunction([weak, i](const QVariantList& a, const TKelExprRow* row) -> QVariant {
        auto l = weak.lock();
        if (!l)
          return VarNull();
        // Resets the position on every way out, also when Evaluate throws, so the library is not
        // left holding a row that may be gone by its next use.
        struct TUnposition
        {
          IExpressionLibrary* L;
          ~TUnposition() { L->Position(nullptr); }
        } guard{l.get()};
        l->Position(row);
        QVariant result = VarNull();
        l->Evaluate(i, a, result);
        return result;
      });
      return true;
    }
  }
  error = QStringLiteral("unknown function '%1'").arg(call.Name);
  return false;
}
