// What the controller needs of the window: its lists, fields, status line, button
// pictures and video area. The window implements it with widgets; the controller
// never sees one.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include "viewer/DisplayMailbox.h"
#include "viewer/RecordingView.h"

namespace tavik::viewer {

class ViewerView : public RecordingView {
public:

    // The DVR list box: emptied, then these names in order.
    virtual void SetDvrNames(const QStringList& names) = 0;
    // The two drop-down list boxes shown or hidden.
    virtual void ShowDvrList(bool shown) = 0;
    virtual void ShowChannelList(bool shown) = 0;
    virtual QString DvrFieldText() const = 0;
    virtual void SetDvrFieldText(const QString& text) = 0;
    // The channel list box: emptied, then the numbers 1 to count.
    virtual void FillChannelList(int count) = 0;
    virtual void SetChannelFieldText(const QString& text) = 0;
    virtual void ShowStatus(const QString& text) = 0;
    // ShowRecording: the status line's right end, beside the status text.
    // The Connect button's picture: connect, or disconnect while connected.
    virtual void ShowConnected(bool connected) = 0;
    // The listen button's picture: the plain speaker while listening (as at start-up), the
    // struck-through one once listening was switched off.
    virtual void ShowListening(bool listening) = 0;
    // The talk button's picture: the struck-through microphone while talking, else the
    // plain one (as at start-up).
    virtual void ShowTalking(bool talking) = 0;
    // picture is owned by the controller and stays unchanged until the next call; posted
    // says what it holds. Null brings the placeholder picture back.
    virtual void ShowPicture(const QImage* picture, const PostedPicture& posted) = 0;
    // The largest size in device pixels a picture may need to be painted without
    // scaling: the video area's, or the screen's for full screen.
    virtual QSize PictureRoom() const = 0;
    // Draws the two skin bitmaps again.
    virtual void RepaintSkinBitmaps() = 0;
};

}  // namespace tavik::viewer
