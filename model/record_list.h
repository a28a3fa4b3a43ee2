// RecordList<T>: an ordered list of records kept in a record spool
// (record_spool.h), read back by value.
//
// It stands where a std::vector<T> of millions of records would not fit in
// memory: the list itself holds a RecordRef per record (16 bytes), the record
// bytes stay in the spool. The read side looks like a const vector whose
// elements are values:
//
//   for (const MessageItem& m : list) ...   each m decoded as it is reached
//   list[i], list.front(), list.back()      a decoded copy
//   list.size(), list.DeletedCount()        without decoding anything
//
// A sequential walk reads the spool in large windows, so that walking a list
// costs about as much as reading its bytes once. Changing a record means
// putting a new one in its place (Replace); the old bytes stay unused in the
// spool.
//
// Copies of a list share their references until one of them changes (copy on
// write), so handing a scan's result from the engine to a front end costs
// nothing per record.
//
// A type kept in a list needs a RecordCodec<T> (Encode/Decode, records.h) and
// an int32_t `deleted` member.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/record_spool.h"

namespace retrivo {

// Encoding of a record type: `static void Encode(const T&, std::string& out)`
// appends the record's bytes, `static T Decode(std::string_view bytes)`
// reads them back (damaged bytes give the fields that could be read).
template <typename T>
struct RecordCodec;

// Where one record's bytes are in the spool.
struct RecordRef {
  uint64_t offset = 0;
  uint32_t size = 0;
  uint32_t flags = 0;  // kRecordDeleted: the record's `deleted` is set
};
inline constexpr uint32_t kRecordDeleted = 1;

template <typename T>
class RecordList {
 public:
  using value_type = T;
  using size_type = size_t;

  // Reads a list from front to back through a window of the spool.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = T;

    const_iterator() = default;
    const_iterator(const RecordList* list, size_t index) : list_(list), index_(index) {}

