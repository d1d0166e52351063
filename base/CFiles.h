#pragma once
// An ordered list of file names (or any texts) whose single-name insert and lookups ignore case.
#include <QString>

#include <vector>

class CFiles : public std::vector<QString>
{
public:
    using Base = std::vector<QString>;

    CFiles() = default;
    CFiles(const CFiles&) = default;
    CFiles(CFiles&&) noexcept = default;
    CFiles(const QString* first, const QString* last)
        : Base(first, last)
    { }
    CFiles(size_type n, const QString& text)
        : Base(n, text)
    { }
    CFiles(std::initializer_list<QString> names)
        : Base(names)
    { }
    CFiles& operator=(const CFiles&) = default;
    CFiles& operator=(CFiles&&) noexcept = default;

    // Index of the first element equal to name ignoring case; -1 when none.
    int find_index(const QString& name) const;
    iterator find(const QString& name);
    const_iterator find(const QString& name) const;

    // Appends name unless an element equal to it ignoring case exists.
    bool insert(const QString& name);
    template<class It> void insert(It first, It last)
    {
        for (; first != last; ++first) insert(*first);
    }

    // Removes the first element equal to name ignoring case.
    bool erase(const QString& name);
    using Base::erase;

    // The elements joined; the separator goes only between a non-empty text so far and the next element.
    QString AsString(const QString& separator) const;
    // Appends the pieces of text between separators (case-sensitive search); returns the list's size.
    int FromString(const QString& text, const QString& separator);

    // Every element in UTF-8 with a zero byte after it, and one more zero byte at the end. Free the
    // result with ReleaseDoubleNullArray.
    static char* CFiles2DoubleNullArray(const CFiles& list);
    char* AsDoubleNullArray() const { return CFiles2DoubleNullArray(*this); }
    static void ReleaseDoubleNullArray(char* data) { delete[] data; }
    // Replaces the contents with the zero-terminated strings of data up to the first empty one.
    int FromDoubleNullArray(const char* data);
};
