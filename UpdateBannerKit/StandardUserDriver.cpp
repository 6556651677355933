/*
 * Shows the stages of an update as non-modal Qt windows: the question about automatic checks, the
 * version found, download progress, the finished download, and notices. Methods that open a window
 * connect the callback to its signals and return at once, so answers arrive later from the event
 * loop. Windows delete themselves on close, which is why found_, progress_ and ready_ are tested
 * before use. The download calls share expected_ and received_, which downloadStarted resets, so
 * it has to come before the length and the data.
 */
#include "UpdateBannerKit/StandardUserDriver.hpp"

#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateBannerHost.hpp"
#include "UpdateBannerKit/UpdateBannerLogic.hpp"
#include "UpdateBannerKit/UpdateTexts.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

StandardUserDriver::StandardUserDriver(QObject* parent) : QObject(parent) {}

// Frees tracked windows that are still open, since they have no parent to do it; deleting a null
// pointer does nothing.
StandardUserDriver::~StandardUserDriver() {
    for (QWidget* w : {found_.data(), static_cast<QWidget*>(progress_.data()), ready_.data()})
        delete w;
}

void StandardUserDriver::show(QWidget* window) {
    // The mark and the modality are set before the window appears; Qt doesn't apply a changed
    // modality to a window already visible.
    window->setProperty(UpdateBannerHost::updaterWindowProperty, true);
    // The windows are created without a parent, so this is what frees them once closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::NonModal);
    window->show();
    window->raise();
    window->activateWindow();
}

namespace {
// The title argument becomes the main text inside the box, as the window title is the same for
// these boxes; text goes below it. The caller owns the box until show() makes it delete itself on
// close.
QMessageBox* message(QMessageBox::Icon icon, const QString& title, const QString& text) {
    auto* box = new QMessageBox(icon, updateText(u"Software Update"), title);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(text);
    return box;
}
}  // namespace

