/*
 * Shows the DVRs as top-level lines, each with its channel lines as children. counts_ keeps the
 * reported channel counts by name, so rebuilding the tree in SetDvrs keeps them. mimeData turns
 * one dragged channel line into WallTile's encoding of DVR name and channel number.
 */
#include "viewer/wall/WallSourcePanel.h"

#include <QMimeData>

#include <algorithm>

#include "viewer/wall/WallTile.h"

namespace tavik::viewer {

namespace {

// The channel's number on its line; 0 on a DVR's line.
constexpr int kChannelRole = Qt::UserRole;

}  // namespace

WallSourcePanel::WallSourcePanel(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The wall's keys go to its tiles.
    setFocusPolicy(Qt::NoFocus);
}

void WallSourcePanel::SetDvrs(const QStringList& names) {
    // Deletes every line; counts_ is kept, so the new lines get the counts learnt before.
    clear();
    for (const QString& name : names) {
        auto* dvr = new QTreeWidgetItem(this, QStringList{name});
        dvr->setData(0, kChannelRole, 0);
        // DVR lines are enabled but neither selectable nor draggable, so drags start only from
        // channel lines.
        dvr->setFlags(Qt::ItemIsEnabled);
        const auto known = counts_.find(name);
        FillChannels(dvr, known != counts_.end() ? known->second : kChannelsUnknown);
    }
    expandAll();
}

void WallSourcePanel::SetChannelCount(const QString& dvr, int count) {
    // A count of zero or less forgets the DVR, so its line falls back to kChannelsUnknown.
    if (count <= 0) {
        counts_.erase(dvr);
        count = kChannelsUnknown;
    } else {
        // Tiles choose from channel 1 to 16 at most.
        count = std::min(count, WallLayout::kMaxChannel);
        counts_[dvr] = count;
    }
    // The channel lines are rebuilt only when the count changes, so a repeated report keeps the
    // existing lines and their selection.
    if (QTreeWidgetItem* item = DvrItem(dvr); item != nullptr && item->childCount() != count) {
        FillChannels(item, count);
    }
}

int WallSourcePanel::ChannelsOf(const QString& dvr) const {
    const QTreeWidgetItem* item = DvrItem(dvr);
    return item != nullptr ? item->childCount() : 0;
}

QRect WallSourcePanel::ChannelRect(const QString& dvr, int channel) const {
    const QTreeWidgetItem* item = DvrItem(dvr);
    if (item == nullptr || channel < 1 || channel > item->childCount()) {
        return {};
    }
    // FillChannels adds channels 1 to count in order, so channel n is child n - 1.
    return visualItemRect(item->child(channel - 1));
}

QMimeData* WallSourcePanel::mimeData(const QList<QTreeWidgetItem*>& items) const {
    // A DVR line has no parent and several lines make no single channel; neither gives a drag.
    if (items.size() != 1 || items.front()->parent() == nullptr) {
        return nullptr;
    }
    const QTreeWidgetItem* channel = items.front();
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(WallTile::kChannelMime),
                  WallTile::EncodeChannel(
                      {channel->parent()->text(0), channel->data(0, kChannelRole).toInt()}));
    return data;
}

QTreeWidgetItem* WallSourcePanel::DvrItem(const QString& dvr) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        // With duplicate names, the first line wins.
        if (topLevelItem(i)->text(0) == dvr) {
            return topLevelItem(i);
        }
    }
    return nullptr;
}

void WallSourcePanel::FillChannels(QTreeWidgetItem* dvr, int count) {
    // takeChildren detaches the lines, and qDeleteAll then deletes them.
    qDeleteAll(dvr->takeChildren());
    for (int channel = 1; channel <= count; ++channel) {
        auto* item =
            new QTreeWidgetItem(dvr, QStringList{QStringLiteral("Channel %1").arg(channel)});
        item->setData(0, kChannelRole, channel);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    }
}

}  // namespace tavik::viewer
