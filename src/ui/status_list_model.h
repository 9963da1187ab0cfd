// The status list: every status line of the process's life, one column.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace kv::ui {

class StatusListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;

    void Append(QString line);
    void SetHeader(QString header);
    const std::vector<QString>& Lines() const { return lines_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<QString> lines_;
    QString header_;
};

} // namespace kv::ui
