/*
 * Shows the more-apps list as a column of self-painted link rows and passes the address of an
 * activated row to an opener function. The frame around the rows is built once; the rows are
 * thrown away and made anew when the list object reports changed apps. Each row keeps its own copy
 * of texts, symbol and link, so a new entry or language reaches the screen only through a rebuild.
 * Showing the view asks the list to refresh, and a new feed comes back through the same signal.
 * Measuring and painting a row must use the same fonts and text width.
 */
#include "Quillmoor/MoreAppsListView.hpp"

#include "Quillmoor/MoreAppsSites.hpp"
#include "Quillmoor/MoreAppsSymbols.hpp"
#include "Quillmoor/MoreAppsTexts.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <mutex>

namespace quillmoor {
namespace {

// Row geometry, in device-independent pixels.
constexpr int padX = 10;
constexpr int padY = 8;  // the row's own inset of 2 and the form's cell padding
constexpr int tileSize = 36;
constexpr int tileRadius = 8;
constexpr int glyphSize = 20;  // the symbol inside the tile
constexpr int gap = 12;
constexpr int arrowSize = 18;
constexpr int textGap = 2;
constexpr int symbolScale = 3;  // symbols are rendered this many times larger, for sharp high-DPI drawing

QFont headlineFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

// pointSizeF() is -1 for a font sized in pixels, and scaling that would give an invalid size, so a
// fixed size steps in. A 10-point base gives 9.2.
QFont calloutFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.92 : 9);
    return font;
}

QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.85 : 8);
    return font;
}

// A row reads to assistive technology as one link with the row's label and hint.
class RowAccessible final : public QAccessibleWidget {
public:
    explicit RowAccessible(QWidget* row) : QAccessibleWidget(row, QAccessible::Link) {}
    QStringList actionNames() const override { return {pressAction()}; }
    // Goes through click(), so assistive technology takes the same path as the mouse. The cast
    // holds because the factory below makes this interface for row buttons only.
    void doAction(const QString& action) override {
        if (action == pressAction()) static_cast<QAbstractButton*>(widget())->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt offers this factory other objects as well; returning null leaves them to the other factories.
// The cast also accepts classes derived from the row button.
QAccessibleInterface* rowAccessible(const QString&, QObject* object) {
    if (auto* row = qobject_cast<MoreAppsRowButton*>(object)) return new RowAccessible(row);
    return nullptr;
}

// Each row's constructor calls this, but the factory is registered once per process.
void installRowAccessible() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(rowAccessible); });
}

// The form's group: rows on a rounded plate.
class GroupPlate final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The theme is judged by the window colour's lightness on a scale of 0 to 255; a dark one
        // gets a slightly stronger edge.
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        QColor plate = palette().color(QPalette::Base);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlpha(dark ? 40 : 28);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(plate);
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole edge
        // inside the widget and sharp.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// A hair line between rows, starting under the texts as grouped forms draw it.
class RowSeparator final : public QWidget {
public:
    explicit RowSeparator(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlpha(30);
        // Starts at 10 + 36 + 12 = 58, the same left edge that textRect gives the texts.
        painter.fillRect(QRect(padX + tileSize + gap, 0, width() - (padX + tileSize + gap), 1), line);
    }
};

// Asks for a symbol of 20 * 3 = 60 pixels and marks it with a ratio of 3, so it still measures 20
// in layout units.
QImage renderedSymbol(const QString& name, const QColor& color) {
    QImage image = symbolImage(name, glyphSize * symbolScale, color);
    image.setDevicePixelRatio(symbolScale);
    return image;
}

}  // namespace

