// The status line (1017): one line of white text on black, drawn from x = 5, y = 1. The
// whole strip is painted black first, so nothing of an earlier text is left.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace tavik::viewer
