#pragma once
// A strict RFC 3986 reader of URI references: the components a link is judged by, each kept as
// written (percent-encoded). Anything outside the generic syntax does not parse.

#include <QString>
#include <QStringView>

#include <optional>

namespace quillmoor {

struct URLComponents {
    std::optional<QString> scheme;
    std::optional<QString> user;      // present when the authority has a userinfo part, even ""
    std::optional<QString> password;  // present when the userinfo holds ":"
    std::optional<QString> host;      // present with an authority ("//"), even when empty
    std::optional<QString> port;      // present when ":" follows the host, even with no digits
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;

    static std::optional<URLComponents> parse(QStringView text);
    // The reference written back: scheme ":" "//" authority path "?" query "#" fragment.
    QString string() const;
};

}  // namespace quillmoor
