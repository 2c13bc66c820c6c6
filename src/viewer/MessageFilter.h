// The main window's filter of every event of the program, run before the event reaches
// its widget, as the handheld's message filter was:
// - keys: Enter, Escape and every Alt combination aimed at one of the main window's
//   widgets are swallowed, so they neither close nor drive it;
// - pointer: each left-button press and release on a widget of the main window or of a
//   window it owns (the configuration dialog, a message box) is handed to the window
//   first, with the widget it is addressed to, and then goes on to that widget as usual.
// Installed on the application; GUI thread only.
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace tavik::viewer {

class MessageFilter : public QObject {
public:
    // target is the widget the press (pressed true) or release is addressed to.
    using PointerHandler = std::function<void(QWidget* target, bool pressed)>;

    MessageFilter(QWidget* window, PointerHandler pointer, QObject* parent)
        : QObject(parent), window_(window), pointer_(std::move(pointer)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // widget lies in window_ or in a window that window_ owns, however deep.
    bool Owned(const QWidget* widget) const;

    QWidget* window_;
    PointerHandler pointer_;
};

}  // namespace tavik::viewer
