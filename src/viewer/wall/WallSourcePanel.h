// The wall's side panel: the DVRs of the DVR list, each with its channels (as many as its
// DVR reported once a tile has reached it; before that 1 to 16). A channel dragged onto a
// tile is shown there. GUI thread only.
#pragma once

#include <QStringList>
#include <QTreeWidget>

#include <map>

namespace tavik::viewer {

class WallSourcePanel : public QTreeWidget {
public:
    static constexpr int kChannelsUnknown = 16;

    explicit WallSourcePanel(QWidget* parent);

    // The DVRs, in the list's order; the channel counts learnt stay with their names.
    void SetDvrs(const QStringList& names);
    // dvr reported count channels (0: forget it, back to kChannelsUnknown).
    void SetChannelCount(const QString& dvr, int count);
    // The channels listed under dvr; 0 when it is not listed.
    int ChannelsOf(const QString& dvr) const;
    // Where channel of dvr is listed, in the viewport's coordinates; empty when not listed.
    QRect ChannelRect(const QString& dvr, int channel) const;

    // What a drag of items carries: one channel's line, for a tile to take; else null.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;

private:
    QTreeWidgetItem* DvrItem(const QString& dvr) const;
    void FillChannels(QTreeWidgetItem* dvr, int count);

    std::map<QString, int> counts_;  // learnt channel counts, by DVR name
};

}  // namespace tavik::viewer
