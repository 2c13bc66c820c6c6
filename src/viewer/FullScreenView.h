// The top-level window the video area moves into for full screen: black, without
// frame or other controls, the video area covering it. Closing it (through the
// desktop) only asks to leave full screen. GUI thread only.
#pragma once

#include <QWidget>

#include <functional>

namespace tavik::viewer {

class FullScreenView : public QWidget {
public:
    // owner: the main window, which keeps this as its own; leave: what closing it does;
    // keyboardLost: what the keyboard going to another window does.
    FullScreenView(QWidget* owner, std::function<void()> leave, std::function<void()> keyboardLost);

    // video moves in (null: out), covering this window.
    void Hold(QWidget* video);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<void()> leave_;
    std::function<void()> keyboardLost_;
    QWidget* video_ = nullptr;  // child while held
};

}  // namespace tavik::viewer