MoreAppsURLOpener defaultURLOpener() {
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

// ---- Rows ----

MoreAppsRowButton::MoreAppsRowButton(Content content, QUrl link, QWidget* parent)
    : QAbstractButton(parent), content_(std::move(content)), link_(std::move(link)) {
    installRowAccessible();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Painting does not use this text; paintEvent draws content_.title.
    setText(content_.title);
}

// Only the left edge and the width carry meaning; the height is left at 0 for the callers to work
// out. At a width of 400 the texts start at 58 and get 400 - 58 - 12 - 18 - 10 = 302. The floor of
// 40 keeps wrapping possible in a very narrow row.
QRect MoreAppsRowButton::textRect(int width) const {
    const int left = padX + tileSize + gap;
    return QRect(left, 0, qMax(40, width - left - gap - arrowSize - padX), 0);
}

// Measures with the fonts, wrap flag and width that paintEvent uses; if the two drift apart, texts
// are clipped or sit off centre. The 10000 is just ample room to wrap in. A title of 17 and a
// detail of 16 make 17 + 2 + 16 = 35, less than the tile's 36, so the row is 36 + 16 = 52 high.
int MoreAppsRowButton::heightForWidth(int width) const {
    const QRect area = textRect(width);
    const QFontMetrics title(headlineFont(font()));
    int content = title.boundingRect(QRect(0, 0, area.width(), 10000), Qt::TextWordWrap, content_.title).height();
    if (!content_.detail.isEmpty()) {
        const QFontMetrics detail(calloutFont(font()));
        content += textGap +
                   detail.boundingRect(QRect(0, 0, area.width(), 10000), Qt::TextWordWrap, content_.detail).height();
    }
    return qMax(tileSize, content) + 2 * padY;
}

// 400 is a sample width; the real height follows from the width the row is given.
QSize MoreAppsRowButton::sizeHint() const { return {400, heightForWidth(400)}; }

// Covers the tile and its padding, 52 high, and takes no account of wrapped texts.
QSize MoreAppsRowButton::minimumSizeHint() const { return {200, tileSize + 2 * padY}; }

void MoreAppsRowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const QPalette& pal = palette();

    // Pressed wins over hovered, so a row held down under the pointer gets the stronger wash.
    if (isDown() || hovered_) {
        QColor wash = pal.color(QPalette::WindowText);
        wash.setAlpha(isDown() ? 28 : 12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 6, 6);
    }
    // Separate from the wash above, so a focused row can show both.
    if (hasFocus()) {
        QColor ring = pal.color(QPalette::Highlight);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }

    // The tile: the tint as a soft top-to-bottom gradient, the symbol in white.
    const QRect tile(padX, (height() - tileSize) / 2, tileSize, tileSize);
    QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
    // 118 means 18 percent brighter at the top, fading to the plain tint at the bottom.
    gradient.setColorAt(0, content_.tile.lighter(118));
    gradient.setColorAt(1, content_.tile);
    QPainterPath plate;
    plate.addRoundedRect(tile, tileRadius, tileRadius);
    painter.fillPath(plate, gradient);
    // QRect::center() rounds down for an even size, and the + 1 makes up for it. The tile spans 10
    // to 46 and has its centre at 27, so the glyph starts at 27 - 10 + 1 = 18 and leaves 8 on
    // either side.
    const QRect glyph(tile.center().x() - glyphSize / 2 + 1, tile.center().y() - glyphSize / 2 + 1, glyphSize,
                      glyphSize);
    painter.drawImage(glyph, content_.symbol);

    // The texts, centred as a block next to the tile.
    const QRect area = textRect(width());
    const QFont titleFont = headlineFont(font());
    const QFont detailFont = calloutFont(font());
    const QRect titleBounds =
        QFontMetrics(titleFont).boundingRect(QRect(0, 0, area.width(), 10000), Qt::TextWordWrap, content_.title);
    // Stays null without a detail, and the code below takes that as the sign to leave out the gap
    // and the second text.
    QRect detailBounds;
    if (!content_.detail.isEmpty())
        detailBounds = QFontMetrics(detailFont).boundingRect(QRect(0, 0, area.width(), 10000), Qt::TextWordWrap,
                                                             content_.detail);
    const int block = titleBounds.height() + (detailBounds.isNull() ? 0 : textGap + detailBounds.height());
    // In a row of 52, a block of 35 starts at 8.
    int y = (height() - block) / 2;
    painter.setFont(titleFont);
    painter.setPen(pal.color(QPalette::WindowText));
    painter.drawText(QRect(area.left(), y, area.width(), titleBounds.height()), Qt::TextWordWrap | Qt::AlignLeft,
                     content_.title);
    if (!detailBounds.isNull()) {
        y += titleBounds.height() + textGap;
        painter.setFont(detailFont);
        painter.setPen(pal.color(QPalette::PlaceholderText));
        painter.drawText(QRect(area.left(), y, area.width(), detailBounds.height()), Qt::TextWordWrap | Qt::AlignLeft,
                         content_.detail);
    }

    // The open arrow in the accent colour.
    const QRect arrow(width() - padX - arrowSize, (height() - arrowSize) / 2, arrowSize, arrowSize);
    const QColor accent = pal.color(QPalette::Highlight);
    // The arrow is rendered on the first paint and again only when the accent colour changes, not
    // on each repaint.
    if (arrow_.isNull() || arrowColor_ != accent) {
        arrow_ = symbolImage(QStringLiteral("arrow.up.forward.app"), arrowSize * symbolScale, accent);
        arrowColor_ = accent;
    }
    painter.drawImage(arrow, arrow_);
}

