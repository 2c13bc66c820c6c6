/*
 * Screens every application event before it reaches its widget. Key events count only when their
 * widget's top window is window_ or other_. Presses and releases go first to keys_, and some of
 * the keys it leaves are then swallowed. Left-button presses and releases on widgets that Owned
 * accepts are reported to pointer_, but the filter never swallows a mouse event.
 */
#include "viewer/MessageFilter.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace tavik::viewer {

bool MessageFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease ||
        type == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Keys aimed at any other window, such as a dialog or message box, are left alone.
        if (widget == nullptr ||
            (widget->window() != window_ && (other_ == nullptr || widget->window() != other_))) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // ShortcutOverride is not offered to keys_, so the handler sees each key only as its press
        // and its release.
        if (type != QEvent::ShortcutOverride && keys_(widget, *key, type == QEvent::KeyPress)) {
            return true;
        }
        if (type == QEvent::KeyRelease) {
            return false;
        }
        // Accepting the ShortcutOverride as well as the press keeps these keys from acting as
        // shortcuts.
        return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
               key->key() == Qt::Key_Escape || (key->modifiers() & Qt::AltModifier) != 0;
    }
    // A quick second tap comes as a press followed by a double-click event; the press
    // alone counts, so each tap acts once.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            Owned(widget)) {
            pointer_(widget, type == QEvent::MouseButtonPress);
        }
    }
    return false;
}

bool MessageFilter::Owned(const QWidget* widget) const {
    // Climbs from window to owner window. For example, a message box whose parent is a dialog
    // owned by window_ gives box, then dialog, then window_, and so true. The climb ends false at
    // a window with no parent.
    for (const QWidget* w = widget->window(); w != nullptr;
         w = w->parentWidget() != nullptr ? w->parentWidget()->window() : nullptr) {
        if (w == window_) {
            return true;
        }
    }
    return false;
}

}  // namespace tavik::viewer
