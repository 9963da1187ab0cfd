/*
 * Exposes a browse tree to Qt views although the nodes hold no parent pointers: SetRoot records
 * every node's parent and row in links_, sorted by address, and parent() finds them there by
 * binary search. Indexes carry the node's address as their internal pointer, so the nodes must
 * stay in place until the next SetRoot.
 */
#include "ui/tree_model.h"

#include "preview/canvas.h"
#include "ui/file_list_model.h"

#include <algorithm>
#include <functional>

namespace kv::ui {

TreeModel::TreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void TreeModel::SetRoot(browse::TreeNode* root) {
    beginResetModel();
    root_ = root;
    links_.clear();
    if (root_) {
        // The root is the single top-level row, row 0 with no parent.
        links_.push_back({root_, nullptr, 0});
        Collect(*root_);
        // std::less gives a total order on unrelated pointers, which plain < does not guarantee;
        // Find searches in this same order.
        std::sort(links_.begin(), links_.end(),
                  [](const Link& a, const Link& b) { return std::less<>()(a.Node, b.Node); });
    }
    endResetModel();
}

void TreeModel::Collect(browse::TreeNode& node) {
    // Iterative, so that a deep folder tree cannot exhaust the stack.
    std::vector<browse::TreeNode*> pending{&node};
    while (!pending.empty()) {
        browse::TreeNode* n = pending.back();
        pending.pop_back();
        for (std::size_t i = 0; i < n->Children.size(); ++i) {
            links_.push_back({&n->Children[i], n, static_cast<int>(i)});
            pending.push_back(&n->Children[i]);
        }
    }
}

const TreeModel::Link* TreeModel::Find(const browse::TreeNode* node) const {
    auto it =
        std::lower_bound(links_.begin(), links_.end(), node,
                         [](const Link& l, const browse::TreeNode* n) { return std::less<>()(l.Node, n); });
    // Null when the address is not a node of the current tree, a null node included.
    return it != links_.end() && it->Node == node ? &*it : nullptr;
}

void TreeModel::SetPictures(std::vector<QIcon> pictures) {
    pictures_ = std::move(pictures);
    NodesChanged();
}

void TreeModel::NodesChanged() {
    if (!root_) return;
    // Views repaint what they show on layoutChanged without asking for rows again.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

browse::TreeNode* TreeModel::NodeAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<browse::TreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TreeModel::IndexOf(const browse::TreeNode* node) const {
    const Link* l = node ? Find(node) : nullptr;
    if (!l) return {};
    return createIndex(l->Row, 0, const_cast<browse::TreeNode*>(node));
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!root_ || column != 0 || row < 0) return {};
    // The invisible root has one row, the tree's root node.
    if (!parent.isValid()) return row == 0 ? createIndex(0, 0, root_) : QModelIndex();
    browse::TreeNode* p = NodeAt(parent);
    if (static_cast<std::size_t>(row) >= p->Children.size()) return {};
    return createIndex(row, 0, &p->Children[static_cast<std::size_t>(row)]);
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
    // Example: root with children A and B, A with child C; parent of C finds link (C, A, 0) and
    // returns A's index, row 0; parent of the root finds a null Parent and returns the invisible
    // root.
    const Link* l = Find(NodeAt(child));
    if (!l || !l->Parent) return {};
    return IndexOf(l->Parent);
}

int TreeModel::rowCount(const QModelIndex& parent) const {
    if (!root_) return 0;
    if (!parent.isValid()) return 1;
    return static_cast<int>(NodeAt(parent)->Children.size());
}

int TreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TreeModel::data(const QModelIndex& index, int role) const {
    const browse::TreeNode* n = NodeAt(index);
    if (!n) return {};
    switch (role) {
    case Qt::DisplayRole:
        return Isolated(preview::FromEightBit(n->Text));
    case Qt::DecorationRole:
        // Picture numbers outside the list give no picture instead of failing.
        if (n->Picture >= 0 && static_cast<std::size_t>(n->Picture) < pictures_.size())
            return pictures_[static_cast<std::size_t>(n->Picture)];
        return {};
    case Qt::CheckStateRole:
        if (!showStates_ || n->StatePicture == browse::kStateNone) return {};
        // Any state other than none or ticked shows as unchecked.
        return n->StatePicture == browse::kStateTicked ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

} // namespace kv::ui
