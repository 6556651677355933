#pragma once

#include <QString>

namespace corvane {

// The system clipboard as plain text. Every write is read back: a clipboard that did not keep
// the text must never be reported as holding it.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual QString text() const = 0;
    // Replaces the clipboard's content with exactly `text`; false when reading back differs.
    virtual bool setText(const QString& text) = 0;
};

class SystemClipboard final : public Clipboard {
public:
    QString text() const override;
    bool setText(const QString& text) override;
};

}  // namespace corvane
