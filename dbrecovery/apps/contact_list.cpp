#include "dbrecovery/apps/contact_list.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>

#include "dbrecovery/apps/phone_numbers.h"

namespace retrivo::dbrecovery {

namespace {

template <typename Same>
bool AllFound(const std::vector<std::string>& values, const std::vector<std::string>& in,
              Same&& same) {
  return std::all_of(values.begin(), values.end(), [&](const std::string& value) {
    return std::any_of(in.begin(), in.end(),
                       [&](const std::string& known) { return same(value, known); });
  });
}

bool SamePhone(const std::string& a, const std::string& b) {
  return a == b || SameNumber(a, b);
}
bool SameEmail(const std::string& a, const std::string& b) {
  return LowerAscii(a) == LowerAscii(b);
}
bool SameText(const std::string& a, const std::string& b) {
  return a == b;
}

// Number of values a draft holds: the more, the more complete.
size_t ValueCount(const PersonDraft& p) {
  return size_t(!p.first.empty()) + size_t(!p.last.empty()) + size_t(!p.organization.empty()) +
         p.phones.size() + p.emails.size() + p.addresses.size() + p.urls.size() + p.socials.size();
}

}  // namespace

bool IsCoveredBy(const PersonDraft& person, const PersonDraft& other) {
  return ContactDisplayName(person.first, person.last, person.organization) ==
             ContactDisplayName(other.first, other.last, other.organization) &&
         (person.organization.empty() || person.organization == other.organization) &&
         AllFound(person.phones, other.phones, SamePhone) &&
         AllFound(person.emails, other.emails, SameEmail) &&
         AllFound(person.addresses, other.addresses, SameText) &&
         AllFound(person.urls, other.urls, SameText) &&
         AllFound(person.socials, other.socials, SameText);
}

void DropRepeatedPeople(std::vector<PersonDraft>& people) {
  const auto nameOf = [](const PersonDraft& p) {
    return ContactDisplayName(p.first, p.last, p.organization);
  };
  std::vector<PersonDraft> kept;
  std::unordered_multimap<std::string, size_t> keptByName;  // name -> index in kept
  std::vector<size_t> deleted;                              // indices of deleted drafts
  for (size_t i = 0; i < people.size(); ++i) {
    if (people[i].deleted == 0) {
      keptByName.emplace(nameOf(people[i]), kept.size());
      kept.push_back(std::move(people[i]));
    } else if (!people[i].IsEmpty()) {
      deleted.push_back(i);
    }
  }
  // The most complete of repeating deleted drafts is looked at first, so it
  // is the one kept; the ones kept then follow the live ones in their order.
  std::stable_sort(deleted.begin(), deleted.end(), [&](size_t a, size_t b) {
    return ValueCount(people[a]) > ValueCount(people[b]);
  });
  std::vector<size_t> keptDeleted;
  for (const size_t i : deleted) {
    const auto [first, last] = keptByName.equal_range(nameOf(people[i]));
    if (std::any_of(first, last,
                    [&](const auto& k) { return IsCoveredBy(people[i], kept[k.second]); })) {
      continue;
    }
    keptByName.emplace(nameOf(people[i]), kept.size());
    kept.push_back(people[i]);
    keptDeleted.push_back(i);
  }
  // Back to table order among the deleted ones.
  const size_t numLive = kept.size() - keptDeleted.size();
  std::vector<size_t> order(keptDeleted.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return keptDeleted[a] < keptDeleted[b]; });
  std::vector<PersonDraft> result(std::make_move_iterator(kept.begin()),
                                  std::make_move_iterator(kept.begin() + ptrdiff_t(numLive)));
  for (const size_t k : order) result.push_back(std::move(kept[numLive + k]));
  people = std::move(result);
}

}  // namespace retrivo::dbrecovery
