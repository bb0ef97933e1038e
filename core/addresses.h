#pragma once

#include <QString>

// Addresses the program shows or opens. The maker's own domain is not registered yet, so the
// home page and the support address use the reserved example domain.
namespace addresses {
inline const QString homePage = QStringLiteral("https://www.example.com/velmora/");
inline const QString supportEmail = QStringLiteral("support@example.com");
inline const QString forensicsSite = QStringLiteral("https://fotoforensics.com/");
}
