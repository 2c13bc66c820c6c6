// The main window's filter of every event of the program, run before the event reaches
// its widget, as the handheld's message filter was:
// - keys: each press and release aimed at one of the main window's widgets (or of the
//   window that stands in for it) is handed to the window first, which takes the keys it acts on;
//   of the rest, Enter, Escape and every Alt combination are swallowed, so they neither close nor
//   drive it;
// - pointer: each left-button press and release on a widget of the main window or of a
//   window it owns (the configuration dialog, a message box) is handed to the window
//   first, with the widget it is addressed to, and then goes on to that widget as usual.
// Installed on the application; GUI thread only.
#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include <functional>

namespace tavik::viewer {

class MessageFilter : public QObject {
public:
    // target is the widget the press (pressed true) or release is addressed to.
    using PointerHandler = std::function<void(QWidget* target, bool pressed)>;
    // target is the widget the key press (pressed true) or release is addressed to; true
    // when the window acted on it, and the key goes no further.
    using KeyHandler = std::function<bool(QWidget* target, const QKeyEvent& key, bool pressed)>;

    MessageFilter(QWidget* window, PointerHandler pointer, KeyHandler keys, QObject* parent)
        : QObject(parent), window_(window), pointer_(std::move(pointer)), keys_(std::move(keys)) {}

    // Keys aimed at other, a window that stands in for the main window (full screen),
    // are handled as the main window's.
    void KeysAlsoOf(QWidget* other) { other_ = other; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // widget lies in window_ or in a window that window_ owns, however deep.
    bool Owned(const QWidget* widget) const;

    QWidget* window_;
    QWidget* other_ = nullptr;
    PointerHandler pointer_;
    KeyHandler keys_;
};

}  // namespace tavik::viewer
