#pragma once

#include <QUrl>

namespace corvane {

// Opens an address with the desktop's handler (the browser, the file manager). A fake in tests.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const QUrl& url) = 0;
};

// QDesktopServices::openUrl.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

}  // namespace corvane
