// The roles document: whatever the bytes, the reader answers with roles or
// with an error naming the source, and a bad document leaves the rights as
// they were.

#include "krAccessManager.h"
#include "krErrors.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
  TAccessManager& access = TAccessManager::Instance();
  access.Clear();
  try {
    access.LoadRoles(xml, QStringLiteral("FUZZ"));
  } catch (const EKrError& e) {
    if (e.Message().isEmpty())
      std::fprintf(stderr, "a roles error without text\n"), std::abort();
    if (access.HasRoles())
      std::fprintf(stderr, "a refused roles document left roles behind\n"), std::abort();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the roles reader threw: %s\n", e.what());
    std::abort();
  }
  // Every role the document names answers its own questions.
  for (const TUserRoleDef& role : access.Roles()) {
    access.SetUserRole(role.Id);
    (void)access.RoleSet();
    (void)access.EffectiveRole();
  }
  return 0;
}
