/*
 * Runs the swap wizard as a stack that holds one page at a time, chosen by the session's step.
 * Session signals drive it: a new step replaces the page, progress reports update the reading page
 * in place, an error opens or updates a single alert, and work in progress puts a cover over the
 * window. Pages talk to the session and host directly, and their effects come back here as
 * signals. The constructor also applies the present state through the same paths, so the view can
 * be created at any step.
 */
#include "TavrelApp/views/SwapView.hpp"

#include "TavrelApp/DoneStep.hpp"
#include "TavrelApp/ReviewStep.hpp"
#include "TavrelApp/SessionHost.hpp"
#include "TavrelApp/SwapIntake.hpp"
#include "TavrelApp/views/ColumnsStep.hpp"
#include "TavrelApp/views/DropZone.hpp"
#include "TavrelApp/views/PDFViews.hpp"
#include "TavrelApp/views/PageFrame.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <map>

namespace corvane {

using Step = SwapSession::Step;

namespace {

// A static inside a function is created on first use, so a maker can be registered before this
// file's own globals would be set up. The map is shared by every SwapView.
std::map<Step, SwapView::PageMaker>& pageMakers() {
    static std::map<Step, SwapView::PageMaker> makers;
    return makers;
}


// Covers the whole window while the session works on the pool: the window keeps painting, and
// input waits until the work is done.
class BusyCover final : public QWidget {
public:
    // Starts as a hidden child of the view; cover() moves it to the window when it is first
    // needed.
    explicit BusyCover(QWidget* view) : QWidget(view), view_(view) {
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::BusyCursor);
        setFocusPolicy(Qt::StrongFocus);
        hide();
    }
    // The window is looked up on each call, because the view may not have been placed in its final
    // window when the cover was made. Calling it again with true is harmless: Qt keeps an event
    // filter only once per object.
    void cover(bool on) {
        if (!on) {
            hide();
            if (covered_) covered_->removeEventFilter(this);
            covered_ = nullptr;
            return;
        }
        QWidget* window = view_->window();
        // setParent() hides a widget, which is one reason show() has to follow below.
        if (parentWidget() != window) setParent(window);
        covered_ = window;
        window->installEventFilter(this);
        setGeometry(window->rect());
        raise();
        show();
        // Takes the keyboard focus from the page, so typed keys arrive at the cover and not at a
        // field beneath it.
        setFocus();
    }

protected:
    // Keeps the cover as large as the window while it is resized. Returning false lets the window
    // handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == covered_ && event->type() == QEvent::Resize) setGeometry(covered_->rect());
        return false;
    }
    // The empty handlers leave their events accepted, so keys and clicks end here and aren't
    // passed on to the window.
    void keyPressEvent(QKeyEvent*) override {}
    void mousePressEvent(QMouseEvent*) override {}

private:
    QWidget* view_;
    // Becomes null by itself if the window is destroyed while covered.
    QPointer<QWidget> covered_;
};

}  // namespace

SwapView::~SwapView() {
    // The cover may sit on the window, which outlives this view.
    delete busy_.data();
}

// Replaces any maker set earlier for the step. It counts from the next time showPage() builds that
// step; a page already shown stays.
void SwapView::setPageMaker(Step step, PageMaker maker) { pageMakers()[step] = std::move(maker); }

QStringList SwapView::facts() {
    return {tr("Stand-ins look real and validate: names from bundled lists, emails at example.com, .net and .org, US "
               "phone numbers in the fictional 555-0100 to 555-0199 range, made-up street addresses."),
            tr("Each real value always gets the same stand-in with this key, and the key restores it later."),
            tr("This is pseudonymization: anyone with the key can restore the file, and names inside free text can be "
               "missed, so check notes columns yourself.")};
}

SwapView::SwapView(SwapSession* session, SessionHost* host, QWidget* parent)
    : QWidget(parent), session_(session), host_(host), stack_(new QStackedWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    busy_ = new BusyCover(this);

    connect(session_, &SwapSession::stepChanged, this, &SwapView::showPage);
    connect(session_, &SwapSession::openingChanged, this, [this] {
        // Page reports move the progress; only its start and end change the page.
        if (session_->step() == Step::start && session_->opening() && opening_) {
            // A rebuild for every page read would throw the progress widget away each time and
            // move the focus with it.
            opening_->show(session_->opening()->page, session_->opening()->of);
            return;
        }
        showPage();
    });
    connect(session_, &SwapSession::errorChanged, this, &SwapView::showError);
    connect(session_, &SwapSession::workingChanged, this,
            [this] { static_cast<BusyCover*>(busy_.data())->cover(session_->working()); });
    // The signals tell only of later changes, so the state the session is in now has to be applied
    // by hand here and in the two calls below.
    static_cast<BusyCover*>(busy_.data())->cover(session_->working());
    showPage();
    showError();
}

