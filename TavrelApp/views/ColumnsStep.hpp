#pragma once
// The swap wizard's columns step: the opened file's name and summary, the sheet picker and the
// header-row and stand-in switches, the PDF's hidden-word notice, the preview grid, and "Start
// Over" / "Review <n> Values". Built afresh each time the step is entered.

#include <QLocale>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace corvane {

class GridPreview;
class PDFHiddenNotice;
class SessionHost;
class SwapSession;

class ColumnsStep final : public QWidget {
    Q_OBJECT
public:
    // The host gives the open key at each action; the page keeps none.
    ColumnsStep(SwapSession* session, SessionHost* host, QWidget* parent = nullptr);

    // "Excel workbook · 1,204 rows · 37 values found"; counts in `locale`.
    static QString fileSummary(const SwapSession& session, const QLocale& locale = QLocale());

    QLabel* nameLabel() const { return name_; }
    QLabel* summaryLabel() const { return summary_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QComboBox* sheetPicker() const { return sheets_; }
    QCheckBox* headerRowBox() const { return headerRow_; }
    QCheckBox* standInsSwitch() const { return standIns_; }
    QLabel* description() const { return description_; }
    PDFHiddenNotice* notice() const { return notice_; }
    GridPreview* grid() const { return grid_; }
    QLabel* hint() const { return hint_; }
    QPushButton* startOverButton() const { return startOver_; }
    QPushButton* reviewButton() const { return review_; }

private:
    bool isDocument() const;
    void refreshFile();
    void refreshGrid();
    void refreshState();

    SwapSession* session_;
    SessionHost* host_;
    QLabel* name_;
    QLabel* summary_;
    QProgressBar* busy_;
    QWidget* sheetBox_;
    QComboBox* sheets_;
    QCheckBox* headerRow_;
    QCheckBox* standIns_;
    QLabel* description_;
    PDFHiddenNotice* notice_;
    GridPreview* grid_;
    QLabel* hint_;
    QPushButton* startOver_;
    QPushButton* review_;
    bool shownHeaderRow_ = true;
};

}  // namespace corvane
