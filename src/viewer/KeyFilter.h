// Keeps keys from closing or driving the main window, as the handheld's message filter
// did: Enter, Escape and every Alt combination aimed at one of its widgets are
// swallowed before anything sees them. Installed on the application.
#pragma once

#include <QObject>
#include <QWidget>

namespace tavik::viewer {

class KeyFilter : public QObject {
public:
    KeyFilter(QWidget* window, QObject* parent) : QObject(parent), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};

}  // namespace tavik::viewer
