#pragma once

#include <QAbstractListModel>

namespace qbx::pages {
class PageStore;
}

namespace qbx::ui {

// The pages of a page store as a list model, one row a page. The store owns the pages; the model
// holds only the number of rows the views were told of, and follows the store's reports
// (pageAdded, pageRemoved, pagesMoved, pageChanged, allPagesRemoved), which its owner passes on.
class GalleryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ThumbnailRole = Qt::UserRole + 1, // QImage: the page's picture at the size it is drawn
        PageSizeRole,                     // QSize: the page's quarter size, the picture's shape
        MarkRole,                         // QString: the feed check's mark; empty: none
        // The title as it is being typed: the page has it at once, pages.ini once it is done.
        TitleDraftRole,
        // Qt::DisplayRole and Qt::EditRole: the title; Qt::CheckStateRole: the tick.
    };

    explicit GalleryModel(pages::PageStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Titles (saved to pages.ini at once, as a finished edit is) and ticks go to the store.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The store's reports.
    void pageAdded(int index);
    void pageChanged(int index);
    void pageRemoved(int index);
    void pagesMoved(int from, int n, int to);
    void allPagesRemoved();

private:
    pages::PageStore& store_;
    int rows_ = 0;
};

} // namespace qbx::ui
