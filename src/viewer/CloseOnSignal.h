// Turns SIGINT and SIGTERM (Ctrl+C in a terminal, a session that ends) into the same
// close request as the window's close button, so shutdown runs in order and setup.bin is
// saved. Construct it on the main thread before any other thread starts: it blocks the
// two signals, and threads started later inherit that, so only its descriptor sees them.
#pragma once

#include <QSocketNotifier>
#include <QWidget>

namespace tavik::viewer {

class CloseOnSignal {
public:
    CloseOnSignal();
    ~CloseOnSignal();
    CloseOnSignal(const CloseOnSignal&) = delete;
    CloseOnSignal& operator=(const CloseOnSignal&) = delete;

    // From now on a signal closes window. Once a QApplication exists.
    void Watch(QWidget* window);

private:
    int fd_ = -1;  // signalfd of SIGINT and SIGTERM
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tavik::viewer
