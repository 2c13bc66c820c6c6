// The status line (1017): one line of white text on black, drawn from x = 5, y = 1. The
// whole strip is painted black first, so nothing of an earlier text is left. Its right
// end may hold a second text, a red dot before it while recording; the text on the left
// keeps its place and is cut short where that begins.
#pragma once

#include <QString>
#include <QWidget>

namespace tavik::viewer {

class StatusLine : public QWidget {
public:
    explicit StatusLine(QWidget* parent);

    // Font of fontHeight pixels from cell top to bottom, like the handheld's status font.
    void SetFontHeight(int fontHeight);
    void SetText(const QString& text);
    const QString& text() const { return text_; }
    // The right end: with dot, a red dot and text (the recording's running time); else
    // text alone, or nothing when it is empty.
    void SetRightText(bool dot, const QString& text);
    bool dotShown() const { return dot_; }
    const QString& rightText() const { return rightText_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool dot_ = false;
    QString rightText_;
};

}  // namespace tavik::viewer
