/*
 * Builds the update bar and its release notes popover from the banner's current offer. Each
 * offerChanged signal empties the bar and fills it again, so the child widgets last no longer than
 * one offer, while the shortcuts stay and act only if buttons_ holds their action. Clicks and
 * shortcuts that decide the offer close the popover and then go to UpdateBanner::choose. The title
 * picks its wording again at every resize. The popover is a separate window that deletes itself on
 * closing, which is why the bar tracks it with a QPointer.
 */
#include "UpdateBannerKit/UpdateBannerView.hpp"

#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateTexts.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int popoverWidth = 380;
// Shorter notes get a shorter popover; longer ones scroll within this height.
constexpr int notesMaxHeight = 320;

// One point smaller, but not below 8: 10 becomes 9, and 8.5 becomes 8. A font sized in pixels
// reports a point size of -1 and is returned unchanged.
QFont calloutFont(const QFont& base) {
    QFont f = base;
    if (f.pointSizeF() > 0)
        f.setPointSizeF(std::max(8.0, f.pointSizeF() - 1));
    return f;
}

QFont mediumFont(const QFont& base) {
    QFont f = base;
    f.setWeight(QFont::Medium);
    return f;
}

QColor secondaryColour(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

// A downward arrow in a circle, drawn in the given colour.
QPixmap arrowIcon(const QColor& colour, int size, qreal ratio) {
    // COLOUR is a marker that appears in both strokes; replace() swaps each for the colour's
    // #rrggbb name.
    const QByteArray svg = QByteArrayLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'>"
        "<circle cx='8' cy='8' r='6.75' fill='none' stroke='COLOUR' stroke-width='1.5'/>"
        "<path d='M8 4.5v6M5.25 8 8 10.75 10.75 8' fill='none' stroke='COLOUR' stroke-width='1.5'"
        " stroke-linecap='round' stroke-linejoin='round'/></svg>")
                               .replace("COLOUR", colour.name().toLatin1());
    QSvgRenderer renderer(svg);
    // Size is in logical pixels: 16 at a ratio of 2 allocates 32 by 32. The ratio must be set
    // before the painter opens, so that drawing into a 16 by 16 rectangle fills the whole pixmap.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it is cleared before the strokes are drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

}  // namespace

// ---- Title ----

UpdateBannerTitle::UpdateBannerTitle(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The same 4 pixels are written into sizeHint() and choose(); change all three together, or
    // the title will switch form at the wrong width.
    layout->setSpacing(4);
    main_ = new QLabel(this);
    // The text includes the offer's version, so it is shown literally and not read as markup.
    main_->setTextFormat(Qt::PlainText);
    main_->setFont(mediumFont(font()));
    secondary_ = new QLabel(this);
    secondary_->setTextFormat(Qt::PlainText);
    QPalette p = secondary_->palette();
    p.setColor(QPalette::WindowText, secondaryColour(p));
    secondary_->setPalette(p);
    layout->addWidget(main_);
    layout->addWidget(secondary_);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void UpdateBannerTitle::setTexts(const QString& full, const QString& secondary, const QString& shortest) {
    full_ = full;
    secondaryText_ = secondary;
    shortest_ = shortest;
    // Screen readers get the longest form whichever one is visible.
    setAccessibleName(full + u' ' + secondary);
    updateGeometry();
    choose();
}

QString UpdateBannerTitle::shownText() const {
    return variant_ == 1 ? full_ + u' ' + secondaryText_ : variant_ == 2 ? full_ : shortest_;
}

// Asks for the longest form even while a shorter one shows, so the title can grow back when there
// is room. The last 2 pixels are slack: texts of 200 and 150 give a hint of 356, while choose()
// needs 354.
QSize UpdateBannerTitle::sizeHint() const {
    const QFontMetrics medium(mediumFont(font())), regular(font());
    const int width = medium.horizontalAdvance(full_) + 4 + regular.horizontalAdvance(secondaryText_) + 2;
    return QSize(width, std::max(medium.height(), regular.height()));
}

// A minimum width of zero lets the layout squeeze the title below its text, which is what makes
// the shorter forms come into use.
QSize UpdateBannerTitle::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void UpdateBannerTitle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    choose();
}