    T operator*() const { return list_->DecodeThrough(index_, window_, windowStart_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    [[nodiscard]] size_t Index() const { return index_; }

   private:
    const RecordList* list_ = nullptr;
    size_t index_ = 0;
    mutable std::string window_;
    mutable uint64_t windowStart_ = 0;
  };
  using iterator = const_iterator;

  RecordList() = default;
  RecordList(std::initializer_list<T> records) : RecordList() {
    for (const T& record : records) push_back(record);
  }
  template <typename It>
  RecordList(It first, It last) : RecordList() {
    for (; first != last; ++first) push_back(*first);
  }
  explicit RecordList(const std::vector<T>& records) : RecordList(records.begin(), records.end()) {}
  // A list over records already in `spool` (a reader that stored them first
  // and ordered them afterwards).
  RecordList(std::shared_ptr<RecordSpool> spool, std::vector<RecordRef> refs)
      : spool_(std::move(spool)), refs_(std::make_shared<std::vector<RecordRef>>(std::move(refs))) {
    for (const RecordRef& ref : *refs_) deleted_ += (ref.flags & kRecordDeleted) ? 1 : 0;
  }

  [[nodiscard]] size_t size() const { return refs_ ? refs_->size() : 0; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  // Records with `deleted` set.
  [[nodiscard]] size_t DeletedCount() const { return deleted_; }

  T operator[](size_t index) const {
    std::string bytes;
    const RecordRef& ref = (*refs_)[index];
    spool_->Read(ref.offset, ref.size, bytes);
    return RecordCodec<T>::Decode(bytes);
  }
  T front() const { return (*this)[0]; }
  T back() const { return (*this)[size() - 1]; }
  [[nodiscard]] bool IsDeleted(size_t index) const {
    return ((*refs_)[index].flags & kRecordDeleted) != 0;
  }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  void push_back(const T& record) { refs().push_back(Store(record)); }
  template <typename... Args>
  void emplace_back(Args&&... args) {
    push_back(T(std::forward<Args>(args)...));
  }
  void reserve(size_t count) { refs().reserve(count); }
  void clear() {
    refs_.reset();
    deleted_ = 0;
  }

  // Puts `record` in place of record `index`.
  void Replace(size_t index, const T& record) {
    std::vector<RecordRef>& all = refs();
    deleted_ -= (all[index].flags & kRecordDeleted) ? 1 : 0;
    all[index] = Store(record);
  }

  // Removes the records for which `drop(record)` holds; only records with
  // `deleted` set are decoded and offered when `deletedOnly`. Returns the
  // number removed.
  template <typename Drop>
  size_t EraseIf(Drop drop, bool deletedOnly = false) {
    if (empty()) return 0;
    std::vector<RecordRef> kept;
    kept.reserve(size());
    std::string window;
    uint64_t windowStart = 0;
    size_t removed = 0;
    for (size_t i = 0; i < size(); ++i) {
      const RecordRef ref = (*refs_)[i];
      const bool offered = !deletedOnly || (ref.flags & kRecordDeleted) != 0;
      if (offered && drop(DecodeThrough(i, window, windowStart))) {
        ++removed;
        deleted_ -= (ref.flags & kRecordDeleted) ? 1 : 0;
        continue;
      }
      kept.push_back(ref);
    }
    if (removed > 0) refs_ = std::make_shared<std::vector<RecordRef>>(std::move(kept));
    return removed;
  }

  // Every record in order, as a vector (small lists, tests).
  [[nodiscard]] std::vector<T> ToVector() const { return std::vector<T>(begin(), end()); }

  [[nodiscard]] const std::shared_ptr<RecordSpool>& Spool() const { return spool_; }
  [[nodiscard]] const std::vector<RecordRef>& Refs() const {
    static const std::vector<RecordRef> kNone;
    return refs_ ? *refs_ : kNone;
  }

 private:
  friend class const_iterator;

  // The references, this list's own (copied first when shared).
  std::vector<RecordRef>& refs() {
    if (!refs_) {
      refs_ = std::make_shared<std::vector<RecordRef>>();
    } else if (refs_.use_count() > 1) {
      refs_ = std::make_shared<std::vector<RecordRef>>(*refs_);
    }
    return *refs_;
  }

  RecordRef Store(const T& record) {
    if (!spool_) spool_ = SpoolScope::Current() ? SpoolScope::Current() : RecordSpool::InMemory();
    std::string bytes;
    RecordCodec<T>::Encode(record, bytes);
    RecordRef ref;
    ref.size = static_cast<uint32_t>(bytes.size());
    ref.offset = spool_->Append(bytes);
    ref.flags = record.deleted != 0 ? kRecordDeleted : 0;
    deleted_ += record.deleted != 0 ? 1 : 0;
    return ref;
  }

  // Decodes record `index`, reading it through `window` (which starts at
  // spool offset `windowStart`) and refilling the window when the record is
  // not in it.
  T DecodeThrough(size_t index, std::string& window, uint64_t& windowStart) const {
    const std::vector<RecordRef>& all = *refs_;
    const RecordRef& ref = all[index];
    if (ref.offset < windowStart || ref.offset + ref.size > windowStart + window.size()) {
      // The window reaches as far as the records that follow lie in the next
      // kReadAhead bytes: a whole stretch for a list in spool order, just the
      // record for one whose records are scattered.
      uint64_t end = ref.offset + ref.size;
      for (size_t next = index + 1; next < all.size() && next < index + kReadAheadRecords; ++next) {
        const RecordRef& after = all[next];
        if (after.offset < ref.offset || after.offset + after.size > ref.offset + kReadAhead) break;
        end = std::max<uint64_t>(end, after.offset + after.size);
      }
      spool_->Read(ref.offset, static_cast<uint32_t>(end - ref.offset), window);
      windowStart = ref.offset;
    }
    return RecordCodec<T>::Decode(
        std::string_view(window).substr(static_cast<size_t>(ref.offset - windowStart), ref.size));
  }

  static constexpr uint64_t kReadAhead = 256 * 1024;
  static constexpr size_t kReadAheadRecords = 4096;

  std::shared_ptr<RecordSpool> spool_;
  std::shared_ptr<std::vector<RecordRef>> refs_;
  size_t deleted_ = 0;
};

}  // namespace retrivo