void MoreAppsRowButton::keyPressEvent(QKeyEvent* event) {
    // A link opens on Return as well as on Space.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    // Space and the remaining keys get the button's usual handling.
    QAbstractButton::keyPressEvent(event);
}

void MoreAppsRowButton::enterEvent(QEnterEvent* event) {
    // Only records the state; update() schedules the repaint that shows it.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MoreAppsRowButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Keeps the order of the entries and drops those without a usable link, the same ones for which
// MoreAppsRow::make gives no row.
std::vector<std::pair<MoreAppsEntry, QUrl>> moreAppsRowLinks(const std::vector<MoreAppsEntry>& apps,
                                                             const QString& utmSource) {
    std::vector<std::pair<MoreAppsEntry, QUrl>> rows;
    for (const MoreAppsEntry& app : apps)
        if (auto link = app.link(utmSource)) rows.emplace_back(app, std::move(*link));
    return rows;
}

// Returns null when the entry has no usable link, so callers must test the result. Otherwise the
// row belongs to `parent`.
MoreAppsRow* MoreAppsRow::make(const MoreAppsEntry& entry, const QString& utmSource, const QString& language,
                               QWidget* parent) {
    auto link = entry.link(utmSource);
    if (!link) return nullptr;
    // A feed may name a symbol this build does not have; a general one then takes its place, and
    // the row records the name actually shown.
    const QString symbol = hasSymbol(entry.symbol) ? entry.symbol : QStringLiteral("app.fill");
    Content content{renderedSymbol(symbol, Qt::white), tintColor(entry.tint), entry.localizedName(language),
                    entry.localizedDetail(language)};
    auto* row = new MoreAppsRow(entry, symbol, std::move(content), std::move(*link), parent);
    const QString name = entry.localizedName(language);
    // The spoken name tells where the link leads. A link that is neither the exact store host nor
    // the maker's site gets the browser wording.
    row->setAccessibleName(entry.isAppStore()    ? opensInAppStoreText(name, language)
                           : entry.isMakerSite() ? opensOnSiteText(name, language)
                                                 : opensInBrowserText(name, language));
    row->setAccessibleDescription(entry.localizedDetail(language));
    return row;
}

MoreAppsRow::MoreAppsRow(const MoreAppsEntry& entry, QString shownSymbol, Content content, QUrl link,
                         QWidget* parent)
    : MoreAppsRowButton(std::move(content), std::move(link), parent), entry_(entry), shownSymbol_(std::move(shownSymbol)) {}

SeeAllMacAppsRow::SeeAllMacAppsRow(const QString& utmSource, const QString& language, QWidget* parent)
    : MoreAppsRowButton({renderedSymbol(QStringLiteral("square.grid.2x2.fill"), Qt::white),
                         tintColor(QStringLiteral("gray")), seeAllText(language), QString()},
                        url(utmSource), parent) {
    setAccessibleName(seeAllText(language));
}

// A source that is not a slug is replaced here, whereas an entry's link then goes without a query.
// The slug test also makes it possible to insert the source unescaped.
QUrl SeeAllMacAppsRow::url(const QString& utmSource) {
    const QString source = MoreAppsValidator::isSlug(utmSource) ? utmSource : QStringLiteral("linux-app");
    return QUrl(QStringLiteral("https://") + MoreAppsSites::configured().makerHost + QStringLiteral("/mac?utm_source=") +
                source + QStringLiteral("&utm_medium=linux-app&utm_campaign=more-apps&utm_content=all"));
}

// ---- The list view ----

MoreAppsListView::MoreAppsListView(const MoreAppsConfig& config, MoreAppsURLOpener opener, QWidget* parent)
    : QWidget(parent), opener_(std::move(opener)) {
    MoreAppsLoader loader(MoreAppsLoader::defaultFeeds(), MoreAppsLoader::defaultCacheDirectory(),
                          &MoreAppsLoader::bundledData, &MoreAppsLoader::currentTime,
                          MoreAppsLoader::urlSessionTransport());
    // Parented to the view, so it is destroyed with it. With memory on, a second window can fill
    // from the remembered feed without asking the loader.
    list_ = new MoreAppsList(config, std::move(loader), /*useMemory=*/true, this);
    build();
}

// The caller keeps ownership: the list is not re-parented, must not be null, and has to live as
// long as the view that reads it.
MoreAppsListView::MoreAppsListView(MoreAppsList* list, MoreAppsURLOpener opener, QWidget* parent)
    : QWidget(parent), list_(list), opener_(std::move(opener)) {
    build();
}

QString MoreAppsListView::title() { return titleText(kitLanguage()); }
QString MoreAppsListView::menuTitle() { return menuTitleText(kitLanguage()); }
QString MoreAppsListView::madeBy(const QString& appName) { return madeByText(appName, kitLanguage()); }

void MoreAppsListView::build() {
    // An empty function would throw when called, so the default takes its place before any row can
    // be clicked.
    if (!opener_) opener_ = defaultURLOpener();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so rows wrap their texts to fit and need no horizontal
    // scrolling.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    page->setBackgroundRole(QPalette::Window);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(20, 20, 20, 16);
    pageLayout->setSpacing(6);

    group_ = new GroupPlate(page);
    // Holds only rows and separators; rebuildRows empties it completely, so nothing else should be
    // added here.
    rowsLayout_ = new QVBoxLayout(group_);
    rowsLayout_->setContentsMargins(0, 4, 0, 4);
    rowsLayout_->setSpacing(0);
    pageLayout->addWidget(group_);

    // Written once: a rebuild of the rows does not touch the footer.
    footer_ = new QLabel(footerNote(list_->config().isDirect, kitLanguage()), page);
    footer_->setObjectName(QStringLiteral("footer"));
    footer_->setWordWrap(true);
    footer_->setFont(captionFont(footer_->font()));
    footer_->setForegroundRole(QPalette::PlaceholderText);
    footer_->setContentsMargins(padX, 0, padX, 0);
    pageLayout->addWidget(footer_);
    // Takes up the spare height, so that a short list stays at the top.
    pageLayout->addStretch(1);
    scroll->setWidget(page);

    // The list filled itself in its constructor, before anything could be connected, so the first
    // rows need a direct call.
    rebuildRows();
    connect(list_, &MoreAppsList::appsChanged, this, &MoreAppsListView::rebuildRows);
}

// Deletes the present rows at once, so pointers obtained earlier from rows() must not be used
// after it.
void MoreAppsListView::rebuildRows() {
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted, the widget first because it
        // is reached through the item.
        delete item->widget();
        delete item;
    }
    const QString language = kitLanguage();
    const MoreAppsConfig& config = list_->config();
    // Collected before anything is laid out, since entries without a link give no row and
    // separators belong only between real ones. Three rows end up as five widgets.
    std::vector<MoreAppsRowButton*> rows;
    for (const MoreAppsEntry& entry : list_->apps())
        if (MoreAppsRow* row = MoreAppsRow::make(entry, config.utmSource, language, group_)) rows.push_back(row);
    if (config.isDirect) rows.push_back(new SeeAllMacAppsRow(config.utmSource, language, group_));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) rowsLayout_->addWidget(new RowSeparator(group_));
        rowsLayout_->addWidget(rows[i]);
        // The connection ends when the row is destroyed, so the captured pointer is valid whenever
        // this runs.
        connect(rows[i], &QAbstractButton::clicked, this, [this, row = rows[i]] { opener_(row->link()); });
    }
    // Hides the plate, which would otherwise stand as an empty box when no entry is left for a
    // host that is not sold directly.
    group_->setVisible(!rows.empty());
}

// The layout holds separators as well; the cast filters them out and leaves the rows in screen
// order.
QList<MoreAppsRowButton*> MoreAppsListView::rows() const {
    QList<MoreAppsRowButton*> out;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (auto* row = qobject_cast<MoreAppsRowButton*>(rowsLayout_->itemAt(i)->widget())) out.append(row);
    return out;
}

void MoreAppsListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the list comes on screen it may refresh; without network permission this
    // returns at once.
    list_->refresh();
}

}  // namespace quillmoor
