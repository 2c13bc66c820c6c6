// The fixture of the tests that work the main window against a DVR: a ColourDvr on
// loopback that logs every frame it receives, stored as the window's only DVR, and the
// means to press the window's controls and read from the log what they sent.
#pragma once

#include <gtest/gtest.h>

#include <QListWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/SkinButton.h"
#include "viewer/ColourDvr.h"
#include "viewer/LoggedFrames.h"
#include "viewer/ViewerHarness.h"

namespace tavik::test {

class DvrWindowTest : public ::testing::Test {
protected:
    // The window opened on the DVR, not connected; adjust changes the simulator's other
    // options (its faults, its login reply).
    void OpenWithDvr(const std::function<void(sim::DvrSimOptions&)>& adjust = nullptr) {
        dvr = std::make_unique<ColourDvr>("127.0.0.1", 0, false, false, LogPath(), adjust);
        ASSERT_NE(dvr->port(), 0);
        h.WriteDvrs({{u"Colours", u"127.0.0.1", dvr->port()}});
        h.Open();
    }
    // Connect pressed, and the DVR has taken the login of this new connection.
    void Connect() {
        h.Click(viewer::ID_CONNECT);
        // "Image wait...", or already a picture's caption: a DVR that sends at once can
        // replace that text before the GUI thread takes it (the mailbox keeps the newest).
        ASSERT_TRUE(h.WaitFor([&] {
            const QString status = h.Status();
            return status == Padded(viewer::StatusText::kImageWait) ||
                   status.startsWith(QLatin1String("[CH="));
        }));
        ASSERT_TRUE(h.WaitFor([&] {
            for (const sim::ViewerStatus& v : dvr->simulator().Viewers()) {
                if (v.viewer > lastViewer_ && v.loggedIn) {
                    lastViewer_ = v.viewer;
                    return true;
                }
            }
            return false;
        }));
    }

    std::string LogPath() const { return h.home / "frames.jsonl"; }
    std::vector<LoggedFrame> Logged() const { return LoggedFrames(LogPath()); }
    std::vector<std::string> Sent(int type) const { return LoggedPayloads(LogPath(), type); }
    // Waits until count frames of the type were logged; their payloads, or what came.
    std::vector<std::string> WaitForSent(int type, size_t count) const {
        std::vector<std::string> sent;
        h.WaitFor([&] { return (sent = Sent(type)).size() >= count; });
        return sent;
    }

    void Press(int id) const { QTest::mousePress(h.Control(id), Qt::LeftButton); }
    void Release(int id) const { QTest::mouseRelease(h.Control(id), Qt::LeftButton); }
    // A tap on line of a list box, which its drop-down button has opened.
    void TapLine(int listId, int line) const {
        auto* list = h.Control<QListWidget>(listId);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(line)).center());
    }
    bool Shown(int id) const { return h.Control(id)->isVisible(); }

    // The picture of a button of the window at rest, once the pointer has left it.
    bool Shows(int buttonId, int iconId) const {
        QWidget* button = h.Control(buttonId);
        QTest::mouseMove(h.Control(viewer::ID_VIDEO_AREA));
        // The same button face with nothing but that icon on it, on the same ground.
        QWidget parent;
        const QWidget* ground = button->parentWidget();
        parent.setPalette(ground->palette());
        parent.setBackgroundRole(ground->backgroundRole());
        parent.setAutoFillBackground(ground->autoFillBackground());
        controls::SkinButton drawn(&parent);
        drawn.resize(button->size());
        drawn.SetBackgroundColors(QColor(255, 255, 255, 48), Qt::transparent, Qt::transparent);
        drawn.SetIcons(iconId, button->size());
        const QImage want = drawn.grab().toImage();
        return h.WaitFor([&] { return button->grab().toImage() == want; });
    }

    ViewerHarness h;
    std::unique_ptr<ColourDvr> dvr;
    int lastViewer_ = 0;  // the simulator's number of the last connection made
};

}  // namespace tavik::test
