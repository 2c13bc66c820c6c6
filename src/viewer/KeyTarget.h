// What the keys of KeyCommand act on: the window's controller, or the wall's selected
// tile. GUI thread only.
#pragma once

namespace tavik::viewer {

class KeyTarget {
public:
    virtual ~KeyTarget() = default;

    // A key standing for camera button id pressed or released (repeats not reported):
    // the release stops the camera that its press moved.
    virtual void CameraKeyPressed(int id) = 0;
    virtual void CameraKeyReleased(int id) = 0;
    // The keyboard went elsewhere: the held camera keys' releases will not come.
    virtual void ReleaseCameraKeys() = 0;
    virtual void ChannelKey(int channel) = 0;  // 1 to 9
    virtual void RequestSnapshot() = 0;
    virtual void ToggleListen() = 0;
    virtual void ToggleTalk() = 0;
    virtual void ToggleRecording() = 0;
};

}  // namespace tavik::viewer
