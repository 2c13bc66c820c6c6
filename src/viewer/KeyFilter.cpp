/*
 * Event filter that consumes key presses and shortcut overrides in window_'s widgets when the key
 * is Return, Enter or Escape or Alt is held. It lets every other event through.
 */
#include "viewer/KeyFilter.h"

#include <QKeyEvent>

namespace tavik::viewer {

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) {
        return false;
    }
    const auto* widget = qobject_cast<QWidget*>(watched);
    // Objects that are not widgets, and widgets of other top-level windows, are left alone.
    if (widget == nullptr || widget->window() != window_) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
           key->key() == Qt::Key_Escape || (key->modifiers() & Qt::AltModifier) != 0;
}

}  // namespace tavik::viewer
