// The file list as a virtual table model: rows come from the browse layer's FileList
// (VisibleIndex, RowData) when the view draws them; the model holds no per-row objects.
#pragma once

#include "browse/file_list.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>

#include <array>

namespace kv::ui {

// A text from a volume or a number, shown in its own direction inside a right-to-left window.
QString Isolated(QString text);

class FileListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    // Six columns of texts and the seventh, empty one of the original list.
    static constexpr int kColumns = 7;

    explicit FileListModel(browse::FileList& list, QObject* parent = nullptr);

    browse::FileList& List() { return list_; }
    // The row count changed (a new view): the views start over.
    void ViewRebuilt();
    // Checks or row contents changed in place: repaint, keeping the selection and scroll position.
    void RowsChanged();
    // The table was sorted: the contents of every row changed.
    void Sorted() { ViewRebuilt(); }

    void SetCheckPictures(QIcon unticked, QIcon ticked);
    void SetHeaderTexts(const std::array<QString, 6>& texts);
    // The record shown in a row, or -1.
    std::int32_t RecordAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    // The row whose contents `cache_` holds, filled on demand: a view asks for every column and
    // role of a row in turn, so one row's texts are formatted once per paint.
    const browse::TRowData* Row(int row) const;

    browse::FileList& list_;
    mutable browse::TRowData cache_;
    mutable int cachedRow_ = -1;
    QIcon unticked_, ticked_;
    std::array<QString, 6> headers_;
};

} // namespace kv::ui
