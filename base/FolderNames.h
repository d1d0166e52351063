#pragma once
// The names of folders that jobs ask about again and again, each folder read once and then kept up to date
// with what the jobs do there themselves (the names they make, the files they remove). A hint for choosing
// free names only: the no-clobber create and rename stay the truth, and a name it calls taken is asked of the
// folder before it costs a number. One serves a whole run of jobs; names others make meanwhile are missed
// until a create finds them.
#include <QString>
#include <QStringView>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class FolderNames
{
public:
    enum class Answer { Unknown, Absent, Listed };
    // What the folder's listing says of path (folder and name). The folder is read on the question after
    // probesFirst ones about it; before, and when it cannot be read, the answer is Unknown.
    Answer Ask(QStringView path, int probesFirst);
    // A name the jobs made, or one found taken: known from now on where its folder is listed.
    void Taken(QStringView path);
    // A file the jobs removed, or a listed name found free.
    void Removed(QStringView path);
    void Clear();

    // A set of 32-bit keys in one array (open addressing): an inbox of 50,000 names costs 4 to 8 bytes a
    // name instead of a node and a bucket each. A key that another name shares only makes a free name look
    // taken, which is then asked of the folder: about one question in 86,000 where it lists 50,000 names.
    using Key = std::uint32_t;
    class KeySet
    {
    public:
        bool contains(Key key) const;
        void insert(Key key);
        void erase(Key key);
        size_t size() const { return m_live; }

    private:
        static constexpr Key kEmpty = 0, kGone = ~Key(0);
        // Keys that would read as empty or gone are stored as a neighbour: a hint may call a free name taken.
        static Key stored(Key key);
        size_t find(Key stored) const;
        void rehash();
        std::vector<Key> m_slots;
        size_t m_used = 0; // keys and gone marks
        size_t m_live = 0;
    };

private:
    struct Listing
    {
        int asks = 0;
        bool listed = false;
        // Hashes of the names: a collision only makes a free name look taken, and such a name is asked of
        // the folder itself.
        KeySet names;
    };
    static void read(const QString& folder, Listing& listing);
    static Key key(QStringView name);
    Listing* listed(QStringView folder);

    std::mutex m_mutex;
    std::map<QString, Listing, std::less<>> m_folders;
};
