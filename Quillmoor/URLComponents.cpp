/*
 * Splits a URI reference into its components and joins them again. The parser cuts the fragment
 * and query off the end, then takes the scheme and authority off the front, and what remains is
 * the path. Each piece is checked against its own character set before it is stored, and the first
 * bad piece makes the whole parse fail. Nothing is decoded or normalised, and absent parts stay
 * distinct from empty ones, so joining a parsed value gives back the same text.
 */
#include "Quillmoor/URLComponents.hpp"

namespace quillmoor {
namespace {

bool isAlpha(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isHex(QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool isUnreserved(QChar c) {
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}
bool isSubDelim(QChar c) {
    switch (c.unicode()) {
    case u'!': case u'$': case u'&': case u'\'': case u'(': case u')':
    case u'*': case u'+': case u',': case u';': case u'=':
        return true;
    default:
        return false;
    }
}

// Every unit is `allowed` or starts a well-formed percent escape.
template <typename Allowed>
bool allOf(QStringView s, Allowed allowed) {
    // Letters outside ASCII fail here, since the character sets passed in are ASCII only. An
    // escape needs two more units: "%41" passes, while "%4" fails the length test before an index
    // can run past the end.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'%') {
            if (i + 2 >= s.size()) return false;
            if (!isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        } else if (!allowed(s[i])) {
            return false;
        }
    }
    return true;
}

bool isPChar(QChar c) { return isUnreserved(c) || isSubDelim(c) || c == u':' || c == u'@'; }

bool isScheme(QStringView s) {
    if (s.isEmpty() || !isAlpha(s[0])) return false;
    for (QChar c : s)
        if (!isAlpha(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.') return false;
    return true;
}

bool isIPv4(QStringView s) {
    int parts = 0;
    qsizetype i = 0;
    while (true) {
        qsizetype start = i;
        int value = 0;
        while (i < s.size() && isDigit(s[i]) && i - start < 3) value = value * 10 + (s[i++].unicode() - u'0');
        qsizetype len = i - start;
        if (len == 0 || value > 255 || (len > 1 && s[start] == u'0')) return false;
        ++parts;
        if (i == s.size()) break;
        if (s[i] != u'.' || parts == 4) return false;
        ++i;
    }
    return parts == 4;
}

bool isIPv6(QStringView s) {
    // Groups of 1-4 hex digits split by ":", one "::" at most, an IPv4 tail allowed.
    int groups = 0;
    // Set once "::" has been seen; a second one would leave the number of omitted groups
    // ambiguous.
    bool elided = false;
    qsizetype i = 0;
    if (s.startsWith(u"::")) {
        elided = true;
        i = 2;
        if (i == s.size()) return true;
    } else if (s.startsWith(u':')) {
        return false;
    }
    while (i < s.size()) {
        // Up to five digits are read, one more than allowed, so that the length test below can
        // reject "12345".
        qsizetype start = i;
        while (i < s.size() && isHex(s[i]) && i - start < 5) ++i;
        // The digits just read were the first part of an IPv4 tail, so the check restarts at
        // `start` and must use up the rest. The tail fills 32 bits, hence two groups.
        if (i < s.size() && s[i] == u'.') {
            if (!isIPv4(s.mid(start))) return false;
            groups += 2;
            i = s.size();
            break;
        }
        if (i == start || i - start > 4) return false;
        ++groups;
        if (i == s.size()) break;
        if (s[i] != u':') return false;
        ++i;
        if (i < s.size() && s[i] == u':') {
            if (elided) return false;
            elided = true;
            ++i;
            if (i == s.size()) break;
        } else if (i == s.size()) {
            // A single ":" at the end has no group after it; only "::" may end the address.
            return false;
        }
    }
    // "::" must stand for at least one group, so "1::8" passes with two groups written, while
    // eight groups plus "::" fail.
    return elided ? groups < 8 : groups == 8;
}

bool isIPLiteral(QStringView inner) {
    if (inner.startsWith(u'v') || inner.startsWith(u'V')) {
        qsizetype dot = inner.indexOf(u'.');
        // At least one hex digit must stand between "v" and the dot, and at least one character
        // after it, as in "v1.a".
        if (dot < 2 || dot + 1 >= inner.size()) return false;
        for (QChar c : inner.mid(1, dot - 1))
            if (!isHex(c)) return false;
        for (QChar c : inner.mid(dot + 1))
            if (!isUnreserved(c) && !isSubDelim(c) && c != u':') return false;
        return true;
    }
    return isIPv6(inner);
}

}  // namespace

std::optional<URLComponents> URLComponents::parse(QStringView text) {
    URLComponents parts;
    QStringView rest = text;

    // The fragment goes first because it may hold "?", which must not be taken for the start of a
    // query.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        QStringView fragment = rest.mid(hash + 1);
        if (!allOf(fragment, [](QChar c) { return isPChar(c) || c == u'/' || c == u'?'; })) return std::nullopt;
        parts.fragment = fragment.toString();
        rest = rest.left(hash);
    }
    // The first "?" splits, so later ones belong to the query: "a?b?c" has the query "b?c".
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        QStringView query = rest.mid(question + 1);
        if (!allOf(query, [](QChar c) { return isPChar(c) || c == u'/' || c == u'?'; })) return std::nullopt;
        parts.query = query.toString();
        rest = rest.left(question);
    }

    // A scheme is the run before the first ":" when no "/" comes before it.
    const qsizetype colon = rest.indexOf(u':');
    const qsizetype slash = rest.indexOf(u'/');
    // In "a/b:c" the slash comes first, so the colon is part of the path.
    if (colon >= 0 && (slash < 0 || colon < slash)) {
        QStringView scheme = rest.left(colon);
        // A relative path may not have ":" in its first segment, so this must be a scheme.
        if (!isScheme(scheme)) return std::nullopt;
        parts.scheme = scheme.toString();
        rest = rest.mid(colon + 1);
    }

    if (rest.startsWith(u"//")) {
        rest = rest.mid(2);
        // Query and fragment are already gone, so only "/" can end the authority.
        qsizetype end = rest.indexOf(u'/');
        if (end < 0) end = rest.size();
        QStringView authority = rest.left(end);
        rest = rest.mid(end);

        // Split at the first "@". In "a@b@c" the host would be "b@c", which the host check
        // rejects.
        const qsizetype at = authority.indexOf(u'@');
        if (at >= 0) {
            QStringView userinfo = authority.left(at);
            if (!allOf(userinfo, [](QChar c) { return isUnreserved(c) || isSubDelim(c) || c == u':'; }))
                return std::nullopt;
            // Only the first ":" separates: "u:p:q" gives user "u" and password "p:q".
            const qsizetype split = userinfo.indexOf(u':');
            if (split >= 0) {
                parts.user = userinfo.left(split).toString();
                parts.password = userinfo.mid(split + 1).toString();
            } else {
                parts.user = userinfo.toString();
            }
            authority = authority.mid(at + 1);
        }

        QStringView host;
        QStringView afterHost;
        // Brackets are handled before any search for a port, because an IPv6 address has colons of
        // its own. They stay in the stored host.
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0 || !isIPLiteral(authority.mid(1, close - 1))) return std::nullopt;
            host = authority.left(close + 1);
            afterHost = authority.mid(close + 1);
        } else {
            const qsizetype portColon = authority.indexOf(u':');
            host = portColon >= 0 ? authority.left(portColon) : authority;
            afterHost = portColon >= 0 ? authority.mid(portColon) : QStringView();
            if (!allOf(host, [](QChar c) { return isUnreserved(c) || isSubDelim(c); })) return std::nullopt;
        }
        if (!afterHost.isEmpty()) {
            // Reached by text such as "[::1]x", where something other than a port follows the
            // bracket.
            if (afterHost[0] != u':') return std::nullopt;
            QStringView port = afterHost.mid(1);
            for (QChar c : port)
                if (!isDigit(c)) return std::nullopt;
            // Kept as text: "h:" gives an empty port and "h:080" keeps its zero.
            parts.port = port.toString();
        }
        parts.host = host.toString();
    }

    if (!allOf(rest, [](QChar c) { return isPChar(c) || c == u'/'; })) return std::nullopt;
    // Without an authority a path may not begin with "//", which would read as one.
    if (!parts.host && rest.startsWith(u"//")) return std::nullopt;
    parts.path = rest.toString();
    return parts;
}

// User, password and port are written only along with a host, and a password only along with a
// user. An empty query or fragment still gets its "?" or "#".
QString URLComponents::string() const {
    QString out;
    if (scheme) out += *scheme + u':';
    if (host) {
        out += u"//";
        if (user) {
            out += *user;
            if (password) out += u':' + *password;
            out += u'@';
        }
        out += *host;
        if (port) out += u':' + *port;
    }
    out += path;
    if (query) out += u'?' + *query;
    if (fragment) out += u'#' + *fragment;
    return out;
}

}  // namespace quillmoor
