/*
 * Makes the banner's decisions as functions of their arguments alone, without touching windows,
 * the bus or the offer. They settle whether an update goes to the bar or the standard windows,
 * which actions it offers, when the launcher badge may be changed and which window holds the bar.
 * The longest part turns release notes from a feed into plain lines, in a fixed order of passes
 * where each relies on the ones before it.
 */
#include "UpdateBannerKit/UpdateBannerLogic.hpp"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace corvane::UpdateBannerLogic {

UpdateBannerRoute route(bool userInitiated, bool critical, bool informationOnly, bool bannerEnabled,
                        bool hasWindow) {
    // Any single condition is enough for the standard windows; the bar gets only what passes all
    // five.
    if (userInitiated || critical || informationOnly || !bannerEnabled || !hasWindow)
        return UpdateBannerRoute::standard;
    return UpdateBannerRoute::banner;
}

// The list order is fixed: with notes, an update not yet downloaded gives whatsNew, skip, later,
// install; at the installing stage without notes only later and install remain.
QList<UpdateBannerAction> actions(UpdateBannerStage stage, bool hasNotes) {
    QList<UpdateBannerAction> result;
    if (hasNotes)
        result << UpdateBannerAction::whatsNew;
    if (stage != UpdateBannerStage::installing)
        result << UpdateBannerAction::skip;
    result << UpdateBannerAction::later << UpdateBannerAction::install;
    return result;
}

std::optional<QString> badgeToSet(const std::optional<QString>& current, const QString& ours) {
    if (!current || current->isEmpty() || *current == ours)
        return ours;
    return std::nullopt;  // someone else's badge stays
}

bool mayClearBadge(const std::optional<QString>& current, const QString& ours, bool weSetIt) {
    // The flag alone is not enough, since the badge may have been replaced after we set it.
    return current && weSetIt && *current == ours;
}

