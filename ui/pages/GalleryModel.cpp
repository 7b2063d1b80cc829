/*
 * Exposes a page store as a list model, reading every role from the store on each call. Only
 * rows_, the count the views were told of, is kept here, and it changes only between the begin and
 * end calls of the report methods. data and setData bound rows by the store's own count instead,
 * so a row the store has dropped gives nothing before its removal is reported.
 */
#include "GalleryModel.h"

#include "quillbox/imaging/Image.h"
#include "quillbox/pages/PageStore.h"

#include <QImage>
#include <QSize>

#include <memory>

namespace qbx::ui {

GalleryModel::GalleryModel(pages::PageStore& store, QObject* parent)
    : QAbstractListModel(parent), store_(store), rows_(store.count()) {}

int GalleryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

namespace {

// The store's picture as a QImage over the same pixels: the QImage holds a reference to the
// picture, so it stays valid however long a painter keeps it.
QImage sharedImage(std::shared_ptr<const imaging::Image> picture) {
    if (!picture || picture->empty() || picture->format() != imaging::PixelFormat::Bits24)
        return {};
    // The heap copy of the shared pointer keeps the picture alive; QImage runs the cleanup lambda,
    // which deletes it, once the last QImage sharing these pixels is gone. Pictures not in the
    // 24-bit format come back as a null image, which the delegate skips.
    auto* held = new std::shared_ptr<const imaging::Image>(std::move(picture));
    const imaging::Image& p = **held;
    return QImage(
        p.row(0), p.width(), p.height(), qsizetype(p.stride()), QImage::Format_RGB888,
        [](void* info) { delete static_cast<std::shared_ptr<const imaging::Image>*>(info); },
        held);
}

} // namespace

QVariant GalleryModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= store_.count())
        return {};
    const pages::Page& page = store_.page(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return QString::fromStdString(page.title);
    case Qt::CheckStateRole:
        return page.selected ? Qt::Checked : Qt::Unchecked;
    case ThumbnailRole:
        return sharedImage(store_.thumbnail(row));
    case PageSizeRole:
        // Only the shape counts for fitting: a 2480 × 3508 page gives 620 × 877.
        return QSize(page.imageWidth / 4, page.imageHeight / 4);
    case MarkRole:
        return QString::fromStdString(store_.markText(row));
    default:
        return {};
    }
}

bool GalleryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= store_.count())
        return false;
    // A draft sets the title only; a finished edit also saves it.
    if (role == Qt::EditRole || role == TitleDraftRole) {
        store_.setTitle(row, value.toString().toStdString());
        if (role == Qt::EditRole)
            store_.SaveTitle(row);
        return true;
    }
    if (role == Qt::CheckStateRole) {
        store_.setSelected(row, value.value<Qt::CheckState>() == Qt::Checked);
        return true;
    }
    return false;
}

Qt::ItemFlags GalleryModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
           Qt::ItemIsUserCheckable;
}

void GalleryModel::pageAdded(int index) {
    beginInsertRows({}, index, index);
    ++rows_;
    endInsertRows();
}

void GalleryModel::pageChanged(int index) {
    // Bounded by rows_, the rows the views know of.
    if (index < 0 || index >= rows_)
        return;
    const QModelIndex at = this->index(index);
    emit dataChanged(at, at);
}

void GalleryModel::pageRemoved(int index) {
    beginRemoveRows({}, index, index);
    --rows_;
    endRemoveRows();
}

void GalleryModel::pagesMoved(int from, int n, int to) {
    if (n < 1 || from == to)
        return;
    // Qt counts the destination in the list as it is before the move.
    const int destination = to > from ? to + n : to;
    // Moving one page from 2 to 5 gives destination 6, the slot after old row 5; moving it from 5
    // to 2 gives 2. In both cases rows 2 to 5 then repaint.
    beginMoveRows({}, from, from + n - 1, {}, destination);
    endMoveRows();
    // The pages between changed places too; the picture of every moved page is drawn anew.
    const int first = std::min(from, to);
    const int last = std::max(from, to) + n - 1;
    emit dataChanged(index(first), index(last));
}

void GalleryModel::allPagesRemoved() {
    beginResetModel();
    // The count is read anew from the store inside the reset.
    rows_ = store_.count();
    endResetModel();
}

} // namespace qbx::ui
