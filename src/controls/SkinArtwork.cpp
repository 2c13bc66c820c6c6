#include "controls/SkinArtwork.h"

#include <QFile>
#include <QString>

namespace tavik::controls {

namespace {

QString PicturePath(int id) {
    return QStringLiteral(":/skin/%1.svg").arg(id);
}

}  // namespace

QIcon SkinIcon(int id) {
    const QString path = PicturePath(id);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QPixmap SkinBitmap(int id) {
    const QString path = PicturePath(id);
    return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

}  // namespace tavik::controls
