#pragma once
// Text styles the shell's views share: titles, secondary text and captions, resolved from the
// palette whenever it changes.

#include <QLabel>
#include <QString>

class QProgressBar;
class QVBoxLayout;

namespace corvane {

// The shell's own type ramp, larger than the wizard steps' one (StepStyle.hpp).
enum class ShellText { largeTitle, title2, body, callout, caption };

// A label drawn in the palette's secondary text colour; it follows palette changes.
class SecondaryLabel final : public QLabel {
    Q_OBJECT
public:
    explicit SecondaryLabel(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();
    bool applying_ = false;
};

void applyTextStyle(QWidget* widget, ShellText style, bool bold = false);
QLabel* makeTitle(const QString& text, ShellText style = ShellText::title2, QWidget* parent = nullptr);
// Secondary text that wraps and is never squeezed below its height.
SecondaryLabel* makeSecondaryText(const QString& text, QWidget* parent = nullptr);
// A column for centred content: at most `maxWidth` wide and centred in `parent`, whose layout
// it fills; wrapped labels inside it wrap at the column's width. Returns the column's layout.
QVBoxLayout* makeCentredColumn(QWidget* parent, int maxWidth, int spacing, int margin);
// A small indeterminate progress indicator.
QProgressBar* makeSpinner(QWidget* parent = nullptr);

}  // namespace corvane
