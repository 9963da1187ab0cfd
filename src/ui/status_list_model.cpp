/*
 * Keeps the status lines in a vector in arrival order and shows them as a flat one-column list,
 * with a single header in section 0.
 */
#include "ui/status_list_model.h"

#include "ui/file_list_model.h"

namespace kv::ui {

void StatusListModel::Append(QString line) {
    const int row = static_cast<int>(lines_.size());
    // Rows go only at the end: the new row's number is the old count.
    beginInsertRows({}, row, row);
    lines_.push_back(std::move(line));
    endInsertRows();
}

void StatusListModel::SetHeader(QString header) {
    header_ = std::move(header);
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

int StatusListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant StatusListModel::data(const QModelIndex& index, int role) const {
    // Only display text; rows past the end give no data.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return Isolated(lines_[static_cast<std::size_t>(index.row())]);
}

QVariant StatusListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section != 0 || orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return header_;
}

} // namespace kv::ui