void StandardUserDriver::permissionRequest(std::function<void(bool)> reply) {
    auto* box = message(QMessageBox::Question, updateText(u"Check for updates automatically?"),
                        updateText(u"Should %@ check for updates on its own about once a day? You can always check from the Help menu.",
                                   {UpdateBanner::appDisplayName()}));
    QPushButton* yes = box->addButton(updateText(u"Check Automatically"), QMessageBox::AcceptRole);
    box->addButton(updateText(u"Don’t Check"), QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    // Connected to finished, not to the buttons, so Escape or the window's close button also sends
    // an answer; anything but yes counts as false. Using box as context ends the connection with
    // the box.
    connect(box, &QMessageBox::finished, box, [box, yes, reply] { reply(box->clickedButton() == yes); });
    show(box);
}

// Opens no window and never calls the callback it is given.
void StandardUserDriver::userCheckStarted(std::function<void()>) {}

void StandardUserDriver::updateFound(const UpdateItem& item, const UpdateState&, UpdateReply reply) {
    // Closing an earlier visible dialog emits its finished signal, so the earlier reply receives
    // dismiss before the new dialog takes its place.
    if (found_)
        found_->close();
    auto* dialog = new QDialog;
    dialog->setWindowTitle(updateText(u"Software Update"));
    auto* layout = new QVBoxLayout(dialog);
    const QString name = UpdateBanner::appDisplayName();
    auto* title = new QLabel(updateText(u"A new version of %@ is available", {name}));
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* text = new QLabel(updateText(u"%@ %@ is available—you have %@. Would you like to download it now?",
                                       {name, item.displayVersion, QCoreApplication::applicationVersion()}));
    // Plain text keeps markup in the version string from being interpreted; Qt labels otherwise
    // guess the format.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    const QString notes = UpdateBannerLogic::notesText(item.description, item.descriptionFormat);
    // Without notes the dialog has no empty text area.
    if (!notes.isEmpty()) {
        auto* view = new QPlainTextEdit(notes);
        view->setReadOnly(true);
        view->setMinimumSize(420, 160);
        layout->addWidget(view);
    }
    // The roles only arrange the buttons. The box's accepted and rejected signals are not
    // connected, so each clicked handler has to close the dialog itself.
    auto* buttons = new QDialogButtonBox;
    QPushButton* skip = buttons->addButton(updateText(u"Skip This Version"), QDialogButtonBox::DestructiveRole);
    QPushButton* later = buttons->addButton(updateText(u"Remind Me Later"), QDialogButtonBox::RejectRole);
    QPushButton* download = buttons->addButton(updateText(u"Download"), QDialogButtonBox::AcceptRole);
    download->setDefault(true);
    layout->addWidget(buttons);
    // The reply is answered once; closing the window any other way dismisses it.
    connect(skip, &QPushButton::clicked, dialog, [dialog, reply] { reply(UpdateUserChoice::skip); dialog->close(); });
    connect(later, &QPushButton::clicked, dialog, [dialog, reply] { reply(UpdateUserChoice::dismiss); dialog->close(); });
    connect(download, &QPushButton::clicked, dialog, [dialog, reply] { reply(UpdateUserChoice::install); dialog->close(); });
    // Closing through a button also ends up here, after that button's own reply. The handlers
    // therefore reply before they close, and the code relies on the first answer being the one
    // that counts.
    connect(dialog, &QDialog::finished, dialog, [reply] { reply(UpdateUserChoice::dismiss); });
    found_ = dialog;
    show(dialog);
}

// Acknowledges however the box is closed, not just on OK. The callback may be empty, so it is
// tested before the call.
void StandardUserDriver::updateNotFound(const QString& error, std::function<void()> acknowledge) {
    auto* box = message(QMessageBox::Information, updateText(u"You’re up to date"), error);
    box->addButton(updateText(u"OK"), QMessageBox::AcceptRole);
    connect(box, &QMessageBox::finished, box, [acknowledge] { if (acknowledge) acknowledge(); });
    show(box);
}

// Works like updateNotFound, with a warning icon and heading.
void StandardUserDriver::updaterError(const QString& error, std::function<void()> acknowledge) {
    auto* box = message(QMessageBox::Warning, updateText(u"Couldn’t check for updates"), error);
    box->addButton(updateText(u"OK"), QMessageBox::AcceptRole);
    connect(box, &QMessageBox::finished, box, [acknowledge] { if (acknowledge) acknowledge(); });
    show(box);
}

void StandardUserDriver::downloadStarted(std::function<void()> cancel) {
    // QProgressDialog emits canceled when closed, so a dialog still here from an earlier download
    // runs that download's cancel callback.
    if (progress_)
        progress_->close();
    expected_ = received_ = 0;
    // A range of 0 to 0 shows a busy bar until the length is known.
    auto* dialog = new QProgressDialog(updateText(u"Downloading the update…"), updateText(u"Cancel"), 0, 0);
    dialog->setWindowTitle(updateText(u"Software Update"));
    // Without these two settings the dialog would reset and hide itself on reaching the maximum;
    // here it stays until readyToInstall or installationDismissed closes it.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    connect(dialog, &QProgressDialog::canceled, dialog, [cancel] { if (cancel) cancel(); });
    progress_ = dialog;
    show(dialog);
}

void StandardUserDriver::downloadExpectedLength(quint64 length) {
    expected_ = length;
    // Leaves the busy state for a scale of thousandths, as byte counts could exceed the int that
    // the bar takes.
    if (progress_)
        progress_->setMaximum(1000);
}

void StandardUserDriver::downloadReceived(quint64 length) {
    // length is the size of the newest piece, not a running total.
    received_ += length;
    // With 750,000 of 3,000,000 bytes the value is 250. A length of zero is skipped to avoid
    // dividing by it, and receiving more than announced stays at 1000.
    if (progress_ && expected_ > 0)
        progress_->setValue(static_cast<int>(std::min<quint64>(1000, received_ * 1000 / expected_)));
}

void StandardUserDriver::readyToInstall(std::function<void(UpdateUserChoice)> reply) {
    if (progress_) {
        // Must precede close(): closing emits canceled, which would otherwise call the cancel
        // callback for a download that has finished.
        progress_->disconnect();
        progress_->close();
    }
    const QString name = UpdateBanner::appDisplayName();
    auto* box = message(QMessageBox::Information, updateText(u"The update is ready"),
                        updateText(u"The update is in your Downloads folder. Install it the way you installed %@.", {name}));
    QPushButton* reveal = box->addButton(updateText(u"Show in File Manager"), QMessageBox::AcceptRole);
    box->addButton(updateText(u"Later"), QMessageBox::RejectRole);
    box->setDefaultButton(reveal);
    connect(box, &QMessageBox::finished, box, [box, reveal, reply] {
        // Showing the file is reported as install; Later and Escape are both reported as dismiss.
        reply(box->clickedButton() == reveal ? UpdateUserChoice::install : UpdateUserChoice::dismiss);
    });
    // Remembered so that updateInFocus can bring the box forward and the destructor can free it.
    ready_ = box;
    show(box);
}

// Shows nothing and acknowledges at once, whatever the flag says.
void StandardUserDriver::installedAndRelaunched(bool, std::function<void()> acknowledge) {
    if (acknowledge)
        acknowledge();
}

void StandardUserDriver::updateInFocus() {
    // Raises only the first visible window in this order, so an open offer comes before progress
    // and progress before the ready notice. Hidden windows are passed over, and nothing happens
    // when none is open.
    for (QWidget* w : {found_.data(), static_cast<QWidget*>(progress_.data()), ready_.data()}) {
        if (w && w->isVisible()) {
            w->raise();
            w->activateWindow();
            return;
        }
    }
}

// Closes only the progress dialog, leaving an open offer or ready notice to the user. As in
// readyToInstall, disconnecting first keeps the close from counting as a cancel.
void StandardUserDriver::installationDismissed() {
    if (progress_) {
        progress_->disconnect();
        progress_->close();
    }
}

}  // namespace corvane