namespace {

const QRegularExpression& pattern(const char* source) {
    // Callers pass literals; each gets its own compiled copy, built once.
    thread_local QHash<const char*, QRegularExpression> cache;
    auto it = cache.find(source);
    if (it == cache.end()) {
        QRegularExpression re(QString::fromUtf8(source));
        if (!re.isValid())
            qFatal("UpdateBannerLogic.cpp: bad pattern %s: %s", source, qPrintable(re.errorString()));
        it = cache.insert(source, re);
    }
    return *it;
}

// Space separators and the tab: what a line is trimmed of (never line breaks or returns).
bool isLineBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimLine(const QString& line) {
    qsizetype begin = 0, end = line.size();
    while (begin < end && isLineBlank(line.at(begin)))
        ++begin;
    while (end > begin && isLineBlank(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

// Controls other than tab and line feed, and the bidirectional embedding, override and isolate
// marks: a feed could otherwise make the notes read differently from what they say.
bool isDroppedControl(char16_t c) {
    if (c == u'\t' || c == u'\n')
        return false;
    // Carriage returns fall in this range, so CRLF line ends are reduced to plain line feeds.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::optional<char32_t> parseScalar(QStringView digits, int radix) {
    std::uint64_t value = 0;
    for (QChar ch : digits) {
        const char16_t c = ch.unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        // The caller's pattern accepts hex digits in either form, so "&#1F;" arrives with radix 10
        // and is refused here.
        if (digit >= radix)
            return std::nullopt;
        value = value * radix + digit;
        // Stopping at 32 bits keeps a very long run of digits from overflowing the 64-bit value.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    // Surrogates and values beyond the last Unicode code point are not characters on their own.
    if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return static_cast<char32_t>(value);
}

}  // namespace

QString decodeEntities(const QString& text) {
    static const std::pair<const char16_t*, const char16_t*> named[] = {
        {u"&quot;", u"\""}, {u"&apos;", u"'"}, {u"&#39;", u"'"}, {u"&lt;", u"<"}, {u"&gt;", u">"},
        {u"&nbsp;", u" "}, {u"&ndash;", u"\u2013"}, {u"&mdash;", u"\u2014"}, {u"&hellip;", u"\u2026"},
        {u"&rsquo;", u"\u2019"}, {u"&lsquo;", u"\u2018"}, {u"&rdquo;", u"\u201D"}, {u"&ldquo;", u"\u201C"},
    };
    QString s = text;
    for (const auto& [reference, character] : named)
        s.replace(QString::fromUtf16(reference), QString::fromUtf16(character), Qt::CaseSensitive);

    QString rebuilt;
    rebuilt.reserve(s.size());
    // Index of the first character not yet copied; the text between two matches is taken over from
    // here.
    qsizetype copied = 0;
    auto it = pattern("&#(x?)([0-9A-Fa-f]+);").globalMatch(s);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        rebuilt += QStringView(s).mid(copied, m.capturedStart() - copied);
        // "&#x41;" is read in base 16 and "&#65;" in base 10, and both give "A". A reference that
        // can't be parsed is copied unchanged.
        const int radix = m.capturedView(1) == u"x" ? 16 : 10;
        if (const auto scalar = parseScalar(m.capturedView(2), radix))
            rebuilt += QString::fromUcs4(&*scalar, 1);
        else
            rebuilt += m.capturedView(0);
        copied = m.capturedEnd();
    }
    rebuilt += QStringView(s).mid(copied);
    // Must come last: "&amp;lt;" then ends as the text "&lt;", whereas decoding the ampersand
    // first would turn it into "<".
    rebuilt.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return rebuilt;
}

QString notesText(const std::optional<QString>& description, const std::optional<QString>& format) {
    if (!description || description->isEmpty())
        return {};
    // A missing format is treated as HTML, and the comparison ignores case.
    if (format && format->toLower() != u"html")
        return description->trimmed();

    QString s = *description;
    // Goes before the tag passes: in "<![CDATA[Fixed <b>" the general tag pattern would match from
    // the first bracket to the ">" and swallow "Fixed".
    s.replace(pattern("(?i)<!\\[CDATA\\[|\\]\\]>"), QString());
    // Removes the contents along with the tags; the general pass below would leave the script or
    // style text in the notes.
    s.replace(pattern("(?is)<(script|style)[^>]*>.*?</\\1>"), QString());
    // \b keeps <link> and <listing> from passing for list items.
    s.replace(pattern("(?i)<li\\b[^>]*>"), QStringLiteral("\n\u2022 "));
    s.replace(pattern("(?i)<br\\s*/?>"), QStringLiteral("\n"));
    s.replace(pattern("(?i)</(p|li|ul|ol|h[1-6]|div)>"), QStringLiteral("\n"));
    s.replace(pattern("(?i)<(p|h[1-6]|div)[^>]*>"), QStringLiteral("\n"));
    // Runs after the block tags have become line breaks. "<ul><li>One</li><li>Two</li></ul>" ends
    // up as two bullet lines, since the empty lines are dropped below.
    s.replace(pattern("<[^>]+>"), QString());
    // Decoding after the tags are gone keeps "&lt;b&gt;" as visible text, and filtering controls
    // after decoding also catches those written as numeric references.
    s = decodeEntities(s);
    s.removeIf([](QChar c) { return isDroppedControl(c.unicode()); });

    QStringList kept;
    for (const QString& line : s.split(u'\n')) {
        QString squeezed = line;
        squeezed.replace(pattern("[ \\t\\x{00A0}]+"), QStringLiteral(" "));
        squeezed = trimLine(squeezed);
        if (!squeezed.isEmpty())
            kept << squeezed;
    }
    return kept.join(u'\n');
}

std::optional<QUrl> safeNotesLink(const std::optional<QUrl>& link) {
    if (!link || !link->isValid() || link->scheme() != u"https" || link->host().isEmpty())
        return std::nullopt;
    if (!link->userName().isEmpty() || !link->password().isEmpty())
        return std::nullopt;
    // Measured in encoded form, where a space counts as the three characters "%20"; exactly 2000
    // still passes.
    if (link->toEncoded().size() > 2000)
        return std::nullopt;
    return link;
}

bool isEligible(const UpdateWindowCandidate& c) {
    // Written so that a width or height that is not a number fails.
    const bool bigEnough = c.width >= minWindowWidth && c.height >= minWindowHeight;
    return c.isVisible && !c.isMiniaturized && (c.isMain || c.canBecomeMain) && c.isNormalLevel &&
           !c.isSheet && !c.isPanel && !c.isUpdaterWindow && bigEnough;
}

// An eligible active window wins at once, then the main window, then the first eligible one in
// list order. With a plain window A, main window B and an active sheet C, C is not eligible and B
// is picked.
std::optional<std::int64_t> pickWindow(const QList<UpdateWindowCandidate>& candidates) {
    const UpdateWindowCandidate* first = nullptr;
    const UpdateWindowCandidate* main = nullptr;
    for (const UpdateWindowCandidate& c : candidates) {
        if (!isEligible(c))
            continue;
        if (c.isKey)
            return c.id;
        if (!main && c.isMain)
            main = &c;
        if (!first)
            first = &c;
    }
    if (main)
        return main->id;
    if (first)
        return first->id;
    return std::nullopt;
}

UpdateBannerPlacement placement(bool hasTitleBar) {
    return hasTitleBar ? UpdateBannerPlacement::titlebarAccessory : UpdateBannerPlacement::overlay;
}

QPoint centredOrigin(const QRectF& target, const QSizeF& window) {
    // A 300 by 200 window over an 800 by 600 target at 0, 0 goes to 250, 200. A window larger than
    // its target gets an origin above or left of it.
    const double x = std::round(target.center().x() - window.width() / 2);
    const double y = std::round(target.center().y() - window.height() / 2);
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

}  // namespace corvane::UpdateBannerLogic
