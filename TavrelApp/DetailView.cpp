/*
 * Shows one of four pages, chosen from whether the model has keys, a selected one and an open one.
 * The constructor builds every page once, and refresh then switches between them on each model
 * signal. In the other direction the two mode buttons call setTab on the model. refresh silences
 * those buttons while it sets them, which keeps the two directions from feeding each other.
 */
#include "TavrelApp/DetailView.hpp"

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/ShellIcons.hpp"
#include "TavrelApp/ShellStyle.hpp"
#include "TavrelApp/UnlockView.hpp"
#include "TavrelApp/WelcomeView.hpp"
#include "TavrelApp/WorkPages.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The empty state: a symbol, "Choose a key" and what to do.
QWidget* makeChoosePage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* stack = new QVBoxLayout(page);
    stack->setSpacing(8);
    // Equal stretches above and below keep the content in the vertical middle.
    stack->addStretch(1);
    auto* symbol = new QLabel(page);
    symbol->setPixmap(shellSymbol(QStringLiteral("key"), page->palette().color(QPalette::PlaceholderText), 40,
                                  page->devicePixelRatioF()));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* title = makeTitle(QStringLiteral("Choose a key"), ShellText::title2, page);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    stack->addWidget(new SecondaryLabel(QStringLiteral("Pick a project key on the left."), page), 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return page;
}

}  // namespace

// Members are initialized in the order the header declares them, and several are parents of later
// ones: pages_ comes before its pages, work_ before the swap and restore pages, modeBar_ before
// its buttons. Reordering the declarations would pass unset pointers as parents.
DetailView::DetailView(AppModel& app, QWidget* parent)
    : QWidget(parent), app_(app), pages_(new QStackedWidget(this)), welcome_(new WelcomeView(app, pages_)),
      choose_(makeChoosePage(pages_)), unlock_(new UnlockView(app, pages_)), work_(new QStackedWidget(pages_)),
      swapPage_(makeSwapPage(app, work_)), restorePage_(makeRestorePage(app, work_)), modeBar_(new QWidget(this)),
      swapButton_(new QPushButton(QStringLiteral("Swap"), modeBar_)),
      restoreButton_(new QPushButton(QStringLiteral("Restore"), modeBar_)),
      subtitle_(new SecondaryLabel({}, modeBar_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    // Added in the order of the Page enum, since refresh uses the enum's value as the index:
    // welcome is 0, work is 3.
    pages_->addWidget(welcome_);
    pages_->addWidget(choose_);
    pages_->addWidget(unlock_);
    pages_->addWidget(work_);
    work_->addWidget(swapPage_);
    work_->addWidget(restorePage_);

    // Two exclusive buttons, 200 wide together, as a segmented control.
    auto* bar = new QHBoxLayout(modeBar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(10);
    auto* segments = new QWidget(modeBar_);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    auto* group = new QButtonGroup(this);
    for (QPushButton* button : {swapButton_, restoreButton_}) {
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
        segmentRow->addWidget(button);
        group->addButton(button);
    }
    group->setExclusive(true);
    segments->setFixedWidth(200);
    segments->setToolTip(QStringLiteral("Swap real values for stand-ins, or restore them"));
    segments->setAccessibleName(QStringLiteral("Mode"));
    bar->addWidget(segments);
    applyTextStyle(subtitle_, ShellText::callout);
    subtitle_->setTextFormat(Qt::PlainText);
    bar->addWidget(subtitle_);
    modeBar_->hide();

    // A mode change toggles both buttons, one off and one on; only the one turned on reports, so
    // the model gets a single call.
    connect(swapButton_, &QPushButton::toggled, this, [this](bool on) {
        if (on) app_.setTab(AppTab::swap);
    });
    connect(restoreButton_, &QPushButton::toggled, this, [this](bool on) {
        if (on) app_.setTab(AppTab::restore);
    });
    // One slot serves all four signals because refresh reads the whole state anew, whichever
    // signal came.
    for (auto signal : {&AppModel::keysChanged, &AppModel::selectionChanged, &AppModel::openedChanged,
                        &AppModel::tabChanged})
        connect(&app_, signal, this, &DetailView::refresh);
    // Sets the first page. Nobody can be connected to this object yet, so its owner has to read
    // page() and title() once itself.
    refresh();
}

// One value reads "1 value", zero reads "0 values". A key without files ends there, a single file
// is named, and three files add "used with 3 files".
QString DetailView::subtitle(const tavrel::ProjectKey& key, const QLocale& locale) {
    const auto count = static_cast<qlonglong>(key.count());
    QString text = locale.toString(count) + (count == 1 ? QStringLiteral(" value") : QStringLiteral(" values"));
    const auto& files = key.files();
    if (files.size() == 1) text += QStringLiteral(" · used with ") + QString::fromStdU16String(files.front());
    else if (files.size() > 1)
        text += QStringLiteral(" · used with ") + QString::number(qulonglong(files.size())) + QStringLiteral(" files");
    return text;
}

// The tests build on each other: keys, then selection, then an open key. Old page and title are
// kept so that signals go out only for real changes.
void DetailView::refresh() {
    const Page before = page_;
    const QString titleBefore = title_;
    const tavrel::KeyFile* file = app_.selectedFile();
    const tavrel::ProjectKey* key = app_.openKey();
    if (app_.keys().empty()) {
        page_ = Page::welcome;
        title_.clear();
    } else if (!file) {
        page_ = Page::choose;
        title_.clear();
    } else if (!key) {
        page_ = Page::unlock;
        title_ = QString::fromStdU16String(file->name());
        // Called on every refresh, not just on entering the page: moving from one locked key to
        // another leaves page_ as it was, yet the view needs the new key.
        unlock_->showKey(*file);
    } else {
        page_ = Page::work;
        title_ = QString::fromStdU16String(key->name());
        subtitle_->setText(subtitle(*key));
        // Showing the mode is no choice of the user's: nothing is written back.
        const QSignalBlocker quietSwap(swapButton_);
        const QSignalBlocker quietRestore(restoreButton_);
        const bool restoring = app_.tab() == AppTab::restore;
        // An exclusive group refuses to uncheck its checked button, so on a change to Restore this
        // call does nothing and the next one unchecks Swap. That is why both buttons must be
        // silenced.
        swapButton_->setChecked(!restoring);
        restoreButton_->setChecked(restoring);
        work_->setCurrentWidget(restoring ? restorePage_ : swapPage_);
    }
    pages_->setCurrentIndex(static_cast<int>(page_));
    modeBar_->setVisible(page_ == Page::work);
    // Focus moves only on entering the unlock page, so a model change doesn't pull it away later.
    // Signals come last, when page(), title() and the widgets already agree.
    if (page_ != before) {
        if (page_ == Page::unlock) unlock_->focusField();
        emit pageChanged();
    }
    if (title_ != titleBefore) emit titleChanged();
}

}  // namespace corvane
