/*
 * Builds the main window and keeps three dialogs in step with the model: the key sheet, the
 * problem alert and the delete confirmation. A model signal calls the matching present method,
 * which closes what its slot holds and opens a new dialog if the model asks for one. When the user
 * closes a dialog, its callback writes the dismissal back to the model, and the model's signal may
 * then re-enter the same present method. To keep that loop from acting twice, slots and identities
 * are cleared before the model is touched.
 */
#include "TavrelApp/MainWindow.hpp"

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/DetailView.hpp"
#include "TavrelApp/KeySheets.hpp"
#include "TavrelApp/ShellIcons.hpp"
#include "TavrelApp/SidebarView.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>

#include <functional>
#include <utility>

namespace corvane {

namespace {

// Closes the dialog in `slot` because the model replaced or cleared it: that is not the user's
// dismissal, so its closing no longer reaches the window.
void closeReplaced(QPointer<QObject>& slot, QObject* window, int result) {
    // The cast gives null for an empty slot and for a dialog already destroyed down to its QObject
    // part, so neither is closed again.
    auto* old = qobject_cast<QDialog*>(slot.data());
    slot = nullptr;
    if (!old) return;
    // done() emits finished, so the connection to the window has to go first; otherwise a
    // replacement would enter the path meant for the user's own closing.
    old->disconnect(window);
    old->done(result);
    old->deleteLater();
}

// Opens `dialog` in `slot`; once the user closes it, it leaves the slot and `closed` runs.
void openIn(QObject* window, QPointer<QObject>& slot, QDialog* dialog, std::function<void()> closed) {
    // The connection below keeps a reference to the slot, so the slot must be a member of
    // `window`. With the window as context, the connection ends with it.
    slot = dialog;
    QObject::connect(dialog, &QDialog::finished, window, [&slot, dialog, closed = std::move(closed)] {
        if (slot != dialog) return;
        // The slot is emptied before `closed` runs, because `closed` changes the model and may
        // lead back into a present method, which must find no dialog to close. deleteLater()
        // leaves the dialog alive until control returns to the event loop, so `closed` can still
        // read its buttons.
        slot = nullptr;
        dialog->deleteLater();
        closed();
    });
    // open() returns at once; the result arrives later through finished.
    dialog->open();
}

}  // namespace

// The initializers depend on the declaration order in the class: splitter_ must exist before
// sidebar_ and detail_, which take it as their parent.
MainWindow::MainWindow(AppModel& app, QWidget* parent)
    : QMainWindow(parent), app_(app), splitter_(new QSplitter(Qt::Horizontal, this)),
      sidebar_(new SidebarView(app, splitter_)), detail_(new DetailView(app, splitter_)),
      toolbar_(new QToolBar(QStringLiteral("Mode"), this)) {
    setObjectName(QStringLiteral("main"));
    // windowIcon() falls back to the application's icon, so one set there is kept.
    if (windowIcon().isNull()) setWindowIcon(applicationIcon());
    resize(1180, 760);
    setMinimumSize(900, 600);

    sidebar_->setMinimumWidth(210);
    sidebar_->setMaximumWidth(320);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    splitter_->setCollapsible(0, false);
    splitter_->setCollapsible(1, false);
    // Extra width goes to the detail column when the window grows, while the sidebar keeps its
    // size within 210 to 320.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    // The sizes add up to the initial width: 230 for the sidebar and 950 for the detail column.
    splitter_->setSizes({230, 1180 - 230});
    setCentralWidget(splitter_);

    // The mode control sits in the middle of the window's toolbar.
    toolbar_->setObjectName(QStringLiteral("modeToolBar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    // The toolbar's visibility follows the page, so the user gets no working switch for it in the
    // window's context menu.
    toolbar_->toggleViewAction()->setEnabled(false);
    // Two expanding spacers share the free width equally and so hold the mode bar in the middle.
    auto* left = new QWidget(toolbar_);
    left->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* right = new QWidget(toolbar_);
    right->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(left);
    toolbar_->addWidget(detail_->modeBar());
    toolbar_->addWidget(right);
    addToolBar(Qt::TopToolBarArea, toolbar_);

    connect(detail_, &DetailView::pageChanged, this, [this] {
        toolbar_->setVisible(detail_->page() == DetailView::Page::work);
    });
    connect(detail_, &DetailView::titleChanged, this, &MainWindow::showTitle);
    connect(&app_, &AppModel::sheetChanged, this, &MainWindow::presentSheet);
    connect(&app_, &AppModel::problemChanged, this, &MainWindow::presentProblem);
    connect(&app_, &AppModel::keyToDeleteChanged, this, &MainWindow::presentDeleteConfirmation);
    // pageChanged and titleChanged report later changes, so the starting state is applied by hand
    // here.
    toolbar_->setVisible(detail_->page() == DetailView::Page::work);
    showTitle();
    // A problem raised while the model started (a keyring key that did not open) shows with the window.
    if (app_.problem()) QMetaObject::invokeMethod(this, &MainWindow::presentProblem, Qt::QueuedConnection);
}

// The two message boxes are children of the window and are destroyed by its base class, after the
// slots and identities declared here are gone.
MainWindow::~MainWindow() {
    // Closing what is still shown must not write back into the model while the window goes.
    for (QObject* shown : {sheet_.data(), alert_.data(), confirmation_.data()})
        if (shown) shown->disconnect(this);
}

KeySheet* MainWindow::shownSheet() const { return qobject_cast<KeySheet*>(sheet_.data()); }
QMessageBox* MainWindow::shownAlert() const { return qobject_cast<QMessageBox*>(alert_.data()); }
QMessageBox* MainWindow::shownDeleteConfirmation() const { return qobject_cast<QMessageBox*>(confirmation_.data()); }

void MainWindow::showTitle() {
    const QString title = detail_->title();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Corvane") : title);
}

void MainWindow::presentSheet() {
    const std::optional<AppModel::Sheet>& wanted = app_.sheet();
    if (wanted && sheet_ && wanted->identity() == sheetIdentity_) return;  // the same sheet stays
    closeReplaced(sheet_, this, QDialog::Rejected);
    sheetIdentity_.clear();
    if (!wanted) return;
    // Recorded before opening, so that closing can tell whether the model still asks for this very
    // sheet.
    sheetIdentity_ = wanted->identity();
    openIn(this, sheet_, makeKeySheet(app_, *wanted, this), [this] {
        // The identity is taken and cleared before the model changes. If the model has meanwhile
        // moved from sheet A to sheet B, closing A finds a different identity and leaves B in
        // place.
        const QString identity = std::exchange(sheetIdentity_, QString());
        if (app_.sheet() && app_.sheet()->identity() == identity) app_.setSheet(std::nullopt);
    });
}

void MainWindow::presentProblem() {
    const std::optional<AppModel::Problem>& problem = app_.problem();
    const QString id = problem ? QString::fromStdString(problem->id.string()) : QString();
    // Problems are compared by id and not by text: a second problem with the same wording replaces
    // the alert.
    if (problem && alert_ && id == alertID_) return;
    closeReplaced(alert_, this, QMessageBox::Ok);
    alertID_.clear();
    if (!problem) return;
    auto* alert = new QMessageBox(QMessageBox::Warning, problem->title, problem->title, QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("problemAlert"));
    // Titles and messages are shown literally, so a name containing "<b>" isn't rendered as
    // markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(problem->message);
    QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    // Escape and the window's close button count as OK, so the alert can be dismissed that way
    // too.
    alert->setEscapeButton(ok);
    alert->setWindowModality(Qt::WindowModal);
    alertID_ = id;
    openIn(this, alert_, alert, [this] {
        const QString shown = std::exchange(alertID_, QString());
        if (app_.problem() && QString::fromStdString(app_.problem()->id.string()) == shown)
            app_.setProblem(std::nullopt);
    });
}

void MainWindow::presentDeleteConfirmation() {
    // There is no identity check here: a change signal replaces the open question even when it
    // concerns the same key.
    closeReplaced(confirmation_, this, QMessageBox::Cancel);
    const std::optional<tavrel::KeyFile>& file = app_.keyToDelete();
    if (!file) return;
    const QString name = QString::fromStdU16String(file->name());
    const QString title = QStringLiteral("Delete the key “") + name + QStringLiteral("”?");
    auto* dialog = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("deleteConfirmation"));
    dialog->setTextFormat(Qt::PlainText);
    dialog->setInformativeText(QStringLiteral("Files swapped with this key can’t be restored without it. Export a "
                                              "copy first if you might need it."));
    QPushButton* remove = dialog->addButton(QStringLiteral("Delete Key"), QMessageBox::DestructiveRole);
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter and Escape both land on Cancel, so deleting takes a deliberate choice of the other
    // button.
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    dialog->setWindowModality(Qt::WindowModal);
    // The callback keeps its own copy of the key file, since `file` refers into the model and
    // would change with it before or during the deletion.
    openIn(this, confirmation_, dialog, [this, dialog, remove, shown = *file] {
        if (dialog->clickedButton() == remove) app_.deleteKey(shown);
        // Cleared after either answer, so that asking about the same key again counts as a new
        // request.
        app_.setKeyToDelete(std::nullopt);
    });
}

}  // namespace corvane
