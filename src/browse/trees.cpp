#include "browse/trees.h"

#include "browse/type_catalog.h"
#include "core/catalog.h"
#include "core/tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kv::browse {

namespace {

constexpr std::int32_t kRootMessage = 10; // "My Computer"

core::TDriveInfo* DriveAt(std::int32_t driveIndex) {
    if (driveIndex < 0 || static_cast<std::size_t>(driveIndex) >= core::DriveTable.size()) return nullptr;
    return &core::DriveTable[static_cast<std::size_t>(driveIndex)];
}

// The drive a tree node names: the entry at its index while that still holds its letter, else the
// entry with that letter (a removal moved it down), else none (the drive has gone).
core::TDriveInfo* DriveOf(const TreeNode& node) {
    if (core::TDriveInfo* d = DriveAt(node.DriveIndex); d && d->Letter == node.DriveLetter) return d;
    if (node.DriveLetter == 0) return nullptr;
    for (core::TDriveInfo& d : core::DriveTable)
        if (d.Letter == node.DriveLetter) return &d;
    return nullptr;
}

std::function<void()>& Discovery() {
    static std::function<void()> discover;
    return discover;
}

void SetTick(TreeNode& node, core::TDriveInfo& drive, bool ticked) {
    drive.Ticked = ticked;
    node.StatePicture = ticked ? kStateTicked : kStateUnticked;
}

// Items of the drive's folder array that may be read.
std::int32_t UsableFolders(const core::TDriveInfo& d) {
    if (!d.Folders.Exists() || d.FolderCount <= 0) return 0;
    return std::min(d.FolderCount, d.Folders.Capacity());
}

struct FolderWalk {
    core::TDriveInfo& Drive;
    std::int32_t DriveIndex;
    std::int32_t Count;
    std::vector<std::int32_t> Path; // folder ids from the start node down to the current one
    std::vector<char> Placed;       // per array item: already in the tree
};

bool OnPath(const FolderWalk& w, std::int32_t id) {
    return std::find(w.Path.begin(), w.Path.end(), id) != w.Path.end();
}

// The array is sorted by ParentId, so the children of the parent form one block. It lies after
// the parent's own position when the parent's id is greater than its ParentId, before it when
// smaller, and for the drive root (5 under 5) it is found from the start of the array.
void AddChildren(FolderWalk& w, TreeNode& parent, std::int64_t start, std::int32_t parentParentId,
                 std::int32_t parentId, int depth) {
    std::int64_t i = start;
    std::int64_t step = 1;
    if (parentParentId < parentId)
        i = start + 1;
    else if (parentParentId > parentId)
        i = start - 1, step = -1;

    for (; i >= 0 && i < w.Count; i += step) {
        const core::TFolderItem& item = w.Drive.Folders[static_cast<std::int32_t>(i)];
        if (step > 0 ? item.ParentId > parentId : item.ParentId < parentId) break;
        if (item.ParentId != parentId || w.Placed[static_cast<std::size_t>(i)]) continue;

        TreeNode node;
        node.Text = core::Text(item.Name);
        node.Picture = item.Deleted ? kPictureDeletedFolder : kPictureFolder;
        node.Kind = NodeKind::Folder;
        node.DriveIndex = w.DriveIndex;
        node.DriveLetter = w.Drive.Letter;
        node.FolderIndex = static_cast<std::int32_t>(i);
        parent.Children.push_back(std::move(node));
        w.Placed[static_cast<std::size_t>(i)] = true;

        // A folder whose id is already above it (its own parent, or a loop of parent links)
        // would bring back the same block for ever: it is shown, but not opened again.
        if (depth + 1 >= kMaxFolderDepth || OnPath(w, item.Id)) continue;
        w.Path.push_back(item.Id);
        AddChildren(w, parent.Children.back(), i, item.ParentId, item.Id, depth + 1);
        w.Path.pop_back();
    }
}

template <class Less>
void SortChildren(TreeNode& node, const Less& less) {
    std::stable_sort(node.Children.begin(), node.Children.end(),
                     [&less](const TreeNode& a, const TreeNode& b) { return less(a.Text, b.Text); });
    for (TreeNode& child : node.Children)
        SortChildren(child, less);
}

} // namespace

TreeNode MakeRoot() {
    TreeNode root;
    try {
        root.Text = core::LoadMessage(kRootMessage);
    } catch (...) {
    }
    return root;
}

TreeNode& AddDriveNode(TreeNode& root, std::int32_t driveIndex) {
    try {
        TreeNode node;
        if (const core::TDriveInfo* d = DriveAt(driveIndex)) {
            node.Text = core::DriveRoot(d->Letter);
            node.DriveLetter = d->Letter;
        }
        node.Picture = kPictureDrive;
        node.Kind = NodeKind::Drive;
        node.DriveIndex = driveIndex;
        root.Children.push_back(std::move(node));
        return root.Children.back();
    } catch (...) {
        return root;
    }
}

void SortFoldersByParent(std::int32_t driveIndex) {
    core::TDriveInfo* d = DriveAt(driveIndex);
    if (!d) return;
    core::TFolderItem* first = d->Folders.Data();
    // stable_sort falls back to an in-place merge when it cannot get a buffer, so it does not throw here.
    std::stable_sort(
        first, first + UsableFolders(*d),
        [](const core::TFolderItem& a, const core::TFolderItem& b) { return a.ParentId < b.ParentId; });
}

