#pragma once
// The keyed collection the records live in: items in insertion order, each
// with an optional key (compared without case); reached by 1-based position
// or by key. A key finds its item through a hash: the capture's buffer is
// searched once per row of every load.
#include <QHash>
#include <QString>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace acserver {

// Raised by the collections whose contract says that a missing or duplicate
// entry is the caller's error; number is the original collection's error number.
class CollectionError : public std::runtime_error {
public:
    CollectionError(int number, const char* what) : std::runtime_error(what), number_(number) {}
    int number() const { return number_; }

    static constexpr int InvalidCall = 5;    // no entry under that key
    static constexpr int OutOfRange = 9;     // no entry at that position
    static constexpr int DuplicateKey = 457; // the key is already in use

private:
    int number_;
};

template <class T> class KeyedCollection {
    struct Entry {
        QString key;
        std::shared_ptr<T> item;
    };

public:
    using Ptr = std::shared_ptr<T>;

    // Raises DuplicateKey when a non-empty key is taken.
    void add(Ptr item, const QString& key = {}) {
        if (!key.isEmpty()) {
            if (byKey_.contains(fold(key)))
                throw CollectionError(CollectionError::DuplicateKey, "This key is already associated with an element");
            byKey_.insert(fold(key), item);
        }
        entries_.push_back({key, std::move(item)});
    }
    // nullptr when absent.
    Ptr find(int position) const {
        return position >= 1 && position <= Count() ? entries_[std::size_t(position - 1)].item : nullptr;
    }
    Ptr find(const QString& key) const { return key.isEmpty() ? nullptr : byKey_.value(fold(key)); }
    // Raise when absent.
    Ptr at(int position) const {
        if (Ptr p = find(position))
            return p;
        throw CollectionError(CollectionError::OutOfRange, "Subscript out of range");
    }
    Ptr at(const QString& key) const {
        if (Ptr p = find(key))
            return p;
        throw CollectionError(CollectionError::InvalidCall, "Invalid procedure call or argument");
    }
    void remove(int position) {
        at(position);
        erase(position - 1);
    }
    void remove(const QString& key) {
        at(key);
        erase(indexOf(key));
    }
    int Count() const { return int(entries_.size()); }
    // Exchanges two entries with their keys (both positions 1-based, present).
    void swap(int a, int b) {
        at(a);
        at(b);
        std::swap(entries_[std::size_t(a - 1)], entries_[std::size_t(b - 1)]);
    }

    // Enumeration in insertion order.
    class const_iterator {
    public:
        explicit const_iterator(typename std::vector<Entry>::const_iterator it) : it_(it) {}
        const Ptr& operator*() const { return it_->item; }
        const_iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return it_ == o.it_; }

    private:
        typename std::vector<Entry>::const_iterator it_;
    };
    const_iterator begin() const { return const_iterator(entries_.begin()); }
    const_iterator end() const { return const_iterator(entries_.end()); }

private:
    static QString fold(const QString& key) { return key.toCaseFolded(); }
    void erase(int index) {
        const auto it = entries_.begin() + index;
        if (!it->key.isEmpty())
            byKey_.remove(fold(it->key));
        entries_.erase(it);
    }
    int indexOf(const QString& key) const {
        if (key.isEmpty())
            return -1;
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key.compare(key, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }
    std::vector<Entry> entries_;
    QHash<QString, Ptr> byKey_; // folded key -> item
};

} // namespace acserver
