#pragma once
// Old dictations of the logged-in user's boxes: which statuses the clean-up masks select, which header date
// tells a dictation's age at each status, collecting the matching dictations of a box and its direct
// subfolders, and deleting them to the trash through the card container's file job.
//
// A clean-up never enters a subfolder that is another box (any user's inbox, work box, out box or archive,
// or one of this user's supervised inboxes), never follows a link, keeps a dictation whose date is missing,
// and checks every dictation again right before the job, since the question may stay open for long.
#include "base/CFiles.h"

#include <QDateTime>
#include <QString>
#include <QSet>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class CUserContainer;

namespace settings::cleanup {

struct StatusBit
{
    unsigned bit;
    int status;
};
// The mask bits, in the order a clean-up goes through them.
inline constexpr std::array<StatusBit, 5> kStatusBits {
    {{0x0080, 200}, {0x0200, 300}, {0x0800, 350}, {0x2000, 400}, {0x8000, 500}}};

enum Mask : int { WorkBox = 0, OutBox = 1, Archive = 2 };

enum : unsigned {
    IDS_DELETE_OLD = 10320, // the dictations before %1 are to be deleted: Yes or No
    IDS_CONFIRM_AUTO_DELETE = 10321, // automatic deletion after %1 days: Yes or No
    IDS_NOTHING_OLD = 10324, // no dictation matched
};

// The statuses a mask selects, in the order of kStatusBits.
std::vector<int> StatusesOf(unsigned mask);
// The header date (CDssPropFileLst property) that tells a dictation's age at this status.
int AgeProperty(int status);

// Collects old dictations; each file's header is read once, whatever the number of statuses.
class Collector
{
public:
    // barred: folders not entered below a box (BarredFolders).
    Collector(const QDateTime& cutOff, QStringList barred);
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // The dictations in the box and in its direct subfolders (links and barred folders left out) whose
    // status is one of statuses and whose date for it lies before the cut-off. A box that is no folder
    // gives none.
    void Collect(const QString& box, const std::vector<int>& statuses);
    // What was collected, each path once, in the order found.
    const CFiles& Files() const { return m_files; }
    // Seeds the list (a caller's list keeps its entries, and they are not added twice).
    void Seed(const CFiles& files);
    // Those collected that still match now: a regular file inside its box (a subfolder that has become a
    // link no longer counts), its header readable, its status selected and its date before the cut-off.
    CFiles StillMatching() const;

private:
    struct Folder;
    bool add(const QString& path, size_t folder);

    QDateTime m_cutOff;
    QStringList m_barred;
    std::vector<std::unique_ptr<Folder>> m_folders;
    CFiles m_files;
    std::vector<size_t> m_folderOf; // per collected file: the folder whose filter found it, or npos
    QSet<QString> m_seen;
};

// Every user's inbox, work box, out box and archive, and the logged-in user's supervised inboxes, as
// canonical paths (cleaned absolute ones where a folder does not exist).
QStringList BarredFolders(const CUserContainer& container);
// A folder's path as the barred list holds it.
QString FolderKey(const QString& folder);

// The clean-up of the logged-in user's boxes: the number of dictations the job deleted, 0 when none
// matched, -1 without a user container or logged-in user, when the user declined, or when the job deleted
// nothing of what it was given.
int DeleteOldDictations(const std::vector<int>& masks, const QDateTime& cutOff, bool ask);
// Adds the dictations of one folder and its direct subfolders with this status and a date before the
// cut-off to the list; a path already there is not added again.
void CollectOldDictations(CFiles& list, const QString& folder, const QDateTime& cutOff, int status);

} // namespace settings::cleanup