void BuildFolderSubtree(TreeNode& parent, std::int32_t driveIndex, std::int32_t startIndex,
                        std::int32_t parentParentId, std::int32_t parentId) {
    core::TDriveInfo* d = DriveAt(driveIndex);
    if (!d) return;
    try {
        FolderWalk w{*d, driveIndex, UsableFolders(*d), {parentParentId, parentId}, {}};
        w.Placed.assign(static_cast<std::size_t>(w.Count), 0);
        AddChildren(w, parent, startIndex, parentParentId, parentId, 0);
    } catch (...) {
        // Out of memory: the tree keeps what was added.
    }
}

void SortTreeByText(TreeNode& node) {
    SortChildren(node, [](const std::string& a, const std::string& b) { return a < b; });
}

void SortTreeByText(TreeNode& node, const TextLess& less) {
    if (!less) return SortTreeByText(node);
    SortChildren(node, [&less](const std::string& a, const std::string& b) { return less(a, b); });
}

bool LocaleTextLess(std::string_view a, std::string_view b) {
    // strcoll wants terminated texts; node texts are short, so the copies are cheap.
    const std::string sa(a), sb(b);
    const int c = std::strcoll(sa.c_str(), sb.c_str());
    return c != 0 ? c < 0 : sa < sb;
}

TreeNode AssignTypes() {
    FillTypeCatalog();
    std::span<T_app> groups = TypeCatalog();
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        core::TDeletedFile& rec = core::FileTable[i];
        const std::uint16_t g = FindFileType(core::Text(rec.Name));
        rec.TypeIndex = g;
        ++groups[g].GroupFileCount;
    }
    return BuildTypeTree();
}

TreeNode BuildTypeTree() {
    TreeNode root = MakeRoot();
    try {
        for (const T_app& group : TypeCatalog()) {
            if (group.GroupFileCount <= 0) continue;
            TreeNode node;
            node.Text = (group.DisplayText.empty() ? group.Description : group.DisplayText) + " (" +
                        std::to_string(group.GroupFileCount) + ")";
            node.Picture = group.Number + 1;
            node.Kind = NodeKind::TypeGroup;
            node.Group = group.Number;
            root.Children.push_back(std::move(node));
        }
    } catch (...) {
    }
    SortTreeByText(root);
    return root;
}

ViewRequest ForNode(const TreeNode& node) {
    switch (node.Kind) {
    case NodeKind::Root:
        return {};
    case NodeKind::Drive:
        // A drive that has gone asks for letter 0, which no record carries: an empty view.
        if (const core::TDriveInfo* d = DriveOf(node)) return {core::kRootFolderId, d->Letter, 0};
        return {core::kRootFolderId, 0, 0};
    case NodeKind::Folder:
        if (const core::TDriveInfo* d = DriveOf(node);
            d && node.FolderIndex >= 0 && node.FolderIndex < UsableFolders(*d)) {
            const core::TFolderItem& item = d->Folders[node.FolderIndex];
            return {item.Id, item.DriveLetter, 0};
        }
        return {core::kRootFolderId, 0, 0};
    case NodeKind::TypeGroup:
        return {0, 0, node.Group};
    }
    return {};
}

void SetDriveDiscovery(std::function<void()> discover) {
    Discovery() = std::move(discover);
}

void DiscoverDrivesNow() {
    if (Discovery()) Discovery()();
}

std::string DriveNodeText(const core::TDriveInfo& drive) {
    char size[64];
    if (drive.SizeMB >= 1000)
        std::snprintf(size, sizeof size, " (%.2f GB)", drive.SizeMB / 1024);
    else
        std::snprintf(size, sizeof size, " (%.2f MB)", drive.SizeMB);
    std::string text = core::DriveRoot(drive.Letter) + " " + size;
    // A partition of a disk or image says which one it is.
    if (drive.Partition > 0) text.insert(text.size() - 1, ", partition " + std::to_string(drive.Partition));
    return text;
}

TreeNode BuildDriveTree(bool rediscover) {
    if (rediscover) DiscoverDrivesNow();
    TreeNode root = MakeRoot();
    try {
        root.Children.reserve(core::DriveTable.size());
        for (std::size_t i = 0; i < core::DriveTable.size(); ++i) {
            const core::TDriveInfo& d = core::DriveTable[i];
            TreeNode node;
            node.Text = DriveNodeText(d);
            node.Picture = kPictureDrive;
            node.StatePicture = d.Ticked ? kStateTicked : kStateUnticked;
            node.Kind = NodeKind::Drive;
            node.DriveIndex = static_cast<std::int32_t>(i);
            node.DriveLetter = d.Letter;
            root.Children.push_back(std::move(node));
        }
    } catch (...) {
        // Out of memory: the tree keeps the drives added so far.
    }
    return root;
}

bool ToggleDrive(TreeNode& selected) {
    if (selected.Kind != NodeKind::Drive) return false;
    core::TDriveInfo* d = DriveOf(selected);
    if (!d) return false;
    SetTick(selected, *d, !d->Ticked);
    return true;
}

void TickAllDrives(TreeNode& driveTree, bool ticked) {
    for (TreeNode& node : driveTree.Children)
        if (core::TDriveInfo* d = node.Kind == NodeKind::Drive ? DriveOf(node) : nullptr)
            SetTick(node, *d, ticked);
}

void ReverseDrives(TreeNode& driveTree) {
    for (TreeNode& node : driveTree.Children)
        if (core::TDriveInfo* d = node.Kind == NodeKind::Drive ? DriveOf(node) : nullptr)
            SetTick(node, *d, !d->Ticked);
}

} // namespace kv::browse
