/*
 * Turns the window's key events into KeyTarget calls, help showing and picture commands. OnKey
 * reads each key through KeyCommand::ForKey. A camera key's release is parked in pendingRelease_
 * while settleTimer_ runs, and a fresh press of the same key cancels it. Any other fresh
 * non-modifier press, another camera key's release, a pointer press, a lost keyboard or the
 * timeout delivers it through Settle.
 */
#include "viewer/KeyboardControl.h"

#include "viewer/KeyCommand.h"
#include "viewer/KeyTarget.h"

namespace tavik::viewer {

namespace {

// Held for other keys: alone, they are no key yet.
bool IsModifier(int key) {
    // CapsLock and NumLock count too, so toggling them neither delivers a waiting release nor
    // closes the help.
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_AltGr || key == Qt::Key_Meta || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R || key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
}

}  // namespace

KeyboardControl::KeyboardControl(KeyTarget& target, QWidget* help,
                                 std::function<void(KeyCommand::Kind)> picture, QObject* parent)
    : QObject(parent), target_(target), help_(help), picture_(std::move(picture)) {
    // One shot: a release waits kReleaseSettleMs (50 ms) once, then Settle delivers it.
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(kReleaseSettleMs);
    connect(&settleTimer_, &QTimer::timeout, this, [this] { Settle(); });
}

bool KeyboardControl::OnKey(const QKeyEvent& key, bool pressed, bool typing) {
    using Kind = KeyCommand::Kind;
    const int code = key.key();
    const KeyCommand command = KeyCommand::ForKey(code, key.modifiers());
    const bool camera = command.kind == Kind::Camera && !typing;
    if (pressed && !key.isAutoRepeat() && !IsModifier(code)) {
        // Example: camera key 3 released at 0 ms leaves pendingRelease_ at 3; its press at 5 ms
        // lands here, so the target sees neither the release nor the press and the camera keeps
        // moving.
        if (camera && command.value == pendingRelease_) {
            // An unmarked repeat: the key is still held.
            settleTimer_.stop();
            pendingRelease_ = 0;
            return true;
        }
        // Delivered before this press acts, so the target gets the release ahead of the new
        // command.
        Settle();
    }
    // Any key closes the help and does nothing else.
    if (pressed && help_->isVisible() && !IsModifier(code)) {
        // Only a fresh press closes it, so the repeats of the F1 that opened it leave it open.
        if (!key.isAutoRepeat()) {
            help_->hide();
        }
        return true;
    }
    // F1 is no text.
    if ((typing && code != Qt::Key_F1) || command.kind == Kind::None) {
        return false;
    }
    // A held key repeats; its press has done all it does.
    if (key.isAutoRepeat()) {
        return true;
    }
    if (!pressed) {
        if (camera) {
            // Only one release can wait, so another camera key's waiting release goes out before
            // this one replaces it.
            Settle();
            pendingRelease_ = command.value;
            settleTimer_.start();
        }
        return true;
    }
    switch (command.kind) {
        case Kind::Camera:
            target_.CameraKeyPressed(command.value);
            break;
        case Kind::Channel:
            target_.ChannelKey(command.value);
            break;
        case Kind::Capture:
            target_.RequestSnapshot();
            break;
        case Kind::Listen:
            target_.ToggleListen();
            break;
        case Kind::Talk:
            target_.ToggleTalk();
            break;
        case Kind::Record:
            target_.ToggleRecording();
            break;
        case Kind::Help:
            help_->raise();
            help_->show();
            break;
        case Kind::FullScreen:
        case Kind::LeaveFullScreen:
        case Kind::ZoomIn:
        case Kind::ZoomOut:
        case Kind::WholePicture:
        case Kind::Statistics:
        case Kind::Wall:
            picture_(command.kind);
            break;
        case Kind::None:
            break;
    }
    return true;
}

void KeyboardControl::OnPointerPressed() {
    help_->hide();
    Settle();
}

void KeyboardControl::OnKeyboardLost() {
    Settle();
    target_.ReleaseCameraKeys();
}

void KeyboardControl::Settle() {
    settleTimer_.stop();
    // Cleared before the call, so a Settle reached again from the target does not send the release
    // twice.
    if (pendingRelease_ != 0) {
        const int id = pendingRelease_;
        pendingRelease_ = 0;
        target_.CameraKeyReleased(id);
    }
}

}  // namespace tavik::viewer
