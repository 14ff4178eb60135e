#include "shell/translator_link.h"

#include <QString>

#include "core/services.h"
#include "platform/opener.h"

#include "views/forms/qt_text.h"

QUrl TranslatorMailLink;

namespace {

using qt_text::q;

}  // namespace

QUrl MakeTranslatorMailLink(const std::string& name, const std::string& email, const std::string& subject) {
  // Every part is encoded: a name or address from the plugin file cannot add
  // parameters of its own to the link.
  const QByteArray to = QUrl::toPercentEncoding(q("'" + name + "'<" + email + ">"), "@");
  const QByteArray subj = QUrl::toPercentEncoding(q(subject));
  return QUrl::fromEncoded("mailto:" + to + "?Subject=" + subj, QUrl::StrictMode);
}

void OpenTranslatorMailLink() {
  if (TranslatorMailLink.isEmpty()) return;
  // The desktop's opener, never with root's rights.
  std::string failure;
  if (plat::OpenOnDesktop(TranslatorMailLink.toString(QUrl::FullyEncoded).toStdString(), plat::OpenerTarget::Link,
                          &failure) != 0)
    ShowMessageForm(LanText(97), failure, false);
}
