#pragma once

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;
class QPushButton;

namespace corvane {

class AppModel;

// The first-run screen: what Corvane does, three steps, and the two ways to get a key.
class WelcomeView final : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(AppModel& app, QWidget* parent = nullptr);
    QPushButton* importButton() const { return import_; }
    QPushButton* newKeyButton() const { return newKey_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintSymbols();

    QPushButton* import_;
    QPushButton* newKey_;
    std::vector<std::pair<QLabel*, QString>> symbols_;
};

}  // namespace corvane
