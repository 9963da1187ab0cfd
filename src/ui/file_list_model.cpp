/*
 * Serves the browse layer's FileList to Qt views as a flat seven-column table without holding
 * rows: each data() call turns a row number into a TRowData through Row(). Row() keeps one
 * formatted row in a mutable cache, so the several columns and roles of one row are built once.
 * ViewRebuilt and SetHeaderTexts drop that cache because the row behind a number, or the status
 * words, may have changed. RowsChanged drops it and repaints every cell without a reset. Display
 * texts pass through Isolated for right-to-left windows.
 */
#include "ui/file_list_model.h"

#include "preview/canvas.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>

namespace kv::ui {

QString Isolated(QString text) {
    // In a right-to-left window a path such as C:\Docs\ or a size such as 34 Kb would have its
    // neutral characters moved to the other end; an isolate keeps each text in its own direction.
    if (!QGuiApplication::isRightToLeft()) return text;
    // The first added character opens a first-strong isolate and the second closes it, so the
    // enclosed text takes its direction from its own first strong character.
    return QChar(0x2068) + text + QChar(0x2069);
}

FileListModel::FileListModel(browse::FileList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

void FileListModel::ViewRebuilt() {
    beginResetModel();
    // Cleared inside the reset, so the first query afterwards reloads the row from the list
    // instead of returning a row that the number no longer names.
    cachedRow_ = -1;
    endResetModel();
}

void FileListModel::RowsChanged() {
    cachedRow_ = -1;
    const int rows = rowCount();
    // One dataChanged over every cell, from (0,0) to the last row and column, instead of a reset.
    // It is skipped with no rows, where index(-1, …) would be invalid.
    if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, kColumns - 1));
}

void FileListModel::SetCheckPictures(QIcon unticked, QIcon ticked) {
    unticked_ = std::move(unticked);
    ticked_ = std::move(ticked);
}

void FileListModel::SetHeaderTexts(const std::array<QString, 6>& texts) {
    headers_ = texts;
    cachedRow_ = -1; // the status words follow the language too
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

std::int32_t FileListModel::RecordAt(int row) const {
    const browse::TRowData* r = Row(row);
    return r ? r->Record : -1;
}

const browse::TRowData* FileListModel::Row(int row) const {
    if (row != cachedRow_) {
        // Cleared first, so that when RowData fails cache_ matches no row number and the next call
        // tries again instead of returning it.
        cachedRow_ = -1;
        if (!list_.RowData(row, cache_)) return nullptr;
        cachedRow_ = row;
    }
    return &cache_;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.RowCount();
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        // Column 6 is the empty seventh column and gets no text.
        if (column >= 6) return {};
        const browse::TRowData* r = Row(index.row());
        return r ? Isolated(preview::FromEightBit(r->Columns[static_cast<std::size_t>(column)])) : QVariant();
    }
    case Qt::DecorationRole: {
        if (column != 0) return {};
        const browse::TRowData* r = Row(index.row());
        if (!r) return {};
        return r->StatePicture ? ticked_ : unticked_;
    }
    case Qt::BackgroundRole: {
        const browse::TRowData* r = Row(index.row());
        if (!r) return {};
        return QBrush(QColor::fromRgb(r->Background));
    }
    case Qt::TextAlignmentRole:
        // Sizes line up on the right, as numbers do.
        if (column == browse::kColumnSize) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // A section outside 0..5 gets an empty string rather than no value, so the header cell shows
    // blank.
    if (section < 0 || section >= 6) return QString();
    return headers_[static_cast<std::size_t>(section)];
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace kv::ui
