#pragma once
// The swap wizard's review page: notices about the file, the name suggestions with the local
// model's second opinion, every finding by kind with its stand-in (each can be left out), a term
// the rules missed, and the swap bar. One tree view over a model; only the few interactive rows
// carry widgets, so a scan of tens of thousands of values stays quick.

#include "TavrelApp/NameSuggestions.hpp"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace corvane {

class ReviewModel;
class SessionHost;
class SwapSession;

class ReviewStep final : public QWidget {
    Q_OBJECT

public:
    ReviewStep(SessionHost& host, SwapSession& session, QWidget* parent = nullptr);
    ~ReviewStep() override;

    ReviewModel* model() const { return model_; }
    QTreeView* list() const { return list_; }

    // "Sheet2!B4, Sheet2!B9, Sheet2!C2 and 1 more": the first three cells of a suggestion.
    static QString cellList(const NameSuggestion& suggestion, const std::vector<std::u16string>& sheetNames);
    // The estimate under the suggestions: what the local model would read, and how long.
    static QString estimateText(int64_t cells, int64_t seconds);
    static QString summaryText(int64_t asked, int64_t failed, int64_t skipped);

    // Adds the typed term with the chosen kind and empties the field; nothing for a blank one.
    void addTerm();
    // The swap button's action, when it is enabled.
    void swap();
    void includeAll(int kind);
    void leaveAll(int kind);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildList();
    void installRowWidgets();
    QWidget* makeKindHeader(int kind);
    QWidget* makeSuggestionRow(const NameSuggestion& suggestion);
    QWidget* makeModelRow();
    QWidget* makeTermRow();
    void showModelRow();
    void updateBar();

    SessionHost& host_;
    SwapSession& session_;
    ReviewModel* model_ = nullptr;
    QTreeView* list_ = nullptr;
    QLabel* replaced_ = nullptr;
    QPushButton* swap_ = nullptr;
    QPushButton* askModel_ = nullptr;
    // The term row's state, kept across rebuilds of the list.
    QString newValue_;
    int newKind_ = 0;
    QLineEdit* term_ = nullptr;
    QComboBox* kind_ = nullptr;
    QPushButton* add_ = nullptr;
};

}  // namespace corvane
