// The help over the video area that F1 or "?" opens: every key of the main window and
// what it does (KeyCommand::Help), white on the skin's dark ground like the status line,
// in a font as large as the area allows. The window closes it at the next key or press.
#pragma once

#include <QWidget>

namespace tavik::viewer {

class KeyHelpOverlay : public QWidget {
    Q_OBJECT

public:
    explicit KeyHelpOverlay(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavik::viewer
