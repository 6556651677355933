#pragma once
// The more-apps feed: its value types, the one strict decoder and the field-by-field validator
// that every copy of the feed passes before an entry is shown.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

struct MoreAppsEntry {
    // Per-language replacements; an absent member leaves the entry's own text.
    struct Localized {
        std::optional<QString> name;
        std::optional<QString> detail;
        bool operator==(const Localized&) const = default;
    };

    QString id;
    QString name;
    QString detail;
    QString symbol;
    QString tint;
    QString url;
    std::optional<QString> bundleId;
    std::optional<std::map<QString, Localized>> localized;

    bool operator==(const MoreAppsEntry&) const = default;

    // Whether the link's host is the store's web host, or the maker's site (or its "www." form).
    bool isAppStore() const;
    bool isMakerSite() const;
    // The text for that exact language key, else the entry's own; "es-MX" does not find "es".
    QString localizedName(const QString& language) const;
    QString localizedDetail(const QString& language) const;
    // The address a row opens: maker-site links carry the campaign query when the source is a
    // slug; nothing when the link does not parse.
    std::optional<QUrl> link(const QString& utmSource) const;
};

struct MoreAppsFeed {
    std::int64_t schema = 1;
    std::vector<MoreAppsEntry> apps;
    bool operator==(const MoreAppsFeed&) const = default;
};

// Why a feed was refused. It only serves diagnosis: callers pass over a failed source.
class MoreAppsError : public std::exception {
public:
    enum class Kind { schema, count, invalid, tooLarge, notJSON };

    static MoreAppsError schema(std::int64_t found) { return {Kind::schema, found, {}}; }
    static MoreAppsError count(std::int64_t found) { return {Kind::count, found, {}}; }
    static MoreAppsError invalid(QString text) { return {Kind::invalid, 0, std::move(text)}; }
    static MoreAppsError tooLarge() { return {Kind::tooLarge, 0, {}}; }
    static MoreAppsError notJSON() { return {Kind::notJSON, 0, {}}; }

    Kind kind() const { return kind_; }
    std::int64_t number() const { return number_; }  // the schema or count found
    const QString& text() const { return text_; }     // the field and entry of `invalid`
    bool operator==(const MoreAppsError& other) const {
        return kind_ == other.kind_ && number_ == other.number_ && text_ == other.text_;
    }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    MoreAppsError(Kind kind, std::int64_t number, QString text);
    Kind kind_;
    std::int64_t number_;
    QString text_;
    std::string what_;
};

namespace MoreAppsValidator {

inline constexpr std::int64_t schema = 1;
inline constexpr int maxApps = 60;      // the first-generation feed
inline constexpr int maxAppsV2 = 200;   // the second-generation feed, the cache and the bundled copy
inline constexpr qsizetype maxBytes = 262144;
const std::vector<QString>& tints();  // the 13 names, in the order of the colour wheel

// Bytes to a checked feed, or a thrown MoreAppsError; the only way the library reads a feed.
MoreAppsFeed decode(const QByteArray& body, int maxApps);
// Throws the first rule the feed breaks.
void validate(const MoreAppsFeed& feed, int maxApps);

bool isAllowedLink(const QString& link);
bool isValidText(const QString& text, int maxLength);
bool isSlug(const QString& text);

// True when at least one scalar falls outside the class.
bool hasForbiddenScalar(const QString& text);   // Cc, Cf, Zl, Zp, Cs, Co, Cn
bool hasSpaceOrControl(const QString& text);    // below U+0020 or White_Space
bool hasNonBundleIDCharacter(const QString& text);
bool hasNonSlugCharacter(const QString& text, char16_t extra);
bool hasNonLowercaseLetter(const QString& text);

}  // namespace MoreAppsValidator

// The feed's JSON form, leaving out absent optional members.
std::string encodeMoreAppsFeed(const MoreAppsFeed& feed);

}  // namespace quillmoor
