// The statistics panel over the video area's top left corner (I): what the connection
// receives, decodes and shows, refreshed about twice a second while it is shown and
// not at all while it is hidden. GUI thread only.
#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "viewer/StatisticsSampler.h"

namespace tavik::viewer {

class StatisticsOverlay : public QWidget {
public:
    static constexpr int kRefreshMs = 500;

    // sample gives the figures since its last call; restart makes the next call begin
    // the measuring again.
    StatisticsOverlay(QWidget* parent, std::function<StatisticsFigures()> sample,
                      std::function<void()> restart);

    void Toggle();
    const StatisticsFigures& figures() const { return figures_; }
    // The panel's text, line by line, as of the last refresh.
    const QStringList& Lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Refresh();
    // The text of figures_; made at each refresh, so the paints in between (the picture
    // under the panel repaints it with every frame) only draw it.
    QStringList FormatLines() const;
    void Fit();

    std::function<StatisticsFigures()> sample_;
    std::function<void()> restart_;
    StatisticsFigures figures_;
    QStringList lines_;
    QTimer timer_;
};

}  // namespace tavik::viewer