// Measures with the same fonts the labels use. With texts of 200 and 150 pixels, a width of 360
// shows both, 300 only the first, and 180 the shortest. That last form is used even if it does not
// fit either.
void UpdateBannerTitle::choose() {
    const QFontMetrics medium(mediumFont(font())), regular(font());
    const int available = width();
    const int fullWidth = medium.horizontalAdvance(full_) + 4 + regular.horizontalAdvance(secondaryText_);
    if (fullWidth <= available)
        variant_ = 1;
    else if (medium.horizontalAdvance(full_) <= available)
        variant_ = 2;
    else
        variant_ = 3;
    main_->setText(variant_ == 3 ? shortest_ : full_);
    secondary_->setVisible(variant_ == 1);
    secondary_->setText(secondaryText_);
}

// ---- Popover ----

UpdateNotesPopover::UpdateNotesPopover(UpdateBanner& banner, const UpdateBannerOffer& offer, QWidget* parent)
    : QFrame(parent, Qt::Popup), banner_(banner) {
    setObjectName(QStringLiteral("UpdateNotesPopover"));
    // Each popover is shown once. Deletion on close also clears the bar's QPointer, so no stale
    // pointer is left behind.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    auto* headline = new QLabel(updateText(u"What’s New in %@ %@", {offer.appName, offer.version}), this);
    headline->setTextFormat(Qt::PlainText);
    QFont headlineFont = font();
    headlineFont.setBold(true);
    headline->setFont(headlineFont);
    layout->addWidget(headline);

    // The notes are the feed's text, shown as written and never as markup.
    notes_ = new QLabel(offer.notes);
    notes_->setObjectName(QStringLiteral("UpdateNotesText"));
    notes_->setTextFormat(Qt::PlainText);
    notes_->setWordWrap(true);
    notes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The font has to be set before the height is measured below.
    notes_->setFont(calloutFont(font()));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The label was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(notes_);
    // 28 is the left and right margins of 14 each. Room for the scroll bar is always taken off, so
    // the measured height still holds when the bar appears: with one 14 pixels wide, the text
    // wraps at 338.
    const int textWidth = popoverWidth - 28 - scroll->verticalScrollBar()->sizeHint().width();
    scroll->setFixedHeight(std::min(notesMaxHeight, notes_->heightForWidth(textWidth) + 2));
    layout->addWidget(scroll);

    auto* row = new QHBoxLayout;
    // Without a link, releaseNotes_ stays null, so users of releaseNotesButton() must check it.
    if (offer.notesURL) {
        // Copied because the click can come long after the offer reference has gone.
        const QUrl url = *offer.notesURL;
        releaseNotes_ = new QPushButton(updateText(u"Open Release Notes"), this);
        releaseNotes_->setFlat(true);
        releaseNotes_->setCursor(Qt::PointingHandCursor);
        QPalette p = releaseNotes_->palette();
        p.setColor(QPalette::ButtonText, p.color(QPalette::Link));
        releaseNotes_->setPalette(p);
        connect(releaseNotes_, &QPushButton::clicked, this, [this, url] { banner_.openUrl(url); });
        row->addWidget(releaseNotes_);
    }
    row->addStretch(1);
    close_ = new QPushButton(updateText(u"Close"), this);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(close_);
    install_ = new QPushButton(UpdateBannerView::installLabel(offer.stage), this);
    install_->setDefault(true);
    connect(install_, &QPushButton::clicked, this, &UpdateNotesPopover::chooseInstall);
    row->addWidget(install_);
    layout->addLayout(row);
    install_->setFocus();
}

void UpdateNotesPopover::chooseInstall() {
    // The banner is read out first because close() marks this popover for deletion; the last call
    // then uses nothing of it. Closing comes before choosing, so the popover is gone by the time
    // the offer changes.
    UpdateBanner& banner = banner_;
    close();
    banner.choose(UpdateBannerChoice::install);
}

