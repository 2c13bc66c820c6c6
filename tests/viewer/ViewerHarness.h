// A main window on Qt's offscreen platform with a home folder of its own, and the means
// to drive it as a user would: click its buttons, read its status line and lists, and
// wait (boundedly, running the event loop) for what the display thread posts.
#pragma once

#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "config/AppPaths.h"
#include "config/ConfigStore.h"
#include "support/TempDir.h"
#include "viewer/ControlId.h"
#include "viewer/LiveViewWindow.h"
#include "viewer/StatusLine.h"
#include "viewer/StatusText.h"
#include "viewer/VideoArea.h"
#include "viewer/ViewerController.h"

namespace tavik::test {

// Generous: a busy machine makes a test slow, never wrong.
inline constexpr int kViewerWaitMs = 20000;

inline QString Padded(const char* text) {
    return QString::fromLatin1(viewer::StatusText::Padded(text));
}

struct StoredDvr {
    std::u16string name;
    std::u16string address;
    int32_t port;
    int32_t connectType = CONNECT_STATIC_IP;
    std::u16string serverAddress = u"";
    std::u16string mac = u"";
};

class ViewerHarness {
public:
    // setup.bin in the home folder with the template and these DVRs.
    void WriteDvrs(const std::vector<StoredDvr>& dvrs) {
        const AppPaths paths = AppPaths::ForHome(home.path());
        DvrList list;
        ConfigStore store(paths.SetupFile(), &list);
        store.Load();
        for (const StoredDvr& d : dvrs) {
            store.Add(d.name, d.address, d.serverAddress, d.mac, d.port, u"", u"", d.connectType);
        }
        paths.CreateConfigFolder();
        store.Save();
    }

    viewer::LiveViewWindow& Open(int width = 480, int height = 800) {
        window =
            std::make_unique<viewer::LiveViewWindow>(AppPaths::ForHome(home.path()), width, height);
        window->show();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(window.get());
        return *window;
    }

    template <typename T = QWidget>
    T* Control(int id) const {
        return window->findChild<T*>(QString::number(id));
    }
    viewer::ViewerController& controller() const { return window->controller(); }

    QString Status() const { return Control<viewer::StatusLine>(viewer::ID_STATUS_LINE)->text(); }
    QStringList Lines(int listId) const {
        QStringList lines;
        const auto* list = Control<QListWidget>(listId);
        for (int i = 0; i < list->count(); ++i) {
            lines.push_back(list->item(i)->text());
        }
        return lines;
    }
    QString FieldText(int id) const { return Control<QLineEdit>(id)->text(); }

    void Click(int id) const { QTest::mouseClick(Control<QPushButton>(id), Qt::LeftButton); }

    template <typename Condition>
    static bool WaitFor(Condition done, int limitMs = kViewerWaitMs) {
        return QTest::qWaitFor(done, limitMs);
    }
    bool WaitForStatus(const QString& text) const {
        return WaitFor([&] { return Status() == text; });
    }
    bool WaitForCaption() const {
        return WaitFor([&] { return Status().startsWith(QLatin1String("[CH=")); });
    }

    // What the video area shows now, at its own size.
    QImage VideoPixels() const {
        return Control<viewer::VideoArea>(viewer::ID_VIDEO_AREA)->grab().toImage();
    }

    TempDir home;
    std::unique_ptr<viewer::LiveViewWindow> window;
};

}  // namespace tavik::test
