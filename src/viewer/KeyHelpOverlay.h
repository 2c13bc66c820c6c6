// The help over the video area (or the wall) that F1 or "?" opens: every key and what it
// does (the window's: KeyCommand::Help), white on the skin's dark ground like the status line,
// in a font as large as the area allows. The window closes it at the next key or press.
#pragma once

#include <QWidget>

#include <span>

#include "viewer/KeyCommand.h"

namespace tavik::viewer {

class KeyHelpOverlay : public QWidget {
    Q_OBJECT

public:
    // lines: the keys listed; the main window's by default.
    explicit KeyHelpOverlay(QWidget* parent,
                            std::span<const KeyCommand::HelpLine> lines = KeyCommand::Help());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::span<const KeyCommand::HelpLine> lines_;
};

}  // namespace tavik::viewer
