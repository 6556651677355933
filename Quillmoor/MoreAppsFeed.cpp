/*
 * Turns the bytes of a feed into checked entries, and checked entries into links, display texts
 * and JSON. Decoding has two stages: the JSON is first matched against the expected types, with a
 * private exception marking a mismatch, and validate then applies the content rules and throws at
 * the first broken one. Callers see both kinds of failure as a MoreAppsError. The link rule and
 * the store and maker-site tests read the same configured hosts and compare them with a
 * lower-cased host. The entry methods do not validate, so they also cope with a url that fails to
 * parse.
 */
#include "Quillmoor/MoreAppsFeed.hpp"

#include "Quillmoor/MoreAppsSites.hpp"
#include "Quillmoor/URLComponents.hpp"
#include "TavrelKit/text/Text.hpp"
#include "TavrelKit/text/TextCategory.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>

namespace quillmoor {
namespace {

using nlohmann::json;

// Borrows the string's own UTF-16 storage, so the result must not outlive `s` or a change to it.
std::u16string_view view(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

// Applies `outside` to every scalar; true at the first one it accepts.
template <typename Outside>
bool anyScalar(const QString& text, Outside outside) {
    const std::u16string_view s = view(text);
    std::size_t i = 0;
    while (i < s.size()) {
        // codePointAt stores the index of the following scalar here. The step is not fixed at one,
        // because a character beyond U+FFFF takes two UTF-16 units and must be tested once, as a
        // whole.
        std::size_t next = 0;
        const char32_t c = tavrel::text::codePointAt(s, i, &next);
        if (outside(c)) return true;
        i = next;
    }
    // An empty text ends up here too, which is why the slug, symbol and bundleId rules test for
    // emptiness separately.
    return false;
}

// Length limits count user-perceived characters. The UTF-16 length bounds the count from above,
// so the cluster walk only runs on texts that might be too long.
bool longerThan(const QString& text, std::size_t limit) {
    // With a limit of 40, a text of 40 units is settled here; one of 45 units that form 38
    // characters needs the walk below and still fits.
    if (static_cast<std::size_t>(text.size()) <= limit) return false;
    return tavrel::text::graphemeCount(view(text)) > limit;
}

bool isLowerASCII(char32_t c) { return c >= U'a' && c <= U'z'; }
bool isDigitASCII(char32_t c) { return c >= U'0' && c <= U'9'; }

// ---- Decoding: any failure to match the feed's types is notJSON ----

struct Mismatch {};

// A missing key, a null and a value of another type are all mismatches. An empty string passes
// here and is left to validate.
QString requiredString(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) throw Mismatch{};
    return QString::fromStdString(it->get_ref<const std::string&>());
}

// Absent and null mean the same, but a value of another type still refuses the feed instead of
// being dropped.
std::optional<QString> optionalString(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw Mismatch{};
    return QString::fromStdString(it->get_ref<const std::string&>());
}

// Checks types only and looks up just the keys it knows, so extra keys in an entry are ignored.
MoreAppsEntry decodeEntry(const json& value) {
    if (!value.is_object()) throw Mismatch{};
    MoreAppsEntry entry;
    entry.id = requiredString(value, "id");
    entry.name = requiredString(value, "name");
    entry.detail = requiredString(value, "detail");
    entry.symbol = requiredString(value, "symbol");
    entry.tint = requiredString(value, "tint");
    entry.url = requiredString(value, "url");
    entry.bundleId = optionalString(value, "bundleId");
    const auto localized = value.find("localized");
    if (localized != value.end() && !localized->is_null()) {
        if (!localized->is_object()) throw Mismatch{};
        // An empty `localized` object becomes an empty map, not an absent one; the two compare as
        // different entries.
        std::map<QString, MoreAppsEntry::Localized> languages;
        for (const auto& [language, texts] : localized->items()) {
            if (!texts.is_object()) throw Mismatch{};
            languages[QString::fromStdString(language)] = {optionalString(texts, "name"),
                                                           optionalString(texts, "detail")};
        }
        entry.localized = std::move(languages);
    }
    return entry;
}

// A single malformed entry refuses the whole feed, because the exception leaves the loop below.
MoreAppsFeed decodeFeed(const json& root) {
    if (!root.is_object()) throw Mismatch{};
    const auto schema = root.find("schema");
    // An integer in the text: 1.0 and 1e0 are numbers of another type.
    if (schema == root.end() || !schema->is_number_integer()) throw Mismatch{};
    // The parser keeps non-negative integers as unsigned 64-bit values, so 9223372036854775808
    // passes the integer test but does not fit the signed read below. Negative numbers skip this
    // test and are refused later by the schema comparison.
    if (schema->is_number_unsigned() &&
        schema->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw Mismatch{};
    const auto apps = root.find("apps");
    if (apps == root.end() || !apps->is_array()) throw Mismatch{};
    MoreAppsFeed feed;
    feed.schema = schema->get<std::int64_t>();
    feed.apps.reserve(apps->size());
    for (const json& value : *apps) feed.apps.push_back(decodeEntry(value));
    return feed;
}

// The failure text becomes the error's text(). Callers build it before the call, even when the
// rule holds.
void check(bool ok, const QString& failure) {
    if (!ok) throw MoreAppsError::invalid(failure);
}

// Expects a host already in lower case, since the comparisons are case-sensitive. For the same
// reason the configured hosts can only match when they are in lower case themselves.
bool isAllowedHost(const QString& host) {
    const MoreAppsSites& sites = MoreAppsSites::configured();
    if (host == sites.makerHost || host == QStringLiteral("www.") + sites.makerHost || host == sites.appStoreHost ||
        host == sites.storefrontHost)
        return true;
    // The leading dot ties the match to a whole label: with a storefront of shop.example,
    // de.shop.example passes and myshop.example does not. The size test below refuses the bare
    // suffix with nothing before its dot.
    const QString suffix = u'.' + sites.storefrontHost;
    return host.size() > suffix.size() && host.endsWith(suffix);
}

// A link that does not parse and one without a host give the same empty answer, which makes both
// host tests on an entry false.
std::optional<QString> lowerHost(const QString& link) {
    const auto parts = URLComponents::parse(link);
    if (!parts || !parts->host) return std::nullopt;
    return parts->host->toLower();
}

}  // namespace

// The message is built here so that what() can be noexcept and return a pointer that lives as long
// as the error.
MoreAppsError::MoreAppsError(Kind kind, std::int64_t number, QString text)
    : kind_(kind), number_(number), text_(std::move(text)) {
    switch (kind_) {
    case Kind::schema: what_ = "schema " + std::to_string(number_); break;
    case Kind::count: what_ = "count " + std::to_string(number_); break;
    // Reads the member, because the parameter was moved into it above.
    case Kind::invalid: what_ = "invalid: " + text_.toStdString(); break;
    case Kind::tooLarge: what_ = "too large"; break;
    case Kind::notJSON: what_ = "not JSON"; break;
    }
}

namespace MoreAppsValidator {

// Built on the first call and shared afterwards. validate compares the names exactly, so "Red" is
// not a tint.
const std::vector<QString>& tints() {
    static const std::vector<QString> names{QStringLiteral("red"),  QStringLiteral("orange"), QStringLiteral("yellow"), QStringLiteral("green"), QStringLiteral("mint"),
                                            QStringLiteral("teal"), QStringLiteral("cyan"),   QStringLiteral("blue"),   QStringLiteral("indigo"), QStringLiteral("purple"),
                                            QStringLiteral("pink"), QStringLiteral("brown"),  QStringLiteral("gray")};
    return names;
}

MoreAppsFeed decode(const QByteArray& body, int maxApps) {
    // Tested before parsing, so that an oversized body costs no parse; exactly 262144 bytes still
    // passes.
    if (body.size() > maxBytes) throw MoreAppsError::tooLarge();
    // With exceptions off, a syntax error gives a discarded value, which the next line has to test
    // before the value is used.
    const json root = json::parse(body.cbegin(), body.cend(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) throw MoreAppsError::notJSON();
    MoreAppsFeed feed;
    // Mismatch is internal to this file and must not escape, as callers are promised a
    // MoreAppsError.
    try {
        feed = decodeFeed(root);
    } catch (const Mismatch&) {
        throw MoreAppsError::notJSON();
    } catch (const json::exception&) {
        throw MoreAppsError::notJSON();
    }
    validate(feed, maxApps);
    return feed;
}

// The order decides which error is reported: schema, then count, then the entries in feed order,
// each field by field.
void validate(const MoreAppsFeed& feed, int maxApps) {
    if (feed.schema != schema) throw MoreAppsError::schema(feed.schema);
    // A limit below 1 is raised to 1, so maxApps 0 still admits a feed with one app. An empty feed
    // is refused whatever the limit.
    const std::int64_t limit = maxApps < 1 ? 1 : maxApps;
    const auto count = static_cast<std::int64_t>(feed.apps.size());
    if (count < 1 || count > limit) throw MoreAppsError::count(count);

    std::set<QString> seen;
    for (const MoreAppsEntry& app : feed.apps) {
        const QString& id = app.id;
        // Comes first because the later messages quote the id; past this point it is at most 60
        // ASCII characters.
        if (!isSlug(id)) {
            // The first 60 characters, counted as the length rule counts them.
            const auto bounds = tavrel::text::graphemeBoundaries(view(id));
            // Counting the start of the text as a boundary, 60 characters have 61 of them, and
            // bounds[60] is where the 60th character ends. Only longer texts are cut.
            const std::size_t cut = bounds.size() > 61 ? bounds[60] : static_cast<std::size_t>(id.size());
            throw MoreAppsError::invalid(QStringLiteral("id ") + id.left(static_cast<qsizetype>(cut)));
        }
        // insert stores a new id and reports false for one already there, so a single call does
        // both the test and the bookkeeping.
        check(seen.insert(id).second, QStringLiteral("duplicate id ") + id);
        if (app.bundleId) {
            const QString& bundle = *app.bundleId;
            check(!bundle.isEmpty() && !longerThan(bundle, 100) && !hasNonBundleIDCharacter(bundle),
                  QStringLiteral("bundleId of ") + id);
        }
        check(isValidText(app.name, 40), QStringLiteral("name of ") + id);
        check(isValidText(app.detail, 120), QStringLiteral("detail of ") + id);
        // Unlike a slug, a symbol may begin with its extra character. Only the spelling is
        // checked: the row falls back to another symbol when the name is unknown.
        check(!app.symbol.isEmpty() && !longerThan(app.symbol, 60) && !hasNonSlugCharacter(app.symbol, u'.'),
              QStringLiteral("symbol of ") + id);
        const auto& names = tints();
        check(std::find(names.begin(), names.end(), app.tint) != names.end(), QStringLiteral("tint of ") + id);
        check(isAllowedLink(app.url), QStringLiteral("url of ") + id);
        // Replacements obey the same limits, 40 and 120, as the texts they are shown instead of. A
        // language with neither text is valid.
        if (app.localized) {
            for (const auto& [language, texts] : *app.localized) {
                // Only a-z passes, and each of those is a character of its own.
                check(language.size() == 2 && !hasNonLowercaseLetter(language), QStringLiteral("language of ") + id);
                if (texts.name) check(isValidText(*texts.name, 40), language + QStringLiteral(" name of ") + id);
                if (texts.detail) check(isValidText(*texts.detail, 120), language + QStringLiteral(" detail of ") + id);
            }
        }
    }
}

bool isAllowedLink(const QString& link) {
    if (longerThan(link, 200)) return false;
    // Tested on the raw text, so a bare trailing "?" is refused however the parser reports an
    // empty query. MoreAppsEntry::link relies on this when it sets the query itself.
    if (link.contains(u'?') || link.contains(u'#')) return false;
    if (hasSpaceOrControl(link)) return false;
    const auto parts = URLComponents::parse(link);
    if (!parts) return false;
    if (parts->scheme != QLatin1String("https")) return false;
    if (!parts->host) return false;
    // What remains is a host and a path.
    if (parts->user || parts->password || parts->port || parts->query || parts->fragment) return false;
    return isAllowedHost(parts->host->toLower());
}

bool isValidText(const QString& text, int maxLength) {
    // The sign is tested before the cast: -1 would turn into a huge unsigned limit that no text
    // exceeds.
    if (maxLength < 0 || longerThan(text, static_cast<std::size_t>(maxLength))) return false;
    if (tavrel::text::isSpacesAndTabsOnly(view(text))) return false;
    return !hasForbiddenScalar(text);
}

bool isSlug(const QString& text) {
    // The emptiness test must stay first, as front() needs a character. Only a leading hyphen is
    // refused; "a--b-" is a slug.
    if (text.isEmpty() || text.front() == u'-') return false;
    if (hasNonSlugCharacter(text, u'-')) return false;
    return !longerThan(text, 60);
}

bool hasForbiddenScalar(const QString& text) {
    return anyScalar(text, [](char32_t c) { return tavrel::text::isControlFormatOrUnassigned(c); });
}

bool hasSpaceOrControl(const QString& text) {
    // The first comparison catches controls that are not white space, such as U+0001.
    return anyScalar(text, [](char32_t c) { return c < 0x20 || tavrel::text::isWhitespaceScalar(c); });
}

// Accepts capitals, unlike the slug rule, but no underscore.
bool hasNonBundleIDCharacter(const QString& text) {
    return anyScalar(text, [](char32_t c) {
        return !(isLowerASCII(c) || (c >= U'A' && c <= U'Z') || isDigitASCII(c) || c == U'.' || c == U'-');
    });
}

bool hasNonSlugCharacter(const QString& text, char16_t extra) {
    return anyScalar(text, [extra](char32_t c) { return !(isLowerASCII(c) || isDigitASCII(c) || c == extra); });
}

bool hasNonLowercaseLetter(const QString& text) {
    return anyScalar(text, [](char32_t c) { return !isLowerASCII(c); });
}

}  // namespace MoreAppsValidator

bool MoreAppsEntry::isAppStore() const {
    const auto host = lowerHost(url);
    // Only this exact host counts. A link to another storefront host may be allowed by the
    // validator and still answer false here.
    return host && *host == MoreAppsSites::configured().appStoreHost;
}

bool MoreAppsEntry::isMakerSite() const {
    const auto host = lowerHost(url);
    const QString& maker = MoreAppsSites::configured().makerHost;
    return host && (*host == maker || *host == QStringLiteral("www.") + maker);
}

// Name and detail fall back separately, so a language that gives only a name is shown with the
// entry's own detail.
QString MoreAppsEntry::localizedName(const QString& language) const {
    if (localized) {
        const auto it = localized->find(language);
        if (it != localized->end() && it->second.name) return *it->second.name;
    }
    return name;
}

QString MoreAppsEntry::localizedDetail(const QString& language) const {
    if (localized) {
        const auto it = localized->find(language);
        if (it != localized->end() && it->second.detail) return *it->second.detail;
    }
    return detail;
}

std::optional<QUrl> MoreAppsEntry::link(const QString& utmSource) const {
    auto parts = URLComponents::parse(url);
    if (!parts) return std::nullopt;
    // The source goes into the query unescaped, which works because a slug holds only a-z, 0-9 and
    // hyphens. With any other source the link opens without a campaign query.
    if (isMakerSite() && MoreAppsValidator::isSlug(utmSource))
        parts->query = QStringLiteral("utm_source=") + utmSource + QStringLiteral("&utm_medium=linux-app&utm_campaign=more-apps");
    // The text is already percent-encoded; strict mode makes QUrl reject a malformed address
    // instead of repairing it.
    const QUrl address = QUrl::fromEncoded(parts->string().toLatin1(), QUrl::StrictMode);
    if (!address.isValid() || address.isEmpty()) return std::nullopt;
    return address;
}

// Does not validate. Keys come out in alphabetical order, since the library's default object type
// is a sorted map.
std::string encodeMoreAppsFeed(const MoreAppsFeed& feed) {
    json apps = json::array();
    for (const MoreAppsEntry& app : feed.apps) {
        // A braced list of pairs that each begin with a string becomes a JSON object, not an
        // array.
        json entry = {{"id", app.id.toStdString()},         {"name", app.name.toStdString()},
                      {"detail", app.detail.toStdString()}, {"symbol", app.symbol.toStdString()},
                      {"tint", app.tint.toStdString()},     {"url", app.url.toStdString()}};
        if (app.bundleId) entry["bundleId"] = app.bundleId->toStdString();
        if (app.localized) {
            // Written even when the map is empty, so that decoding gives back an empty map and not
            // an absent one.
            json languages = json::object();
            for (const auto& [language, texts] : *app.localized) {
                json value = json::object();
                if (texts.name) value["name"] = texts.name->toStdString();
                if (texts.detail) value["detail"] = texts.detail->toStdString();
                languages[language.toStdString()] = std::move(value);
            }
            entry["localized"] = std::move(languages);
        }
        apps.push_back(std::move(entry));
    }
    return json{{"schema", feed.schema}, {"apps", std::move(apps)}}.dump();
}

}  // namespace quillmoor
