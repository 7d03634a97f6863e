#include "krAccessManager.h"
#include "krErrors.h"
#include "krFormLoader.h"
#include "krLayoutSheet.h"
#include "krPlugins.h"
#include "krXmlDepth.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

namespace {

// A document whose root holds `depth` levels of <x> inside it.
QByteArray Nested(const char* root, int depth, const char* inner = "")
{
  QByteArray xml = QByteArray("<") + root + ">";
  for (int i = 0; i < depth; ++i)
    xml += "<x>";
  xml += inner;
  for (int i = 0; i < depth; ++i)
    xml += "</x>";
  return xml + "</" + root + ">";
}

}  // namespace

// Guards the readers of outside XML against a document nested without end (each level costs the document's build
// more, and freeing it recurses): the roles, a layout, a form and the plug-ins' credentials refuse one nested
// deeper than the bound with a reason naming the depth, and read one just within it as before.
TEST(XmlDepth, ReadersRefuseDocumentsNestedTooDeep)
{
  QTemporaryDir dir;
  const QString credentials = dir.filePath(QStringLiteral("plugin-credentials.xml"));
  // Each reader's outcome on the document: empty when read, else the reason it gave.
  const struct
  {
    const char* name;
    const char* root;
    std::function<QString(const QByteArray&)> read;
  } readers[] = {
      {"roles", "RolePerms",
       [](const QByteArray& xml) {
         try {
           TAccessManager::Instance().Clear();
           TAccessManager::Instance().LoadRoles(xml, QStringLiteral("ROLES"));
           return QString();
         } catch (const EKrError& e) {
           return e.Message();
         }
       }},
      {"layout", "Layout",
       [](const QByteArray& xml) {
         try {
           ReadLayoutSheet(xml, QStringLiteral("LAYOUT"));
           return QString();
         } catch (const EKrError& e) {
           // Within the bound the reader goes on and finds no sheet: that is a read, not a refusal of the depth.
           return e.Message().contains(QLatin1String("no <Sheet>")) ? QString() : e.Message();
         }
       }},
      {"form", "Form",
       [](const QByteArray& xml) {
         QWidget owner;
         try {
           TFormLoader().LoadData(&owner, xml, QStringLiteral("deep.xml"));
           return QString();
         } catch (const EFormLoadError& e) {
           return e.Reason;
         }
       }},
      {"credentials", "credentials",
       [&credentials](const QByteArray& xml) {
         QFile f(credentials);
         f.open(QIODevice::WriteOnly | QIODevice::Truncate);
         f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         f.write(xml);
         f.close();
         TPluginCredentials c;
         QString error;
         c.Load(credentials, &error);
         return error;
       }},
  };
  for (const auto& r : readers) {
    SCOPED_TRACE(r.name);
    const QString refused = r.read(Nested(r.root, kMaxXmlDepth + 1));
    EXPECT_TRUE(refused.contains(QStringLiteral("nested more than %1 levels deep").arg(kMaxXmlDepth)))
        << refused.toStdString();
    const QString within = r.read(Nested(r.root, kMaxXmlDepth - 2));
    EXPECT_FALSE(within.contains(QLatin1String("nested"))) << within.toStdString();
  }
  TAccessManager::Instance().Clear();
}
