// A Qt item model over one of the browse layer's trees (drive, folder or type tree). The model
// copies nothing: it points at the nodes, which stay in place until the window rebuilds the tree
// and calls SetRoot again.
#pragma once

#include "browse/trees.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <vector>

namespace kv::ui {

class TreeModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    explicit TreeModel(QObject* parent = nullptr);

    // The tree to show; null shows nothing. Call again whenever the tree was rebuilt or changed
    // shape (nodes added or removed), since the model keeps the nodes' addresses.
    void SetRoot(browse::TreeNode* root);
    browse::TreeNode* Root() const { return root_; }
    // Pictures by the nodes' picture numbers.
    void SetPictures(std::vector<QIcon> pictures);
    // Draw the nodes' state pictures as check boxes (the drive tree).
    void SetShowStates(bool show) { showStates_ = show; }
    // The node's texts or state pictures changed in place: repaint every row.
    void NodesChanged();

    browse::TreeNode* NodeAt(const QModelIndex& index) const;
    QModelIndex IndexOf(const browse::TreeNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    struct Link {
        const browse::TreeNode* Node;
        browse::TreeNode* Parent;
        int Row;
    };
    void Collect(browse::TreeNode& node);
    const Link* Find(const browse::TreeNode* node) const;

    browse::TreeNode* root_ = nullptr;
    // Every node's parent, sorted by node address: the nodes hold no parent pointers.
    std::vector<Link> links_;
    std::vector<QIcon> pictures_;
    bool showStates_ = false;
};

} // namespace kv::ui
