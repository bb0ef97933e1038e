#pragma once

#include <QString>

// Hands an address or a folder to the desktop: the web browser, the file manager.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void openUrl(const QString& url) = 0;
    virtual void openFolder(const QString& path) = 0;
};

class QtDesktop final : public Desktop {
public:
    void openUrl(const QString& url) override;
    void openFolder(const QString& path) override;
};
