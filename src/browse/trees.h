// The folder tree and the type tree as plain data: the window copies them into
// its own tree controls. Nodes refer into DriveTable and the drives' folder
// arrays by index, so they are valid until the next scan or drive discovery.
//
// A node's text is the stored name as it came off the volume; only the window
// decides how to show bytes that are not valid UTF-8. On allocation failure the
// builders stop and leave the tree as far as it got; no exception leaves here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::core {
struct TDriveInfo;
}

namespace kv::browse {

// Picture numbers of the folder tree; the type tree uses 0 for its root and group + 1.
constexpr int kPictureComputer = 0;
constexpr int kPictureDrive = 1;
constexpr int kPictureFolder = 2;
constexpr int kPictureDeletedFolder = 3;

// Folder levels below the node BuildFolderSubtree starts from. Deeper folders are
// left out, so that no hostile parent chain can make a tree too deep to walk or free.
constexpr int kMaxFolderDepth = 1000;

// State pictures of the drive tree (and the list's check boxes): none, ticked, unticked.
constexpr int kStateNone = -1;
constexpr int kStateTicked = 1;
constexpr int kStateUnticked = 2;

enum class NodeKind : std::uint8_t { Root, Drive, Folder, TypeGroup };

struct TreeNode {
    std::string Text;
    int Picture = kPictureComputer;
    int StatePicture = kStateNone;
    NodeKind Kind = NodeKind::Root;
    // Drive and folder nodes: the drive's index when the node was made, and its letter (lower
    // case). A removed drive moves the later ones down, so the letter is what names the drive.
    std::int32_t DriveIndex = -1;
    char DriveLetter = 0;
    std::int32_t FolderIndex = -1; // index into that drive's Folders
    std::uint16_t Group = 0;
    std::vector<TreeNode> Children;
};

// What the file list shows for a selected node: folder id 0 means every folder,
// drive letter 0 every drive, type group 0 every group.
struct ViewRequest {
    std::int32_t FolderId = 0;
    char DriveLetter = 0; // lower case, as in the tables
    std::uint16_t TypeGroup = 0;
    friend bool operator==(const ViewRequest&, const ViewRequest&) = default;
};

// "My Computer" (message 10), picture 0.
TreeNode MakeRoot();

// Appends a node "C:\" for the drive, picture 1, and returns it. Should memory run
// out, nothing is added and `root` itself is returned.
TreeNode& AddDriveNode(TreeNode& root, std::int32_t driveIndex);

// Sorts the drive's folder array by ParentId ascending, as BuildFolderSubtree needs.
// Folders with equal ParentId keep their order.
void SortFoldersByParent(std::int32_t driveIndex);

// Adds under `parent` the drive's folders whose ParentId is `parentId`, each with its
// own subtree. The array must be sorted by ParentId; `startIndex` is the parent's own
// position in it and `parentParentId` its ParentId. For a drive node: 0, 5, 5.
// A folder whose Id is already on the path from `parent` up (a self-parented folder,
// a loop of parent links) is added without its subfolders, each item of the array is
// placed at most once, and nothing deeper than kMaxFolderDepth levels is added.
void BuildFolderSubtree(TreeNode& parent, std::int32_t driveIndex, std::int32_t startIndex,
                        std::int32_t parentParentId, std::int32_t parentId);

// Orders every node's children by text, recursively. Plain byte order of the UTF-8
// text, which is not a locale's collation: "Zeta" sorts before "alpha".
void SortTreeByText(TreeNode& node);
// The same with the caller's order, for instance LocaleTextLess.
using TextLess = std::function<bool(std::string_view, std::string_view)>;
void SortTreeByText(TreeNode& node, const TextLess& less);
// The collation order of the C library's current locale (LC_COLLATE, set by the front end).
bool LocaleTextLess(std::string_view a, std::string_view b);

// Refills the type catalog, sets every record's TypeIndex from its name, counts the
// records per group and returns BuildTypeTree().
TreeNode AssignTypes();

// A root with one child per catalog group that has files: its description (or its
// DisplayText when set), " (", the count, ")"; picture group + 1; sorted by text.
TreeNode BuildTypeTree();

// The file list view a selected node asks for (no node: pass a root).
ViewRequest ForNode(const TreeNode& node);

// ---- Drive tree ------------------------------------------------------------------------------

// Drive discovery is in the volume layer, which this one does not link: the front end hands it
// in here (volume::DiscoverDrives). Without one, a rediscovery leaves DriveTable as it is.
void SetDriveDiscovery(std::function<void()> discover);
// Runs the installed discovery, which rebuilds DriveTable keeping ticks.
void DiscoverDrivesNow();

// "C:\  (74.53 GB)": the letter, ":\", a blank, then the size in MB with two decimals, or
// in GB (SizeMB / 1024) from 1000 MB on. The decimal point is the C library's LC_NUMERIC one.
std::string DriveNodeText(const core::TDriveInfo& drive);

// A root (no state picture) with one node per DriveTable entry in table order: child n is
// drive n, picture 1, state picture 1 when ticked, 2 when not. Runs the discovery first
// when asked.
TreeNode BuildDriveTree(bool rediscover);

// A click in the drive tree with `selected` as the selected node: a drive node flips its
// drive's tick and state picture; the root does nothing. True when a tick changed.
bool ToggleDrive(TreeNode& selected);
// The drive menu: every drive ticked or unticked, or each one flipped; state pictures follow.
void TickAllDrives(TreeNode& driveTree, bool ticked);
void ReverseDrives(TreeNode& driveTree);

} // namespace kv::browse
