#pragma once
// The update bar: an icon, a title that shortens to fit, and the buttons the offer allows, with
// a popover holding the release notes. It reads the banner's offer and reports the user's
// choice through UpdateBanner::choose.
#include "UpdateBannerKit/UpdateBannerLogic.hpp"

#include <QFrame>
#include <QHash>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class UpdateBanner;
struct UpdateBannerOffer;

// The title's three forms, longest first; the first that fits is shown.
class UpdateBannerTitle : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBannerTitle(QWidget* parent = nullptr);
    void setTexts(const QString& full, const QString& secondary, const QString& shortest);
    int variant() const { return variant_; }  // 1, 2 or 3
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void choose();
    QLabel* main_;
    QLabel* secondary_;
    QString full_, secondaryText_, shortest_;
    int variant_ = 1;
};

class UpdateNotesPopover : public QFrame {
    Q_OBJECT
public:
    UpdateNotesPopover(UpdateBanner& banner, const UpdateBannerOffer& offer, QWidget* parent);
    QPushButton* installButton() const { return install_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* releaseNotesButton() const { return releaseNotes_; }
    QLabel* notesLabel() const { return notes_; }

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void chooseInstall();
    UpdateBanner& banner_;
    QPushButton* install_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* releaseNotes_ = nullptr;
    QLabel* notes_ = nullptr;
};

class UpdateBannerView : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBannerView(UpdateBanner& banner, QWidget* parent = nullptr);

    // Control+Alt+Shift: Super chords belong to the desktop.
    static QKeySequence shortcut(UpdateBannerAction action);
    static QString installLabel(UpdateBannerStage stage);

    QPushButton* button(UpdateBannerAction action) const { return buttons_.value(action); }
    UpdateBannerTitle* title() const { return title_; }
    bool showNotes() const { return popover_ && popover_->isVisible(); }
    UpdateNotesPopover* notesPopover() const { return popover_; }
    void whatsNewTapped();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void choose(UpdateBannerChoice choice);

    UpdateBanner& banner_;
    UpdateBannerTitle* title_ = nullptr;
    QHash<UpdateBannerAction, QPushButton*> buttons_;
    QPointer<UpdateNotesPopover> popover_;
};

}  // namespace corvane
