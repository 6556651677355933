#pragma once

#include "TavrelKit/key/KeyFile.hpp"

#include <QWidget>

#include <memory>

class QListWidget;
class QMenu;
class QToolButton;

namespace corvane {

class AppModel;

// The list of project keys with their rows, context menus and the "New Key" and "Import" bar.
// The list's selection is the model's: a rebuild never writes it back.
class SidebarView final : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(AppModel& app, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QToolButton* newKeyButton() const { return newKey_; }
    QToolButton* importButton() const { return import_; }
    // The context menu of a key's row, built from its state now.
    std::unique_ptr<QMenu> contextMenu(const tavrel::KeyFile& file);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void selectionFromList();
    void paintButtons();

    AppModel& app_;
    QListWidget* list_;
    QToolButton* newKey_;
    QToolButton* import_;
};

}  // namespace corvane
