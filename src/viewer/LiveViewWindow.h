// The main window: the handheld's screen as a fixed-size window titled "Tavik Viewer",
// built from LiveViewTemplate, laid out by ScreenLayout for its size, and driven by a
// ViewerController that it owns. It closes only through the desktop (its close button
// or the session's close request); Enter and Escape do nothing. The controls sit on the
// viewport of its own scroll area, which a ScrollHelper scrolls when the layout is
// larger than the window.
#pragma once

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QListWidget>

#include <map>
#include <memory>

#include "config/AppPaths.h"
#include "viewer/ScreenLayout.h"
#include "viewer/ViewerView.h"

namespace tavik::controls {
class ScrollHelper;
class SkinButton;
}  // namespace tavik::controls

namespace tavik::viewer {

class KeyFilter;
class SkinStrip;
class StatusLine;
class VideoArea;
class ViewerController;

class LiveViewWindow : public QAbstractScrollArea, public ViewerView {
    Q_OBJECT

public:
    // screenWidth x screenHeight is the client area: the screen the layout is made for.
    LiveViewWindow(AppPaths paths, int screenWidth, int screenHeight);
    // Shuts the controller down (setup.bin saved, connection torn down) first.
    ~LiveViewWindow() override;

    ViewerController& controller() { return *controller_; }
    const ScreenLayout& layout() const { return layout_; }
    // The control with this id (ControlId), or null.
    QWidget* Control(int id) const;

    // ViewerView
    void SetDvrNames(const QStringList& names) override;
    QString DvrFieldText() const override;
    void SetDvrFieldText(const QString& text) override;
    void FillChannelList(int count) override;
    void SetChannelFieldText(const QString& text) override;
    void ShowStatus(const QString& text) override;
    void ShowConnected(bool connected) override;
    void ShowPicture(const QImage* picture) override;
    QSize VideoPixelSize() const override;
    void RepaintSkinBitmaps() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void PlaceControls();
    void SetIcon(controls::SkinButton* button, const IconChoice& in, const IconChoice& out);

    const ScreenLayout layout_;
    std::unique_ptr<controls::ScrollHelper> scroller_;
    std::map<int, QWidget*> controls_;  // by ControlId; children of this window
    controls::SkinButton* connectButton_ = nullptr;
    QLineEdit* dvrField_ = nullptr;
    QListWidget* dvrList_ = nullptr;
    QLineEdit* channelField_ = nullptr;
    QListWidget* channelList_ = nullptr;
    StatusLine* statusLine_ = nullptr;
    VideoArea* videoArea_ = nullptr;
    SkinStrip* topBar_ = nullptr;
    SkinStrip* controlPanel_ = nullptr;
    KeyFilter* keyFilter_ = nullptr;  // installed on the application, child of this window
    std::unique_ptr<ViewerController> controller_;
};

}  // namespace tavik::viewer