// Sees only keys the focused child did not take. Escape closes without a choice, so the offer
// stays on the bar; Return and Enter install.
void UpdateNotesPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        chooseInstall();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Signalled on hiding rather than in the button handlers, so a click outside, which closes a Qt
// popup, is reported as well.
void UpdateNotesPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

// ---- Bar ----

UpdateBannerView::UpdateBannerView(UpdateBanner& banner, QWidget* parent) : QWidget(parent), banner_(banner) {
    setObjectName(QStringLiteral("UpdateBanner"));
    setAccessibleName(updateText(u"Update available"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Set before any children exist; the title and the buttons inherit the smaller font.
    setFont(calloutFont(font()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 5, 12, 5);
    layout->setSpacing(8);

    // The notes action is missing from this table because it opens the popover and decides
    // nothing; it gets its own shortcut below.
    const struct { UpdateBannerAction action; UpdateBannerChoice choice; } shortcuts[] = {
        {UpdateBannerAction::skip, UpdateBannerChoice::skip},
        {UpdateBannerAction::later, UpdateBannerChoice::later},
        {UpdateBannerAction::install, UpdateBannerChoice::install},
    };
    // Shortcuts live on the bar, not the buttons, so they work whichever buttons the offer has.
    for (const auto& s : shortcuts) {
        auto* sc = new QShortcut(shortcut(s.action), this);
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, this, [this, s] {
            // buttons_ holds just the current offer's buttons, so a shortcut for an absent button,
            // or with no offer at all, does nothing.
            if (buttons_.contains(s.action))
                choose(s.choice);
        });
    }
    auto* notesShortcut = new QShortcut(shortcut(UpdateBannerAction::whatsNew), this);
    notesShortcut->setContext(Qt::WindowShortcut);
    connect(notesShortcut, &QShortcut::activated, this, [this] {
        if (buttons_.contains(UpdateBannerAction::whatsNew))
            whatsNewTapped();
    });

    connect(&banner_, &UpdateBanner::offerChanged, this, &UpdateBannerView::rebuild);
    // The signal reports only later changes, so an offer already present is drawn here.
    rebuild();
}

QKeySequence UpdateBannerView::shortcut(UpdateBannerAction action) {
    const auto modifiers = Qt::CTRL | Qt::ALT | Qt::SHIFT;
    switch (action) {
    case UpdateBannerAction::whatsNew: return QKeySequence(modifiers | Qt::Key_N);
    case UpdateBannerAction::skip: return QKeySequence(modifiers | Qt::Key_S);
    case UpdateBannerAction::later: return QKeySequence(modifiers | Qt::Key_L);
    case UpdateBannerAction::install: return QKeySequence(modifiers | Qt::Key_I);
    }
    return {};
}

QString UpdateBannerView::installLabel(UpdateBannerStage) {
    // The engine downloads and reveals the file: there is nothing to restart into.
    return updateText(u"Download");
}

// Leaves the bar empty when there is no offer; it does not hide it.
void UpdateBannerView::rebuild() {
    QLayout* layout = this->layout();
    // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
    // widgets go through deleteLater() because a click on one of these buttons can change the
    // offer and lead back here while that button is still delivering its signal.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // Emptied at once, since the old buttons are only waiting to be deleted and must not be
    // reached by a shortcut.
    buttons_.clear();
    title_ = nullptr;
    // An open popover still shows the previous offer.
    if (popover_)
        popover_->close();

    const auto& offer = banner_.offer();
    if (!offer)
        return;

    auto* icon = new QLabel(this);
    icon->setPixmap(arrowIcon(secondaryColour(palette()), 16, devicePixelRatioF()));
    icon->setAccessibleName(QString());
    icon->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(icon);

    title_ = new UpdateBannerTitle(this);
    title_->setTexts(updateText(u"%@ %@ is available", {offer->appName, offer->version}),
                     updateText(u"You have version %@.", {offer->currentVersion}),
                     updateText(u"Version %@", {offer->version}));
    // The stretch gives the title all the spare width and keeps the buttons at the far end. The
    // cast holds because the constructor installs a QHBoxLayout.
    static_cast<QHBoxLayout*>(layout)->addWidget(title_, 1);
    static_cast<QHBoxLayout*>(layout)->addSpacing(6);

    for (UpdateBannerAction action : offer->actions()) {
        QString text, hint;
        switch (action) {
        case UpdateBannerAction::whatsNew:
            text = updateText(u"What’s New");
            hint = updateText(u"Shows what changed in version %@.", {offer->version});
            break;
        case UpdateBannerAction::skip:
            text = updateText(u"Skip This Version");
            hint = updateText(u"Won’t offer version %@ again. Later versions still show here.", {offer->version});
            break;
        case UpdateBannerAction::later:
            text = updateText(u"Later");
            hint = updateText(u"Hides this until the next check.");
            break;
        case UpdateBannerAction::install:
            text = installLabel(offer->stage);
            hint = updateText(u"Downloads the update and shows it in your file manager.");
            break;
        }
        auto* button = new QPushButton(text, this);
        button->setToolTip(shortcut(action).toString(QKeySequence::NativeText));
        button->setAccessibleName(text);
        button->setAccessibleDescription(hint);
        // Reachable with Tab, but a mouse click does not take the focus from the window's own
        // fields.
        button->setFocusPolicy(Qt::TabFocus);
        QPalette p = button->palette();
        if (action == UpdateBannerAction::whatsNew) {
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            p.setColor(QPalette::ButtonText, p.color(QPalette::Link));
            connect(button, &QPushButton::clicked, this, &UpdateBannerView::whatsNewTapped);
        } else {
            if (action == UpdateBannerAction::install) {
                p.setColor(QPalette::Button, p.color(QPalette::Highlight));
                p.setColor(QPalette::ButtonText, p.color(QPalette::HighlightedText));
            }
            // The branch above has dealt with the notes action, so whatever is neither skip nor
            // later is install.
            const UpdateBannerChoice choice = action == UpdateBannerAction::skip    ? UpdateBannerChoice::skip
                                              : action == UpdateBannerAction::later ? UpdateBannerChoice::later
                                                                                    : UpdateBannerChoice::install;
            connect(button, &QPushButton::clicked, this, [this, choice] { choose(choice); });
        }
        button->setPalette(p);
        layout->addWidget(button);
        // From here the action's shortcut works too.
        buttons_.insert(action, button);
    }
}

void UpdateBannerView::choose(UpdateBannerChoice choice) {
    // Closed before the banner acts, so the popover does not stay up over an offer that has been
    // decided.
    if (popover_)
        popover_->close();
    banner_.choose(choice);
}

void UpdateBannerView::whatsNewTapped() {
    const auto& offer = banner_.offer();
    if (!offer)
        return;
    // With a link but no text, the browser opens at once instead of an empty popover.
    if (offer->notes.isEmpty() && offer->notesURL) {
        banner_.openUrl(*offer->notesURL);
        return;
    }
    if (popover_)
        popover_->close();
    popover_ = new UpdateNotesPopover(banner_, *offer, this);
    QPushButton* anchor = buttons_.value(UpdateBannerAction::whatsNew);
    // Starts at the button's bottom left corner, or the bar's when there is no such button.
    QPoint below = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : mapToGlobal(QPoint(0, height()));
    popover_->adjustSize();
    // Centres the popover under the button: for a button 80 wide and a popover 380 wide, x moves
    // by -150.
    if (anchor)
        below.rx() += (anchor->width() - popover_->width()) / 2;
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the popover on the screen sideways: an area from 0 to 1919 allows x from 0 to
        // 1539. The inner max covers a screen narrower than the popover, because std::clamp
        // requires the upper bound not to be below the lower.
        below.setX(std::clamp(below.x(), area.left(), std::max(area.left(), area.right() - popover_->width())));
    }
    popover_->move(below);
    popover_->show();
    // Focus goes to the install button once the popover is visible, so the keyboard can act
    // straight away.
    popover_->installButton()->setFocus();
}

void UpdateBannerView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // A separator along the bar's last pixel row; y equal to height() would fall outside the
    // widget.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

}  // namespace corvane
