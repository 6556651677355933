#pragma once
// The swap wizard's last page: what was written, a before/after preview of the changed cells, and
// the copies for an AI chat (a Markdown table of a sheet, or a document's text). Built afresh each
// time the step is entered, so its own state (result lines, the row picker) starts over.

#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QMenu;
class QSpinBox;
class QToolButton;
class QPushButton;
class QFrame;
class QGridLayout;
class QVBoxLayout;

namespace corvane {

class SessionHost;
class SwapSession;

class DoneStep final : public QWidget {
    Q_OBJECT

public:
    DoneStep(SessionHost& host, SwapSession& session, QWidget* parent = nullptr);
    ~DoneStep() override;

    // The data rows a Markdown copy of all rows holds (blank rows and the header row left out).
    int64_t totalRows() const { return totalRows_; }
    // Copies the swapped sheet's rows as a Markdown table: all (count 0), the first `count`, or
    // the closed range `from` … `to` in either order.
    void copyAll();
    void copyFirst(int64_t count);
    void copyRange(int64_t from, int64_t to);
    // Copies a document's paragraphs, joined by blank lines.
    void copyText();
    // Opens the row picker at 1 … min(total, 20).
    void chooseRows();
    QFrame* rowPicker() const { return picker_; }

private:
    void build();
    void buildPreview(QVBoxLayout* page);
    void buildCopySection(QVBoxLayout* page);
    void copyMarkdown(int kind, int64_t a, int64_t b);
    bool writeClipboard(const QString& text);
    void showResult(const QString& text);

    SessionHost& host_;
    SwapSession& session_;
    int64_t totalRows_ = 0;
    QWidget* resultLine_ = nullptr;
    QLabel* resultText_ = nullptr;
    QFrame* picker_ = nullptr;
    QSpinBox* fromRow_ = nullptr;
    QSpinBox* toRow_ = nullptr;
    QToolButton* markdown_ = nullptr;
};

}  // namespace corvane