// Looks in the current page only, so the result is null while a PDF is being read, and the pointer
// must not be kept past a page change.
DropZone* SwapView::dropZone() const { return page_ ? page_->findChild<DropZone*>() : nullptr; }

void SwapView::openFile(const QString& path) {
    // The key is asked for at the moment of the intake: after a swap it has grown.
    if (const tavrel::ProjectKey* key = host_->openKey()) openFileForSwap(path, *session_, *key);
}

// Builds the page for the current step and swaps it in. `opening_` is cleared first because the
// page it points to is about to go; it is set again only when the start step has a PDF being read.
void SwapView::showPage() {
    QWidget* next = nullptr;
    opening_ = nullptr;
    const Step step = session_->step();
    // A registered maker wins over the built-in page, except at the start step, which must choose
    // between the drop zone and the progress page itself.
    if (const auto maker = pageMakers().find(step); maker != pageMakers().end() && step != Step::start) {
        next = maker->second(session_, host_);
    } else {
        switch (step) {
            case Step::start:
                if (const auto& opening = session_->opening()) {
                    opening_ = new PDFOpening(session_);
                    opening_->show(opening->page, opening->of);
                    next = opening_;
                } else {
                    next = makeStartScreen();
                }
                break;
            case Step::columns: next = new ColumnsStep(session_, host_); break;
            case Step::review: next = new ReviewStep(*host_, *session_); break;
            case Step::done: next = new DoneStep(*host_, *session_); break;
        }
    }
    // Every page is built afresh, so its own state starts over.
    if (page_) {
        stack_->removeWidget(page_);
        // Deletion waits for the event loop, since a click on the old page may be what led here
        // and its button would still be in the middle of sending the signal.
        page_->deleteLater();
    }
    page_ = next;
    // The new page was made without a parent; the stack takes ownership of it here.
    stack_->addWidget(page_);
    stack_->setCurrentWidget(page_);
    // The Escape shortcut of the reading page needs the focus to be on or inside it.
    if (opening_) opening_->setFocus();
}

QWidget* SwapView::makeStartScreen() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch(1);
    // A column at most 640 wide, centred: the layout sets its width, so wrapped texts get their height.
    auto* row = new QHBoxLayout;
    auto* column = new QWidget(page);
    column->setMaximumWidth(640);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    outer->addLayout(row);
    outer->addStretch(1);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    auto* zone = new DropZone(tr("Drop a CSV, Excel, Word or PDF file to swap"), true,
                              tr("Corvane finds names, emails, phone numbers and addresses and shows you every one before "
                                 "anything is written. Your original file is never changed."),
                              tr("Choose File…"), &host_->prompter(), [this](const QString& path) { openFile(path); },
                              column);
    layout->addWidget(zone);

    auto* facts = new QVBoxLayout;
    facts->setSpacing(8);
    const QStringList texts = SwapView::facts();
    const char* symbols[] = {"checkmark-circle", "key", "exclamationmark-triangle"};
    // Texts and symbols are paired by index, so facts() must return three entries in the same
    // order as `symbols`. A fourth text would not be shown, and with fewer the index would run
    // past the end.
    for (int i = 0; i < 3; ++i) {
        auto* fact = new QHBoxLayout;
        fact->setSpacing(8);
        fact->addWidget(new SymbolView(QString::fromLatin1(symbols[i]), 16, secondaryColor, column), 0, Qt::AlignTop);
        auto* label = new QLabel(texts[i], column);
        label->setWordWrap(true);
        label->setFont(calloutFont(label->font()));
        makeSecondary(label);
        fact->addWidget(label, 1);
        facts->addLayout(fact);
    }
    layout->addLayout(facts);

    // Return on the start page presses the choose button.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut.
        // Both belong to the page and go when it does.
        auto* shortcut = new QShortcut(key, page);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, zone->button(), &QPushButton::click);
    }
    return page;
}

// Keeps at most one alert in step with the session's error: a cleared error closes it, and a
// second error changes the text of the open box instead of stacking another.
void SwapView::showError() {
    const std::optional<QString>& error = session_->error();
    if (!error) {
        if (alert_) alert_->close();
        return;
    }
    if (alert_) {
        alert_->setInformativeText(*error);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, tr("The file couldn’t be opened"), *error, QMessageBox::Ok, this);
    box->setText(tr("The file couldn’t be opened"));
    box->setInformativeText(*error);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Dismissing the alert clears the error in the session too, so it isn't shown again when a
    // later view reads the state.
    connect(box, &QMessageBox::finished, this, [this] { session_->setError(std::nullopt); });
    alert_ = box;
    // open() returns at once, unlike exec(), so the alert is recorded in `alert_` beforehand for
    // the next error to find.
    box->open();
}

}  // namespace corvane
